/*
 * Builds the application state around an opened connection, marked as not yet unlocked, with an
 * empty, non-null preview.
 */
#include "state/app_state.hpp"

namespace orvanta {

AppState::AppState(Database connection, bool file_is_new, Clock& command_clock)
    : db(std::move(connection)), report_preview_html(std::make_shared<std::string const>()),
      db_unlocked(false), db_file_is_new(file_is_new), clock(command_clock)
{
}

} // namespace orvanta

#include "state/app_state.hpp"

#include <algorithm>

namespace orvanta {

DatabaseKey::DatabaseKey(std::span<std::uint8_t const, size> bytes)
{
    store(bytes);
}

DatabaseKey::~DatabaseKey()
{
    wipe();
}

void DatabaseKey::store(std::span<std::uint8_t const, size> bytes)
{
    wipe();
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    held_ = true;
}

void DatabaseKey::wipe()
{
    wipe_memory(bytes_.data(), bytes_.size());
    held_ = false;
}

AppState::AppState(Database connection, bool file_is_new, Clock& command_clock)
    : db(std::move(connection)), report_preview_html(std::make_shared<std::string const>()), db_key(),
      db_unlocked(false), db_file_is_new(file_is_new), clock(command_clock)
{
}

AppState::~AppState()
{
    // The key is wiped whatever state its lock is in.
    db_key.unguarded_value().wipe();
}

} // namespace orvanta

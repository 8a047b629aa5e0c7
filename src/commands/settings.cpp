/*
 * Passes a page's log event on to the frontend logger unchanged.
 */
#include "commands/settings.hpp"

#include "commands/frontend_log.hpp"

namespace orvanta {

void log_frontend_event_command(LogFrontendEventArgs const& args)
{
    log_frontend_event(args.level, args.message);
}

} // namespace orvanta

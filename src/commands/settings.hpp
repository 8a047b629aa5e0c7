/*
 * Declares the page's logging command and its arguments, where the field tuple ties each JSON key
 * to the member it fills.
 */
#pragma once

#include "core/command_args.hpp"

#include <string>
#include <tuple>

namespace orvanta {

struct LogFrontendEventArgs {
    std::string level;
    std::string message;
    static constexpr auto fields = std::tuple{
        arg("level", &LogFrontendEventArgs::level),
        arg("message", &LogFrontendEventArgs::message),
    };
};

void log_frontend_event_command(LogFrontendEventArgs const& args);

} // namespace orvanta

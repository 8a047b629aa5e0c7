#pragma once

#include <string>
#include <system_error>

namespace orvanta {

// The operating system's message for an error number, followed by " (os error N)".
std::string os_error_text(int error_number);
std::string os_error_text(std::error_code const& code);

} // namespace orvanta

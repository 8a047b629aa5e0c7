#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace orvanta {

// The operating system's message for an error number, followed by " (os error N)".
std::string os_error_text(int error_number);
std::string os_error_text(std::error_code const& code);

// Why the disk refused a write, in the user's words, for the error numbers that say so: "the disk is
// full", "the file size limit was reached", "the file system is read-only". Nothing for the others.
std::optional<std::string> disk_refusal_words(int error_number);

} // namespace orvanta

/*
 * Turns error numbers into text: the system's message with the number attached, or a short phrase
 * for those that mean the disk refused a write.
 */
#include "core/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace orvanta {

std::string os_error_text(int error_number)
{
    char buffer[256];
    // The GNU strerror_r returns the message, which may or may not live in the buffer.
    char const* message = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(std::error_code const& code)
{
    // Values of these two categories are errno numbers here. Another category's value would look
    // up an unrelated message, so its own text is returned, without the number.
    if (code.category() == std::system_category() || code.category() == std::generic_category())
        return os_error_text(code.value());
    return code.message();
}

std::optional<std::string> disk_refusal_words(int error_number)
{
    switch (error_number) {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file size limit was reached";
    case EROFS:
        return "the file system is read-only";
    default:
        return std::nullopt;
    }
}

} // namespace orvanta

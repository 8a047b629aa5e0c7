/*
 * Turns a path into a URL in two steps: it makes the path absolute, then copies it byte by byte,
 * escaping whatever is_kept rejects.
 */
#include "core/file_url.hpp"

#include <system_error>

namespace orvanta {
namespace {

bool is_kept(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

} // namespace

std::string file_url(std::filesystem::path const& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string absolute = path.string();
    if (!path.is_absolute()) {
        std::error_code error;
        auto const made = std::filesystem::absolute(path, error);
        // Without a current directory the path can only be read from the root.
        absolute = error ? "/" + absolute : made.string();
    }
    std::string url = "file://";
    url.reserve(url.size() + absolute.size());
    for (char const ch : absolute) {
        // Plain char may be signed, and a byte from 0x80 up would then give a negative index into
        // hex. The two bytes of "é", 0xC3 and 0xA9, become "%C3%A9".
        auto const c = static_cast<unsigned char>(ch);
        if (is_kept(c)) {
            url += ch;
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0x0F];
        }
    }
    return url;
}

} // namespace orvanta

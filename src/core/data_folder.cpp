#include "core/data_folder.hpp"

#include "core/os_error.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace orvanta {
namespace {

// XDG requires these to be absolute; a relative value is to be ignored.
std::filesystem::path absolute_env_path(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path{};
}

} // namespace

std::filesystem::path app_data_folder()
{
    if (auto xdg = absolute_env_path("XDG_DATA_HOME"); !xdg.empty())
        return xdg / data_folder_name;
    if (auto home = absolute_env_path("HOME"); !home.empty())
        return home / ".local" / "share" / data_folder_name;
    // Absolute, so that every path built on it (the report history stores them) still names the same
    // file after a change of directory or a start from elsewhere.
    std::error_code error;
    auto const here = std::filesystem::current_path(error);
    return (error ? std::filesystem::path(".") : here) / data_folder_name;
}

Result<void> create_private_directories(std::filesystem::path const& folder)
{
    // Walk down from the top so every folder we create gets 0700 at birth; existing ones are left as
    // they are (a shared parent such as ~/.local/share is not ours to change).
    std::filesystem::path built;
    for (auto const& part : folder) {
        built /= part;
        if (part.empty() || part == "/" || part == ".")
            continue;
        if (::mkdir(built.c_str(), 0700) != 0) {
            int const error = errno;
            if (error == EEXIST) {
                struct stat info {};
                if (::stat(built.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                    continue;
                return Error(os_error_text(ENOTDIR));
            }
            return Error(os_error_text(error));
        }
    }
    return {};
}

} // namespace orvanta

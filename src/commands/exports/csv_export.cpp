#include "commands/exports/csv_export.hpp"

#include "core/os_error.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace orvanta {

namespace {

constexpr std::array<char const*, 14> system_folders{"/bin",   "/boot",  "/dev",    "/etc",  "/lib",
                                                     "/lib32", "/lib64", "/libx32", "/proc", "/run",
                                                     "/sbin",  "/sys",   "/usr",    "/var"};
constexpr char const* allowed_under_var = "/var/tmp";

// Component-wise: /usr/share lies under /usr, /usrdata does not.
bool lies_under(std::filesystem::path const& folder, std::filesystem::path const& base)
{
    auto f = folder.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++f) {
        if (f == folder.end() || *f != *b)
            return false;
    }
    return true;
}

bool has_csv_extension(std::filesystem::path const& path)
{
    // A name whose only dot is its first character (".csv") has no extension.
    std::string const extension = path.extension().string();
    if (extension.size() != 4)
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(extension[1]) == 'c' && lower(extension[2]) == 's' && lower(extension[3]) == 'v';
}

// realpath itself, so that the error is the system's own (the standard library answers an empty path
// with an error of its own making).
Result<std::filesystem::path> canonical_folder(std::filesystem::path const& folder)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    if (resolved == nullptr)
        return Error(os_error_text(errno));
    return std::filesystem::path(resolved.get());
}

// The folder a write to the path would end up in, following a final link (dangling ones too).
std::filesystem::path link_destination_folder(std::filesystem::path const& path)
{
    std::filesystem::path destination = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(destination, error)) || error)
            break;
        auto const link = std::filesystem::read_symlink(destination, error);
        if (error)
            break;
        destination = link.is_absolute() ? link : destination.parent_path() / link;
    }
    std::error_code error;
    auto folder = std::filesystem::weakly_canonical(destination.parent_path(), error);
    return error ? destination.parent_path().lexically_normal() : folder;
}

Result<void> write_all(std::filesystem::path const& target, std::string_view contents)
{
    int const fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Error("Failed to write CSV file: " + os_error_text(errno));
    std::size_t written = 0;
    while (written < contents.size()) {
        ssize_t const n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int const error = errno;
            ::close(fd);
            return Error("Failed to write CSV file: " + os_error_text(error));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return Error("Failed to write CSV file: " + os_error_text(errno));
    return {};
}

} // namespace

bool is_system_folder(std::filesystem::path const& canonical_folder)
{
    if (lies_under(canonical_folder, allowed_under_var))
        return false;
    for (char const* folder : system_folders) {
        if (lies_under(canonical_folder, folder))
            return true;
    }
    return false;
}

Result<void> write_csv_export(WriteCsvExportArgs const& args)
{
    if (args.path.find("..") != std::string::npos)
        return Error("Path traversal ('..') is not allowed");
    std::filesystem::path const path(args.path);
    if (!has_csv_extension(path))
        return Error("Only .csv files may be written by this command");
    if (!path.has_relative_path())
        return Error("Invalid path: no parent directory");

    // A bare file name has an empty parent, which does not resolve: the command wants a full path.
    auto const parent = canonical_folder(path.parent_path());
    if (!parent)
        return Error("Cannot resolve parent directory: " + parent.error().message);
    if (!path.has_filename())
        return Error("Invalid path: no file name");

    auto const target = *parent / path.filename();
    if (is_system_folder(*parent))
        return Error("Writing to system directories is not allowed");
    // The name itself may be a link into a system folder, and writing would follow it there.
    if (is_system_folder(link_destination_folder(target)))
        return Error("Writing to system directories is not allowed");

    return write_all(target, args.contents);
}

} // namespace orvanta

#include "commands/csv_export.hpp"

#include "core/file_io.hpp"
#include "core/os_error.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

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

    // The old file stays whole until the new one is complete (a full disk loses nothing), and the
    // rename replaces a link instead of writing where it points, so links and anything but a regular
    // file are refused.
    if (auto written = write_file_atomically(target, args.contents); !written)
        return with_context("Failed to write CSV file: ", written.error());
    return {};
}

} // namespace orvanta

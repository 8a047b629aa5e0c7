/*
 * Locates the running program's file, tells whether this user may swap it, and puts a new program
 * in its place. replace_executable fills a staging file first and only its commit touches the real
 * path, so a failure before that leaves the old program there. The three functions share no state;
 * can_replace_executable is a check made beforehand, and replace_executable does not repeat it.
 */
#include "updater/install.hpp"

#include "core/file_io.hpp"
#include "core/os_error.hpp"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta::updater {

namespace {

constexpr std::string_view deleted_suffix = " (deleted)";

// The program must stay runnable by everyone who could run the old one.
constexpr mode_t executable_mode = 0755;

Error install_error(Error const& reason)
{
    return with_context("The update could not be installed: ", reason);
}

} // namespace

Result<std::filesystem::path> running_executable()
{
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return make_error("The program's own file could not be found: " + os_error_text(error),
                          "readlink /proc/self/exe");
    auto text = target.string();
    // Linux adds the suffix to the link's text once the file is unlinked: "/opt/app (deleted)"
    // becomes "/opt/app". The exists() test spares a program whose real name ends that way.
    if (text.ends_with(deleted_suffix) && !std::filesystem::exists(target, error)) {
        text.resize(text.size() - deleted_suffix.size());
        target = text;
    }
    return target;
}

bool can_replace_executable(std::filesystem::path const& executable)
{
    struct stat info {};
    if (::stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // A bare file name such as "app" has no parent path, so the current folder is tested.
    auto folder = executable.parent_path();
    if (folder.empty())
        folder = ".";
    // AT_EACCESS tests the effective user, the one the later writes run as. Creating and renaming
    // a file needs both write and search permission on the folder.
    return ::faccessat(AT_FDCWD, executable.c_str(), W_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

Result<void> replace_executable(std::filesystem::path const& executable,
                                std::span<std::uint8_t const> content)
{
    // A copy left by an install that was stopped part-way goes at the next start.
    auto staging = AtomicFile::create(executable, executable_mode, Leftovers::RemovedAtNextStart);
    if (!staging)
        return install_error(staging.error());
    if (auto written = write_all(staging->fd(), content); !written)
        return install_error(written.error());
    if (auto moved = staging->commit(); !moved)
        return install_error(moved.error());
    return {};
}

} // namespace orvanta::updater

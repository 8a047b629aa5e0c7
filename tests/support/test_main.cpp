// The test binary's main. ctest starts the binary once for each test, and each start gets a folder of
// its own, made fresh and removed at the end: it is the process's temporary folder ($TMPDIR), and holds
// its home ($HOME, with the desktop's per-user folders, the program's data folder among them, inside)
// and its runtime folder ($XDG_RUNTIME_DIR). Whatever a test and the programs it starts make without
// naming a folder lands there, never in the user's own files, the shared /tmp or another test's folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void set(char const* name, std::filesystem::path const& value)
{
    ::setenv(name, value.c_str(), 1);
}

[[noreturn]] void fail(std::string const& what, int error)
{
    std::fprintf(stderr, "orvanta-tests: cannot make %s: %s\n", what.c_str(), std::strerror(error));
    std::exit(2);
}

std::filesystem::path make_folder(std::filesystem::path const& path)
{
    if (::mkdir(path.c_str(), 0700) != 0) {
        int const error = errno;
        fail(path.string(), error);
    }
    return path;
}

// The process's folder, in the temporary folder it was started with. Its name is short: the browser
// that prints PDFs keeps a socket in a folder made in $TMPDIR, whose path must stay short enough below
// a test's own temporary folder in this one. Others may pass through it but not list it, as through the
// system's temporary folder, so that a folder a test opens to another user on purpose (to run a child
// as nobody) is reachable.
std::filesystem::path make_process_folder()
{
    std::error_code no_base;
    auto const base = std::filesystem::temp_directory_path(no_base);
    std::string pattern = ((no_base ? std::filesystem::path("/tmp") : base) / "orvanta-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        int const error = errno;
        fail(pattern, error);
    }
    if (::chmod(pattern.c_str(), 0711) != 0) {
        int const error = errno;
        fail(pattern, error);
    }
    return pattern;
}

void enter_process_folder(std::filesystem::path const& folder)
{
    auto const home = make_folder(folder / "home");
    auto const runtime = make_folder(folder / "run");
    // What the desktop's display needs from the folders being replaced, kept by absolute path.
    if (std::getenv("XAUTHORITY") == nullptr)
        if (char const* old_home = std::getenv("HOME"); old_home != nullptr && *old_home == '/')
            if (auto const cookie = std::filesystem::path(old_home) / ".Xauthority";
                std::filesystem::exists(cookie))
                set("XAUTHORITY", cookie);
    if (char const* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && *wayland != '/')
        if (char const* old_runtime = std::getenv("XDG_RUNTIME_DIR"); old_runtime != nullptr)
            set("WAYLAND_DISPLAY", std::filesystem::path(old_runtime) / wayland);

    set("TMPDIR", folder);
    set("HOME", home);
    set("XDG_DATA_HOME", home / ".local" / "share");
    set("XDG_CONFIG_HOME", home / ".config");
    set("XDG_CACHE_HOME", home / ".cache");
    set("XDG_STATE_HOME", home / ".local" / "state");
    set("XDG_RUNTIME_DIR", runtime);
}

} // namespace

int main(int argc, char** argv)
{
    // A death test's child started afresh (GoogleTest's "threadsafe" style) runs in its parent's folder.
    bool death_test_child = false;
    for (int i = 1; i < argc; ++i)
        death_test_child =
            death_test_child || std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test");
    ::testing::InitGoogleMock(&argc, argv);
    if (death_test_child)
        return RUN_ALL_TESTS();

    auto const folder = make_process_folder();
    enter_process_folder(folder);
    pid_t const owner = ::getpid();
    int const result = RUN_ALL_TESTS();
    // Only here, not at exit: a test's forked child that ends by exit() must not take the folder along.
    if (::getpid() == owner) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return result;
}

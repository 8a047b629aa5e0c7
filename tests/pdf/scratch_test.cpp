// Where an export's scratch folders are made, and which of them a later process removes.

#include "support/forked_child.hpp"
#include "support/stand_in_browser.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include "pdf/browser.hpp"
#include "pdf/scratch.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

std::filesystem::perms permissions_of(std::filesystem::path const& path)
{
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

// A folder whose path, with a scratch folder's name after it, is longer than `longest`.
constexpr std::size_t longest = 72;

TEST(ScratchFolderTest, MadeOwnerOnlyWhereItsPathFitsAndGoneAfterwards)
{
    TempDir dir;
    auto const long_tmp = dir / std::string(longest, 't');
    std::filesystem::create_directory(long_tmp);
    TempDir runtime; // made owner-only
    TempDir open_runtime;
    std::filesystem::permissions(
        open_runtime.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                 std::filesystem::perms::others_exec);
    struct Case {
        char const* name;
        std::filesystem::path tmpdir;
        std::optional<std::filesystem::path> runtime;
        std::filesystem::path made_in;
    };
    std::vector<Case> const cases{
        {"the temporary folder when it fits", dir.path(), runtime.path(), dir.path()},
        {"the user's runtime folder when the temporary one is too long", long_tmp, runtime.path(),
         runtime.path()},
        {"/tmp when the runtime folder is open to others", long_tmp, open_runtime.path(), "/tmp"},
        {"/tmp without a runtime folder", long_tmp, std::nullopt, "/tmp"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv const tmpdir("TMPDIR", c.tmpdir.string());
        ScopedEnv const runtime_dir("XDG_RUNTIME_DIR",
                                    c.runtime ? std::optional(c.runtime->string()) : std::nullopt);
        std::filesystem::path made;
        {
            auto folder = ScratchFolder::create("orvanta-scratch-test-", longest);
            ASSERT_TRUE(folder.ok()) << folder.error().message;
            made = folder->path();
            EXPECT_EQ(made.parent_path(), c.made_in);
            EXPECT_LE(made.string().size(), longest);
            EXPECT_EQ(permissions_of(made), std::filesystem::perms::owner_all);
            auto const file = folder->write_file("report.html", "<p>r</p>");
            ASSERT_TRUE(file.ok()) << file.error().message;
            EXPECT_EQ(read_text_file(*file), "<p>r</p>");
            EXPECT_EQ(permissions_of(*file),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        EXPECT_FALSE(std::filesystem::exists(made));
    }

    ScopedEnv const tmpdir("TMPDIR", long_tmp.string());
    auto const none = ScratchFolder::create("orvanta-scratch-test-", 3);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message,
              "no temporary folder has a path short enough for the browser (3 characters)");
}

// Only the folders whose owner has ended go: not this process's own, not one another process still
// holds, nothing without a scratch folder's lock, and no link is followed.
TEST(ScratchFolderTest, WhatEndedProcessesLeftIsRemovedAndNothingElse)
{
    TempDir dir;
    ScopedEnv const tmpdir("TMPDIR", dir.path().string());
    ScopedEnv const runtime_dir("XDG_RUNTIME_DIR", std::nullopt);
    auto const noted = dir / "noted.txt";
    // Made by a process that then ends without removing it, as one killed mid-export would.
    auto const leave_one = [&](char const* prefix) {
        EXPECT_EQ(run_in_forked_child([&] {
                      auto folder = ScratchFolder::create(prefix);
                      if (!folder)
                          return 2;
                      std::ofstream(noted) << folder->path().string();
                      std::ofstream(folder->path() / "report.html") << "the client's findings";
                      ::_exit(0);
                  }),
                  0);
        return std::filesystem::path(read_text_file(noted));
    };
    auto const ended = leave_one("orvanta-report-");
    auto const linked = leave_one("orvanta-report-");
    auto const elsewhere = dir / "elsewhere";
    std::filesystem::rename(linked, elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, dir / "orvanta-link");
    std::filesystem::create_directory(dir / "orvanta-test-unlocked");
    std::ofstream(dir / "orvanta-file") << "not a folder";
    auto const ours = ScratchFolder::create("orvanta-print-");
    ASSERT_TRUE(ours.ok());

    // Held by another process that is still running.
    ChildThatHolds holder([](ChildThatHolds::Hold const& hold) {
        auto folder = ScratchFolder::create("orvanta-parts-");
        hold(folder ? folder->path().string() : "");
        ::_exit(0); // without removing it, as a killed process would
    });
    std::filesystem::path const held(holder.answer());
    ASSERT_FALSE(held.empty());

    EXPECT_GE(remove_ended_scratch_folders(), 1u);
    EXPECT_FALSE(std::filesystem::exists(ended));
    EXPECT_TRUE(std::filesystem::exists(ours->path()));
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "report.html"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "orvanta-link"));
    EXPECT_TRUE(std::filesystem::exists(dir / "orvanta-test-unlocked"));
    EXPECT_TRUE(std::filesystem::exists(dir / "orvanta-file"));

    // Once the other process has ended, its folder goes too.
    holder.release();
    EXPECT_GE(remove_ended_scratch_folders(), 1u);
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::exists(ours->path()));
}

// Sets a folder's last change `hours` back, past the time any export runs.
void age(std::filesystem::path const& folder, int hours = 2)
{
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() -
                                                 std::chrono::hours(hours));
}

// Where every file system refuses flock (a filter refuses the call, as NFS without its lock service or some
// FUSE file systems do), a scratch folder is still made, in the temporary folder, the refused ones in the
// other folders removed, and the browser prints from it; it is held by its maker's id: kept while that
// process runs, however old, and removed once it has ended.
TEST(ScratchFolderTest, WhereLocksAreRefusedTheFolderIsHeldByItsMakerAndThePrintRuns)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    TempDir dir;
    TempDir runtime;
    ScopedEnv const tmpdir("TMPDIR", dir.path().string());
    ScopedEnv const runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
    auto const pdf = runtime / "report.pdf";
    ChildThatHolds holder([&](ChildThatHolds::Hold const& hold) {
        std::ofstream(dir / "probe").close();
        bool const refused =
            refuse_system_call(SYS_flock, EOPNOTSUPP) &&
            ::flock(FileDescriptor(::open((dir / "probe").c_str(), O_RDONLY | O_CLOEXEC)).get(), LOCK_EX) !=
                0;
        std::filesystem::remove(dir / "probe");
        auto unlocked = ScratchFolder::create("orvanta-report-");
        if (!refused || !unlocked)
            return hold("");
        auto const copy =
            unlocked->write_file("report.html", "<!DOCTYPE html><html><body><p>Findings</p></body></html>");
        auto const printed = copy ? print_pdf("/usr/bin/chromium", *copy, pdf) : PrintResult(PrintError{});
        hold(printed ? unlocked->path().string() : "print failed: " + printed.error().message);
        ::_exit(0); // without removing it, as a killed process would
    });
    std::filesystem::path const held(holder.answer());
    ASSERT_EQ(held.parent_path(), dir.path()) << held;
    EXPECT_NE(run_command_line("pdftotext " + shell_quote(pdf.string()) + " -", "", runtime.path())
                  .out.find("Findings"),
              std::string::npos);
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{held.filename().string()});
    for (auto const& name : entries_of(runtime.path()))
        EXPECT_FALSE(name.starts_with("orvanta-")) << name;

    age(held);
    EXPECT_EQ(remove_ended_scratch_folders(), 0u);
    EXPECT_TRUE(std::filesystem::exists(held / "report.html"));
    holder.release();
    age(held);
    EXPECT_EQ(remove_ended_scratch_folders(), 1u);
    EXPECT_FALSE(std::filesystem::exists(held));
}

// A folder left between its making and its lock's naming (the lock file still under its new name, or
// none), a state its maker passes through between two calls, is removed once it has not changed for
// longer than an export runs; not one changed lately, and not one holding anything else.
TEST(ScratchFolderTest, AFolderLeftBeforeItsLockWasNamedGoesOnceItHasStoodForLongerThanAnExportRuns)
{
    TempDir dir;
    ScopedEnv const tmpdir("TMPDIR", dir.path().string());
    ScopedEnv const runtime_dir("XDG_RUNTIME_DIR", std::nullopt);
    auto const noted = dir / "noted.txt";
    // The state of a folder whose maker stopped just before naming its lock.
    auto const unnamed = [](ScratchFolder const& folder) {
        std::filesystem::rename(folder.path() / ".orvanta-owner", folder.path() / ".orvanta-owner.new");
    };
    auto const leave_one = [&](std::function<void(ScratchFolder const&)> const& state) {
        EXPECT_EQ(run_in_forked_child([&] {
                      auto folder = ScratchFolder::create("orvanta-report-");
                      if (!folder)
                          return 2;
                      state(*folder);
                      std::ofstream(noted) << folder->path().string();
                      ::_exit(0);
                  }),
                  0);
        return std::filesystem::path(read_text_file(noted));
    };
    auto const ended = leave_one(unnamed);
    auto const empty = leave_one(
        [](ScratchFolder const& folder) { std::filesystem::remove(folder.path() / ".orvanta-owner"); });
    auto const recent = leave_one(unnamed);
    auto const holding = leave_one([&](ScratchFolder const& folder) {
        unnamed(folder);
        std::ofstream(folder.path() / "report.html") << "the client's findings";
    });
    for (auto const& folder : {ended, empty, holding})
        age(folder);

    EXPECT_EQ(remove_ended_scratch_folders(), 2u);
    EXPECT_FALSE(std::filesystem::exists(ended));
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_TRUE(std::filesystem::exists(recent));
    EXPECT_TRUE(std::filesystem::exists(holding / "report.html"));
}

} // namespace

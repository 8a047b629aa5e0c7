/*
 * Exercises the file helpers on real files, folders, links and pipes, nearly always inside a
 * temporary folder made for the test. Outcomes are compared as exact texts, permission bits and
 * sorted folder listings, so a leftover temporary file fails a test just as wrong content does.
 * The atomic writer is followed through its order of calls: create, write, then a commit or
 * destruction without one. The last tests tie the writer to the cleanup, which has to recognise
 * the names the writer makes.
 */
#include "core/file_io.hpp"

#include "core/utf8.hpp"

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Sorted because a directory iterator gives entries in no particular order. Hidden names are
// listed too, which is how a forgotten temporary file shows up.
std::vector<std::string> names_in(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat so that a symbolic link would report its own mode rather than its target's. The mask
// drops the file type bits and keeps the permission, set-id and sticky bits.
unsigned mode_of(std::filesystem::path const& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Asks for the descriptor flags, which fails on a closed number and changes nothing on an open
// one. The kernel reuses freed numbers, so nothing may be opened between the close and this
// question.
bool is_open_descriptor(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// Gives success a text of its own, so that a table of cases can hold one expected string for both
// outcomes.
template <typename T>
std::string error_of(Result<T> const& result)
{
    return result.ok() ? "(no error)" : result.error().message;
}

} // namespace

TEST(FileDescriptor, ClosesOnceWhoeverOwnsItLast)
{
    int const raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        FileDescriptor first(raw);
        FileDescriptor second(std::move(first));
        // A moved-from owner must be empty, or its destructor would close the same number a second
        // time.
        EXPECT_FALSE(first.is_open());
        FileDescriptor third;
        third = std::move(second);
        EXPECT_TRUE(is_open_descriptor(raw));
        EXPECT_EQ(third.get(), raw);
    }
    // All three owners are destroyed by now, but only the last one still held the descriptor.
    EXPECT_FALSE(is_open_descriptor(raw));

    FileDescriptor kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Releasing hands the number over without closing it, so from here the test has to close it.
    int const released = kept.release();
    EXPECT_FALSE(kept.is_open());
    EXPECT_TRUE(is_open_descriptor(released));
    ::close(released);
}

TEST(OpenRegularFile, OpensOnlyRegularFilesAndNeverWaits)
{
    TempDir dir;
    std::ofstream(dir / "plain.txt") << "text";
    std::filesystem::create_directory(dir / "folder");
    // Nobody writes to this pipe, so a plain blocking open for reading would hang on it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("plain.txt", dir / "link.txt");

    struct Case {
        char const* name;
        std::filesystem::path path;
        FinalLink links;
        std::string expected;
    };
    // The length 11 in the last row counts nine characters, the NUL and the x. Without it the
    // string would end at the NUL and name an ordinary relative path. The two rows for the link
    // differ only in how the final link is treated.
    Case const cases[] = {
        {"regular", dir / "plain.txt", FinalLink::Follow, "(no error)"},
        {"link followed", dir / "link.txt", FinalLink::Follow, "(no error)"},
        {"link refused", dir / "link.txt", FinalLink::Refuse,
         "Too many levels of symbolic links (os error 40)"},
        {"missing", dir / "missing", FinalLink::Follow, "No such file or directory (os error 2)"},
        {"folder", dir / "folder", FinalLink::Follow, "Is a directory (os error 21)"},
        {"named pipe", dir / "pipe", FinalLink::Follow, "not a regular file (a named pipe)"},
        {"device", "/dev/null", FinalLink::Follow, "not a regular file (a character device)"},
        {"NUL in the path", std::string("plain.txt\0x", 11), FinalLink::Follow,
         "the path contains a NUL byte"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty outcome means that the time ran out, which turns a hanging open into a failed
        // assertion. The lambda returns text for success as well, so that a file left in
        // non-blocking mode shows up as a mismatch.
        auto const outcome = run_with_time_limit([&] {
            auto file = open_regular_file(c.path, c.links);
            if (!file)
                return file.error().message;
            // Reads block again once the file is known to be regular.
            int const flags = ::fcntl(file->get(), F_GETFL);
            return std::string((flags & O_NONBLOCK) == 0 ? "(no error)" : "left non-blocking");
        });
        ASSERT_TRUE(outcome.has_value()) << "the open waited";
        EXPECT_EQ(*outcome, c.expected);
    }
}

TEST(ReadAll, ReadsEverythingUpToTheLimit)
{
    TempDir dir;
    std::string const content(300'000, 'z');
    std::ofstream(dir / "big", std::ios::binary) << content;
    auto file = open_regular_file(dir / "big").value();
    EXPECT_EQ(read_all(file.get()).value(), content);

    // Reading moves the file offset to the end, so each read starts from a fresh open.
    auto again = open_regular_file(dir / "big").value();
    EXPECT_EQ(read_all(again.get(), content.size()).value(), content);
    // The limit is inclusive: 300,000 bytes pass with a limit of 300,000 and fail with 299,999,
    // with an error rather than a shortened text.
    auto over = open_regular_file(dir / "big").value();
    EXPECT_EQ(error_of(read_all(over.get(), content.size() - 1)), "File too large (os error 27)");
}

TEST(AtomicFile, ReplacesTheTargetOnlyWhenCommitted)
{
    TempDir dir;
    auto const target = dir / "data.txt";
    std::ofstream(target) << "old";
    {
        auto file = AtomicFile::create(target).value();
        ASSERT_TRUE(file.write("new content").ok());
        // Meanwhile the old file is whole and the new one sits under a temporary name of the known form.
        EXPECT_EQ(read_text_file(target), "old");
        auto const names = names_in(dir.path());
        // The temporary file lies in the same folder as its target. Its name begins with a dot,
        // which sorts before the letter d, so it is the first of the two names.
        ASSERT_EQ(names.size(), 2u);
        EXPECT_TRUE(is_temporary_file_name(names[0], "data.txt")) << names[0];
        ASSERT_TRUE(file.commit().ok());
    }
    EXPECT_EQ(read_text_file(target), "new content");
    // The mode is the writer's own default and is not taken over from the file that was replaced.
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"data.txt"});

    {
        // Leaving the block without a commit must drop the temporary file and leave the target
        // alone.
        auto abandoned = AtomicFile::create(target).value();
        ASSERT_TRUE(abandoned.write("never seen").ok());
    }
    EXPECT_EQ(read_text_file(target), "new content");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"data.txt"});
}

TEST(AtomicFile, SetsTheModeExactlyWhateverTheUmask)
{
    TempDir dir;
    // This umask would cut a mode given only at creation from 0755 to 0700. It applies to the
    // whole process, so the previous one is kept and put back.
    mode_t const previous = ::umask(077);
    ASSERT_TRUE(write_file_atomically(dir / "program", "#!/bin/sh\n", 0755).ok());
    ASSERT_TRUE(write_file_atomically(dir / "private", "secret").ok());
    ::umask(previous);
    EXPECT_EQ(mode_of(dir / "program"), 0755u);
    EXPECT_EQ(mode_of(dir / "private"), 0600u);
}

TEST(AtomicFile, RefusesTargetsAFileCannotReplaceAndLeavesNoTrace)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    std::ofstream(dir / "real.txt") << "real";
    std::filesystem::create_symlink("real.txt", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // Taken before any attempt, so that one comparison at the end covers the leftovers of all the
    // cases.
    auto const before = names_in(dir.path());

    struct Case {
        char const* name;
        std::filesystem::path target;
        std::string expected;
    };
    // Appending an empty name gives the folder's path a trailing separator. In the last row the
    // length 3 keeps the NUL; cut there, the path would name a file x in the current folder.
    Case const cases[] = {
        {"folder", dir / "folder", "Is a directory (os error 21)"},
        {"path ending in a separator", dir.path() / "", "Is a directory (os error 21)"},
        {"symbolic link", dir / "link", symbolic_link_refused_text},
        {"named pipe", dir / "pipe", "not a regular file (a named pipe)"},
        {"missing folder", dir / "missing" / "file", "No such file or directory (os error 2)"},
        {"NUL in the path", std::string("x\0y", 3), "the path contains a NUL byte"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(write_file_atomically(c.target, "x")), c.expected);
    }
    EXPECT_EQ(names_in(dir.path()), before);
    // Writing through the link would have changed this file while leaving the folder listing the
    // same.
    EXPECT_EQ(read_text_file(dir / "real.txt"), "real");
}

TEST(AtomicFile, AFailedRenameRemovesTheTemporaryFile)
{
    TempDir dir;
    // Created while the name is still free, so that the obstacle is first met by the rename and
    // not by the checks made at the start.
    auto file = AtomicFile::create(dir / "target").value();
    ASSERT_TRUE(file.write("x").ok());
    // Something the rename cannot replace takes the name meanwhile.
    std::filesystem::create_directory(dir / "target");
    std::ofstream(dir / "target" / "inside") << "kept";
    auto const committed = file.commit();
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().detail, "rename");
    // The file object is still alive here, so it is the failed commit that removed the temporary
    // file, not the destructor.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(read_text_file(dir / "target" / "inside"), "kept");
}

TEST(AtomicFile, CommitIfAbsentNeverReplaces)
{
    TempDir dir;
    auto const target = dir / "once";
    {
        auto first = AtomicFile::create(target).value();
        ASSERT_TRUE(first.write("first").ok());
        // True means that this call took the name. A name already taken is answered with the value
        // false, not with an error.
        EXPECT_TRUE(first.commit_if_absent().value());
    }
    {
        // The name is free when the file is started and taken by the time it is finished.
        auto late = AtomicFile::create(dir / "raced").value();
        ASSERT_TRUE(late.write("late").ok());
        std::ofstream(dir / "raced") << "earlier";
        EXPECT_FALSE(late.commit_if_absent().value());
    }
    EXPECT_EQ(read_text_file(target), "first");
    EXPECT_EQ(read_text_file(dir / "raced"), "earlier");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"once", "raced"}));
}

TEST(TemporaryFiles, OnlyTheWritersOwnNamePatternCounts)
{
    // The pattern is a dot, the target's name, a dot and exactly six letters or digits. The
    // refused rows break one part each, such as five or seven characters at the end, a hyphen
    // among them, or another target's name.
    struct Case {
        char const* name;
        bool temporary;
    } const cases[] = {
        {".orvanta.bootstrap.a1B2c3", true},  {".orvanta.bootstrap.ZZZZZZ", true},
        {"orvanta.bootstrap", false},         {".orvanta.bootstrap.", false},
        {".orvanta.bootstrap.a1B2c", false},  {".orvanta.bootstrap.a1B2c3d", false},
        {".orvanta.bootstrap.a1-2c3", false}, {".orvanta.bootstrap.a1B2c3/", false},
        {".orvanta.db.a1B2c3", false},        {"x.orvanta.bootstrap.a1B2c3", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_temporary_file_name(c.name, "orvanta.bootstrap"), c.temporary);
    }

    TempDir dir;
    for (char const* name : {".orvanta.bootstrap.a1B2c3", ".orvanta.bootstrap.b1B2c3", "orvanta.bootstrap",
                             ".orvanta.bootstrap.abc"})
        std::ofstream(dir / name) << "x";
    // The ending has six letters and so fits the pattern, but a folder is never removed.
    std::filesystem::create_directory(dir / ".orvanta.bootstrap.Folder");
    EXPECT_EQ(remove_temporary_files(dir.path(), "orvanta.bootstrap"), 2u);
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".orvanta.bootstrap.Folder", ".orvanta.bootstrap.abc",
                                        "orvanta.bootstrap"}));
    // A missing folder counts as nothing to remove.
    EXPECT_EQ(remove_temporary_files(dir / "missing", "orvanta.bootstrap"), 0u);
}

TEST(TemporaryFiles, EveryNameTheFileSystemAllowsCanBeWritten)
{
    std::string const cjk = "\xE5\xA0\xB1"; // three bytes
    auto repeated = [](std::string const& unit, std::size_t times) {
        std::string name;
        for (std::size_t i = 0; i < times; ++i)
            name += unit;
        return name;
    };
    // A temporary name adds eight bytes: two dots and six characters. A target of 247 bytes (243 +
    // 4) therefore just reaches 255, and one of 248 must be cut. For the last row, 247 bytes hold
    // 82 whole characters (246 bytes) and one byte of the next, which must go too.
    std::vector<std::string> const names = {
        "a.csv",
        repeated("a", 243) + ".csv", // the longest whose temporary name needs no cut
        repeated("a", 244) + ".csv",
        repeated("a", 251) + ".csv", // 255 bytes
        repeated(cjk, 82) + ".csv",  // 250 bytes
        repeated(cjk, 85),           // 255 bytes: the cut falls inside the 83rd character
    };
    for (auto const& name : names) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        TempDir dir;
        auto file = AtomicFile::create(dir / name);
        ASSERT_TRUE(file) << file.error().message;
        auto const& temporary = file->temporary_name();
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_TRUE(is_valid_utf8(temporary));
        EXPECT_TRUE(is_temporary_file_name(temporary, name));
        ASSERT_TRUE(file->write("new"));
        ASSERT_TRUE(file->commit());
        EXPECT_EQ(read_text_file(dir / name), "new");

        // What an interrupted write of that name leaves is found again, and only that.
        auto left = AtomicFile::create(dir / name);
        ASSERT_TRUE(left);
        // The second writer is neither committed nor destroyed yet, so its temporary file is on
        // disk as after an interruption.
        EXPECT_EQ(remove_temporary_files(dir.path(), name), 1u);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
    }
}

/*
 * Checks the lock that keeps a data folder to one running copy. An attempt has three outcomes: an
 * error when the lock file cannot be opened, an empty optional when somebody else holds it, and a
 * holder whose lifetime is the lock's. The tests take these in turn, the last one in a forked
 * child so that its mounts stay out of the test process.
 */
#include "core/data_folder_lock.hpp"

#include "support/forked_child.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace orvanta;
using namespace orvanta::testing;
namespace fs = std::filesystem;

TEST(DataFolderLock, OneHolderAtATimeAndTheNextOnceItIsGone)
{
    TempDir folder;
    auto first = DataFolderLock::try_acquire(folder.path());
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first.value().has_value());

    // A second open of the file is a holder of its own, as another process would be.
    auto second = DataFolderLock::try_acquire(folder.path());
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_FALSE(second.value().has_value());

    // Destroying the holder is what releases the lock; the file itself need not go away.
    first.value().reset();
    auto third = DataFolderLock::try_acquire(folder.path());
    ASSERT_TRUE(third) << third.error().message;
    EXPECT_TRUE(third.value().has_value());

    struct stat info {};
    ASSERT_EQ(::stat((folder / data_folder_lock_name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A killed copy leaves its lock file behind; only a live holder blocks.
TEST(DataFolderLock, ALeftOverLockFileDoesNotBlock)
{
    TempDir folder;
    // The old content must not matter: what counts is a lock held now, not a file or a number
    // inside it.
    std::ofstream(folder / data_folder_lock_name) << "12345\n";
    auto lock = DataFolderLock::try_acquire(folder.path());
    ASSERT_TRUE(lock) << lock.error().message;
    EXPECT_TRUE(lock.value().has_value());
}

TEST(DataFolderLock, AFolderThatIsMissingIsAnError)
{
    TempDir folder;
    auto lock = DataFolderLock::try_acquire(folder / "missing");
    ASSERT_FALSE(lock);
    EXPECT_EQ(
        lock.error().message,
        "OrvantaReport could not lock its data directory.\nPlease check file permissions and try again.");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the path after "open " differs in each run.
    EXPECT_EQ(lock.error().detail.rfind("No such file or directory (os error 2); open ", 0), 0u);
}

// The folder on a file system mounted read-only (a bind mount of its own in a private mount namespace).
TEST(DataFolderLock, AReadOnlyFolderIsSaidToBeReadOnly)
{
    TempDir folder;
    // The answer file lies beside the data folder, not in it, so the child can still write to it
    // once the folder is read-only.
    auto const answer = folder / "answer.txt";
    std::ofstream(answer).close();
    auto const data = folder / "data";
    fs::create_directory(data);
    int const code = run_in_forked_child([&] {
        // The order matters. The namespace is split off and made private first, so that no mount
        // spreads to the system; the folder is then bound onto itself to become a mount of its
        // own, and only such a mount can be turned read-only alone.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return 4;
        auto lock = DataFolderLock::try_acquire(data);
        // Exit code 3 stands for a lock that was wrongly obtained or an answer that could not be
        // written; 4 above is kept for a system that refuses the mounts and leads to a skip.
        return !lock && write_to_file(answer.c_str(), lock.error().message) ? 0 : 3;
    });
    if (code == 4)
        GTEST_SKIP() << "a private mount namespace (as root) is needed for a read-only file system";
    ASSERT_EQ(code, 0);
    EXPECT_EQ(read_text_file(answer), "OrvantaReport could not lock its data directory: the file system is "
                                      "read-only.\nMake the data directory writable and try again.");
}

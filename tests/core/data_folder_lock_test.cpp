#include "core/data_folder_lock.hpp"

#include "support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvanta;
using orvanta::testing::TempDir;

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
    EXPECT_EQ(lock.error().message, "No such file or directory (os error 2)");
}

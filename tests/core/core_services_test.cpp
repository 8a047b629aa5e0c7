/*
 * Checks the small services the rest of the program builds on: random ids, system error texts,
 * wiped secrets, locks that stay poisoned after a failure, and the choice and creation of the data
 * folder. The groups are independent, but some touch state of the whole process: the lock tests
 * swap the panic hook and put it back, and the folder tests set environment variables through
 * scoped guards.
 */
#include "core/data_folder.hpp"
#include "core/os_error.hpp"
#include "core/panic.hpp"
#include "core/poisonable_lock.hpp"
#include "core/random.hpp"
#include "core/secret_bytes.hpp"
#include "support/temp_dir.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <vector>

using namespace orvanta;
using orvanta::testing::ScopedEnv;
using orvanta::testing::TempDir;

TEST(Uuid, IsVersion4LowerCaseHyphenatedAndFresh)
{
    // The fixed 4 is the version digit, and the digit from 8 to b carries the variant bits.
    std::regex const form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    // One at a time and drawn together: the same form, and no id twice.
    std::vector<std::string> ids = new_uuids_v4(200);
    EXPECT_EQ(ids.size(), 200u);
    for (int i = 0; i < 200; ++i)
        ids.push_back(new_uuid_v4());
    std::set<std::string> seen;
    for (auto const& id : ids) {
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // A set drops duplicates, so 400 entries from two lots of 200 mean that no id came twice,
    // within a lot or between them.
    EXPECT_EQ(seen.size(), 400u);
    EXPECT_TRUE(new_uuids_v4(0).empty());
}

TEST(OsErrorText, IsTheSystemMessageWithItsNumber)
{
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)),
              "Permission denied (os error 13)");
}

TEST(SecretBytes, TakingFromAStringWipesItsWholeBuffer)
{
    // The text has to be too long for the string's internal buffer, so that there is a heap
    // allocation to watch.
    std::string password = "a fairly long master password that lives on the heap";
    char const* buffer = password.data();
    // The capacity is used and not the length, because spare room may hold remains of an earlier,
    // longer value.
    auto const capacity = password.capacity();
    auto secret = SecretBytes::take_from(password);
    EXPECT_EQ(secret.view(), "a fairly long master password that lives on the heap");
    EXPECT_TRUE(password.empty());
    // This must stop the test if it fails: had the string given up its allocation, the loop below
    // would read freed memory.
    ASSERT_EQ(password.data(), buffer); // same allocation, now zeros
    for (std::size_t i = 0; i < capacity; ++i)
        ASSERT_EQ(buffer[i], '\0') << "byte " << i;
}

TEST(SecretBytes, MovesLeaveNothingBehind)
{
    auto a = SecretBytes::copy_of("key material");
    SecretBytes b = std::move(a);
    EXPECT_TRUE(a.empty()); // NOLINT(bugprone-use-after-move): checking the moved-from side
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(b.view(), "key material");
    SecretBytes c = SecretBytes::copy_of("other");
    // Assigning over a secret that already holds something is a separate path from constructing
    // one, hence the filled target.
    c = std::move(b);
    EXPECT_EQ(c.view(), "key material");
    EXPECT_TRUE(b.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(SecretBytes::copy_of("x") == SecretBytes::copy_of("x"));
    EXPECT_FALSE(SecretBytes::copy_of("x") == SecretBytes::copy_of("y"));
}

TEST(PoisonableMutex, AnUnrecoverableErrorWhileHeldPoisonsItForGood)
{
    PoisonableMutex<int> guarded(1);
    PoisonableMutex<int> other(2);
    auto previous_hook = take_panic_hook();
    // The hook is shared by the whole process. A silent one keeps the deliberate panic out of the
    // output, and it is put back before the first assertion that could leave the test early.
    set_panic_hook([](PanicInfo const&) {});
    auto failure = catch_unrecoverable([&] {
        auto held = guarded.lock();
        // A fatal assertion in here leaves only the lambda. The test still notices, because the
        // failure text would then not be "boom".
        ASSERT_TRUE(held.ok());
        **held = 5;
        panic("boom");
    });
    set_panic_hook(previous_hook);
    ASSERT_EQ(failure, "boom");

    // Two attempts, since a failed lock must not clear the poison for the next caller.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto again = guarded.lock();
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().message, "poisoned lock: another task failed inside");
    }
    // Poison belongs to one mutex; a failure elsewhere must not spread to it.
    auto fine = other.lock();
    ASSERT_TRUE(fine.ok());
    EXPECT_EQ(**fine, 2);
}

TEST(PoisonableMutex, NormalReturnsAndHandledErrorsDoNotPoison)
{
    PoisonableMutex<int> guarded(1);
    {
        auto held = guarded.lock();
        ASSERT_TRUE(held.ok());
    }
    try {
        throw std::runtime_error("handled before the guard is left");
    } catch (std::exception const&) {
        // The exception has been caught, so nothing is unwinding when this guard is released. A
        // check that took any exception in progress for a failure would poison the lock here.
        auto held = guarded.lock(); // taken and released while an exception is being handled
        ASSERT_TRUE(held.ok());
    }
    EXPECT_TRUE(guarded.lock().ok());
}

TEST(PoisonableSharedMutex, AWriterThatFailsPoisonsReadersToo)
{
    PoisonableSharedMutex<std::string> preview(std::string("x"));
    ASSERT_TRUE(preview.read().ok());
    auto previous_hook = take_panic_hook();
    set_panic_hook([](PanicInfo const&) {});
    (void)catch_unrecoverable([&] {
        // The guard is never used: holding it for writing when the panic leaves the scope is
        // enough to poison the lock.
        auto writer = preview.write();
        panic("mid-write");
    });
    set_panic_hook(previous_hook);
    EXPECT_EQ(preview.read().error().message, "poisoned lock: another task failed inside");
    EXPECT_FALSE(preview.write().ok());
}

TEST(DataFolder, FollowsXdgThenHomeThenTheCurrentDirectory)
{
    // A relative or empty variable counts as unset. With "relative/xdg" and "/home/u" the answer
    // comes from HOME, and with both relative it falls to the current directory.
    struct Case {
        std::optional<std::string> xdg, home;
        std::string expected;
    } const cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg/orvanta-report"},
        {std::nullopt, "/home/u", "/home/u/.local/share/orvanta-report"},
        {"relative/xdg", "/home/u", "/home/u/.local/share/orvanta-report"},
        {"", "/home/u", "/home/u/.local/share/orvanta-report"},
        // Absolute even then: the reports' stored paths must not depend on where the program was
        // started.
        {std::nullopt, std::nullopt, (std::filesystem::current_path() / "orvanta-report").string()},
        {"relative/xdg", "relative/home", (std::filesystem::current_path() / "orvanta-report").string()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(app_data_folder().string(), c.expected);
    }
}

TEST(DataFolder, IsCreatedOwnerOnlyWithItsParentsAndMayAlreadyExist)
{
    TempDir temp;
    auto const folder = temp / "a" / "b" / "orvanta-report";
    ASSERT_TRUE(create_private_directories(folder).ok());
    // The parents made on the way are checked too, since a private folder below an open one is
    // only half the promise.
    for (auto const& p : {temp / "a", temp / "a" / "b", folder}) {
        struct stat info {};
        ASSERT_EQ(::stat(p.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << p;
    }
    EXPECT_TRUE(create_private_directories(folder).ok());

    // A regular file in the middle of the path cannot hold a subfolder, which gives an error that
    // does not depend on the user's rights, as a permission test would when run as root.
    auto const blocked = temp / "file";
    std::FILE* f = std::fopen(blocked.c_str(), "w");
    std::fclose(f);
    auto result = create_private_directories(blocked / "sub");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Not a directory (os error 20)");
}

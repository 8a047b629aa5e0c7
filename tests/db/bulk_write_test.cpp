#include "db/bulk_write.hpp"
#include "db/database.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sched.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

template <class T>
T unwrap(Result<T> result)
{
    if (!result)
        throw std::runtime_error("unexpected error: " + result.error().message);
    return std::move(result).release_value();
}

void require(Result<void> const& result)
{
    if (!result)
        throw std::runtime_error("unexpected error: " + result.error().message);
}

constexpr char const* key =
    "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\";";

// Rows of about 4,000 bytes whose text follows from their number, so that a reader can tell each row's
// content from its number alone: one page and a bit each.
std::string insert_rows(int from, int to)
{
    return "WITH RECURSIVE c(i) AS (SELECT " + std::to_string(from) +
           " UNION ALL SELECT i + 1 FROM c WHERE i < " + std::to_string(to) +
           ") INSERT INTO t SELECT i, replace(hex(zeroblob(1000)), '00', printf('%04d', i)) FROM c;";
}

// Files of the process may not grow past `bytes` while it lives: a write beyond fails (EFBIG) as on a
// full disk, instead of the signal that would end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uintmax_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        if (::sigaction(SIGXFSZ, &ignore, &signal_) != 0 || ::getrlimit(RLIMIT_FSIZE, &limit_) != 0)
            throw std::runtime_error("cannot set a file size limit");
        rlimit lower = limit_;
        lower.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &lower) != 0)
            throw std::runtime_error("cannot set a file size limit");
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;
    ~FileSizeLimit()
    {
        (void)::setrlimit(RLIMIT_FSIZE, &limit_);
        (void)::sigaction(SIGXFSZ, &signal_, nullptr);
    }

private:
    struct sigaction signal_ {};
    rlimit limit_{};
};

class LargeCommitTest : public ::testing::Test {
protected:
    fs::path path() const { return folder_ / "t.db"; }

    Database open(char const* journal_mode)
    {
        auto db = unwrap(Database::open(path()));
        require(db.execute_batch(key));
        require(db.execute_batch(std::string("PRAGMA journal_mode=") + journal_mode));
        require(db.execute_batch("PRAGMA cache_size=-32768")); // the whole commit stays in the cache
        require(db.execute_batch("CREATE TABLE IF NOT EXISTS t(n INTEGER PRIMARY KEY, v TEXT NOT NULL)"));
        return db;
    }

    // Reads the file anew: every row has the content its number gives, every page's HMAC holds, and no
    // two pages share an IV (the 16 bytes at the head of each page's 80-byte reserved tail).
    void expect_intact(std::int64_t rows)
    {
        auto db = unwrap(Database::open(path()));
        require(db.execute_batch(key));
        auto const count = [&](char const* sql) {
            return unwrap(query_one(db, sql, no_params(), [](Statement& s) { return s.integer(0); }));
        };
        EXPECT_EQ(count("SELECT count(*) FROM t"), rows);
        EXPECT_EQ(
            count("SELECT count(*) FROM t WHERE v = replace(hex(zeroblob(1000)), '00', printf('%04d', n))"),
            rows);
        auto const failures = unwrap(query_list(db, "PRAGMA cipher_integrity_check", no_params(),
                                                [](Statement& s) { return s.text(0); }));
        EXPECT_TRUE(failures.empty()) << failures.front();

        std::ifstream raw(path(), std::ios::binary);
        std::string page(4096, '\0');
        std::set<std::string> ivs;
        std::size_t pages = 0;
        while (raw.read(page.data(), static_cast<std::streamsize>(page.size()))) {
            ivs.insert(page.substr(4096 - 80, 16));
            ++pages;
        }
        EXPECT_EQ(ivs.size(), pages) << "a page shares its IV";
    }

    orvanta::testing::TempDir folder_;
};

// A commit of some 2,500 new pages and changes to existing ones, in both journal modes (the write-ahead
// log's lists are encrypted and written as before). The file must read as if nothing had helped.
TEST_F(LargeCommitTest, ACommitWrittenWithHelpersReadsBackWhole)
{
    for (char const* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        std::error_code ignored;
        fs::remove(path(), ignored);
        fs::remove(fs::path(path()).concat("-wal"), ignored);
        {
            auto db = open(mode);
            require(db.execute_batch(insert_rows(1, 300)));
            auto transaction = unwrap(Transaction::begin(db));
            require(db.execute_batch(insert_rows(301, 2500)));
            require(db.execute_batch("UPDATE t SET v = replace(hex(zeroblob(1000)), '00', printf('%04d', n)) "
                                     "WHERE n % 7 = 0"));
            LargeCommit helped(db);
            bool const armed = helped.armed();
            cpu_set_t cores;
            ASSERT_EQ(::sched_getaffinity(0, sizeof cores, &cores), 0);
            EXPECT_EQ(armed, CPU_COUNT(&cores) > 1);
            require(transaction.commit());
            auto const figures = helped.end();
            if (armed && std::string(mode) == "DELETE") {
                EXPECT_GT(figures.pages_prepared, 2000u)
                    << "the helpers prepared too few of the commit's pages";
                EXPECT_LT(figures.gathered_writes, 400u) << "the writes were not gathered";
            }
            if (std::string(mode) == "WAL") {
                EXPECT_EQ(figures.pages_prepared, 0u);
                EXPECT_EQ(figures.gathered_writes, 0u);
            }
        }
        expect_intact(2500);
    }
}

// The file stops growing half-way through the commit's writes (a file size limit, as a full disk
// would): the commit fails, the file keeps what it held before, and the same commit succeeds once
// there is room. Helpers that were working on pages after the failed write must not disturb what
// follows.
TEST_F(LargeCommitTest, ACommitThatFailsHalfWayLeavesTheFileAsItWas)
{
    {
        auto db = open("DELETE");
        require(db.execute_batch(insert_rows(1, 200)));
    }
    auto const before = fs::file_size(path());
    {
        auto db = open("DELETE");
        auto transaction = unwrap(Transaction::begin(db));
        require(db.execute_batch(insert_rows(201, 3000)));
        LargeCommit helped(db);
        bool const armed = helped.armed();
        Result<void> committed;
        {
            FileSizeLimit const limit(before +
                                      (std::uintmax_t{4} << 20)); // about a third of the new pages fit
            committed = transaction.commit();
        }
        auto const served = helped.end().pages_prepared;
        EXPECT_FALSE(committed.ok());
        if (armed) {
            EXPECT_GT(served, 100u) << "the write did not fail while helpers were at work";
        }
        EXPECT_FALSE(db.in_transaction());
    }
    expect_intact(200);
    EXPECT_EQ(fs::file_size(path()), before);

    {
        auto db = open("DELETE");
        auto transaction = unwrap(Transaction::begin(db));
        require(db.execute_batch(insert_rows(201, 3000)));
        LargeCommit helped(db);
        require(transaction.commit());
    }
    expect_intact(3000);
}

} // namespace

#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace orvanta {

// The page cache of the unlocked connection. Keyed pages are decrypted (and written pages encrypted)
// every time they enter the cache, so it is sized for a large scan: its findings, links, hosts and
// their indexes (about 30 MiB for 10,000 findings) stay decrypted from one command to the next, and a
// report's validation, data and the findings list read them once. Only a hint: when the pragma cannot
// be set, the connection keeps SQLite's default.
inline constexpr std::int64_t connection_page_cache_mebibytes = 64;

inline void use_connection_page_cache(Database& db)
{
    (void)db.execute_batch("PRAGMA cache_size=" + std::to_string(-connection_page_cache_mebibytes * 1024));
}

// A still larger page cache for one bulk write that touches more pages than the connection's cache
// holds (a cascading delete of a large scan), put back when it ends. Only a hint: when the pragma
// cannot be read or set, the work runs with the cache it has.
class LargerPageCache {
public:
    LargerPageCache(Database& db, std::int64_t mebibytes) : db_(db)
    {
        auto current =
            query_one(db, "PRAGMA cache_size", no_params(), [](Statement& s) { return s.integer(0); });
        // A negative size is in KiB.
        if (current && db.execute_batch("PRAGMA cache_size=" + std::to_string(-mebibytes * 1024)))
            previous_ = *current;
    }
    LargerPageCache(LargerPageCache const&) = delete;
    LargerPageCache& operator=(LargerPageCache const&) = delete;
    ~LargerPageCache()
    {
        if (previous_)
            (void)db_.execute_batch("PRAGMA cache_size=" + std::to_string(*previous_));
    }

private:
    Database& db_;
    std::optional<std::int64_t> previous_;
};

// The page cache of one bulk write, sized to what it writes at random and nothing more, put back when it
// ends (see ScanStore). Pages beyond it go to the file as the write goes on, so that fewer wait for the
// commit, which encrypts every page still dirty while the caller waits. Only a hint, like the others.
class BulkWritePageCache {
public:
    explicit BulkWritePageCache(Database& db) : db_(&db)
    {
        auto current =
            query_one(db, "PRAGMA cache_size", no_params(), [](Statement& s) { return s.integer(0); });
        if (current)
            previous_ = *current;
    }
    BulkWritePageCache(BulkWritePageCache&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)), previous_(std::exchange(other.previous_, std::nullopt)),
          kib_(other.kib_)
    {
    }
    BulkWritePageCache& operator=(BulkWritePageCache&&) = delete;
    BulkWritePageCache(BulkWritePageCache const&) = delete;
    ~BulkWritePageCache() { restore(); }

    // Sets the cache to `kib` unless that is less than an eighth above what it has: it only grows, and
    // by steps.
    void grow_to(std::int64_t kib)
    {
        if (db_ == nullptr || !previous_ || kib <= kib_ + kib_ / 8)
            return;
        if (db_->execute_batch("PRAGMA cache_size=" + std::to_string(-kib)))
            kib_ = kib;
    }

    void restore()
    {
        if (db_ != nullptr && previous_ && kib_ > 0)
            (void)db_->execute_batch("PRAGMA cache_size=" + std::to_string(*previous_));
        db_ = nullptr;
    }

private:
    Database* db_;
    std::optional<std::int64_t> previous_;
    std::int64_t kib_ = 0; // 0 until set
};

} // namespace orvanta

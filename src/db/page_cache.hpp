#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>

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

} // namespace orvanta

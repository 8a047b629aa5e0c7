#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// A larger page cache for one bulk write (an import, a cascading delete) or a large read (report data),
// put back when it ends: keyed pages are decrypted and encrypted again every time they leave and
// re-enter the cache, which the random ids' index pages otherwise do constantly. Only a hint: when the
// pragma cannot be read or set, the work runs with the cache it has.
class LargerPageCache {
public:
    explicit LargerPageCache(Database& db, std::int64_t mebibytes = 64) : db_(db)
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

#pragma once

#include "core/result.hpp"
#include "db/database.hpp"
#include "db/page_cache.hpp"

#include <initializer_list>
#include <string>

namespace orvanta {

// Runs the statements of a cascading delete in their order inside one transaction, each with ?1 bound
// to `id`. The first failure rolls everything back and is the answer. A scan's hundreds of thousands of
// host links are removed from three indexes (two of them in random order) besides their table, about
// 100 MB of keyed pages for 300,000 links: a page cache larger than the connection's keeps them from
// being decrypted and encrypted again as they leave and re-enter it, so the delete costs less than the
// import.
inline Result<void> delete_in_order(Database& db, std::initializer_list<char const*> statements,
                                    std::string const& id)
{
    LargerPageCache const cache(db, 128);
    return db.with_transaction([&]() -> Result<void> {
        for (char const* sql : statements)
            TRY(execute(db, sql, params(id)));
        return {};
    });
}

} // namespace orvanta

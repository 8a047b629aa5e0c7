#pragma once

#include "core/result.hpp"
#include "db/database.hpp"

#include <initializer_list>
#include <string>

namespace orvanta {

// Runs the statements of a cascading delete in their order inside one transaction, each with ?1 bound
// to `id`. The first failure rolls everything back and is the answer.
inline Result<void> delete_in_order(Database& db, std::initializer_list<char const*> statements,
                                    std::string const& id)
{
    return db.with_transaction([&]() -> Result<void> {
        for (char const* sql : statements)
            TRY(execute(db, sql, params(id)));
        return {};
    });
}

} // namespace orvanta

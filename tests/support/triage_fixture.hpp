#pragma once

// One scan of the test client's engagement, findings on it with or without affected hosts, and reading
// back a finding's triage history in the order it was written.

#include "support/findings_fixture.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace orvanta::testing {

inline constexpr char const* test_scan_id = "scan-1";
inline constexpr char const* untouched_time = "2000-01-01T00:00:00+00:00";

// (event type, old value, new value); nullopt for NULL.
using HistoryTuple = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>;

class TriageFixture : public VaultFixture {
protected:
    void SetUp() override
    {
        VaultFixture::SetUp();
        insert(scan_row(test_scan_id, test_engagement_id));
    }

    // A finding with plain values, then whatever the changes set.
    void add_finding(std::string const& id, std::vector<SqlColumn> const& changes = {},
                     std::string const& scan = test_scan_id)
    {
        insert(finding_row(id, scan)
                   .set({{"plugin_id", "p-" + id},
                         {"original_title", "Title " + id},
                         {"original_severity", 2},
                         {"updated_at", untouched_time}})
                   .set(changes));
    }

    // The finding seen on `count` host and port pairs: two ports of the first host, then one per host.
    void add_affected_hosts(std::string const& finding, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            auto const host = finding + "-host-" + std::to_string(i == 0 ? 0 : i - 1);
            if (i != 1)
                insert(host_row(host, test_scan_id));
            insert(finding_host_row(finding + "-link-" + std::to_string(i), finding, host)
                       .set("port", std::to_string(443 + i)));
        }
    }

    std::vector<HistoryTuple> history_of(std::string const& finding)
    {
        return with_db([&](Database& db) {
            return unwrap(query_list(db,
                                     "SELECT event_type, old_value, new_value FROM triage_history WHERE "
                                     "finding_id = ?1 ORDER BY rowid",
                                     params(finding), [](Statement& row) -> Result<HistoryTuple> {
                                         return HistoryTuple{TRY(row.text(0)), TRY(row.optional_text(1)),
                                                             TRY(row.optional_text(2))};
                                     }));
        });
    }

    static std::vector<std::string> ids_in(nlohmann::json const& list)
    {
        std::vector<std::string> ids;
        for (auto const& item : list)
            ids.push_back(item["id"].get<std::string>());
        return ids;
    }

    std::int64_t history_rows() { return count("SELECT COUNT(*) FROM triage_history"); }

    // The named columns of one finding, each as text or nullopt for NULL.
    std::vector<std::optional<std::string>> columns_of(std::string const& finding,
                                                       std::vector<std::string> const& columns)
    {
        std::vector<std::optional<std::string>> values;
        for (auto const& column : columns)
            values.push_back(text("SELECT CAST(" + column + " AS TEXT) FROM finding WHERE id = ?1", finding));
        return values;
    }

    bool in_transaction()
    {
        return with_db([](Database& db) { return db.in_transaction(); });
    }

    // Runs a write of one finding's triage (`write(finding id)`) where it changes no finding: its update
    // fails, or the finding is unknown. The write must answer the update's error (null for an unknown
    // finding), leave no history row, leave no transaction open, and leave finding "f" (made with
    // `stored`) as it was in `columns`.
    template <class Write>
    void expect_no_trace_when_no_finding_changes(std::vector<SqlColumn> const& stored,
                                                 std::vector<std::string> const& columns, Write&& write)
    {
        struct Case {
            char const* name;
            char const* setup;
            char const* finding;
            std::optional<std::string> error; // nullopt: answers null
        };
        std::vector<Case> const cases{
            {"the update fails",
             "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON finding BEGIN SELECT RAISE(ABORT, 'boom'); END;",
             "f", "boom"},
            {"an unknown finding", "", "no-such-finding", std::nullopt},
            // Without the foreign-key check the history insert itself succeeds; only the transaction keeps
            // it from outliving the update that matched nothing.
            {"an unknown finding, foreign keys off", "PRAGMA foreign_keys = OFF;", "no-such-finding",
             std::nullopt},
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            exec("DELETE FROM triage_history; DELETE FROM finding; DROP TRIGGER IF EXISTS refuse; "
                 "PRAGMA foreign_keys = ON;");
            add_finding("f", stored);
            auto const before = columns_of("f", columns);
            exec(c.setup);

            Result<void> const outcome = write(std::string(c.finding));

            EXPECT_EQ(outcome.ok() ? std::nullopt : std::optional<std::string>(outcome.error().message),
                      c.error);
            EXPECT_EQ(history_rows(), 0);
            EXPECT_FALSE(in_transaction());
            EXPECT_EQ(columns_of("f", columns), before);
        }
        exec("DROP TRIGGER IF EXISTS refuse; PRAGMA foreign_keys = ON;");
    }
};

} // namespace orvanta::testing

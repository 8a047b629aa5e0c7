// A vault whose file has one page overwritten, as a failing disk or a bad copy leaves it: every read
// that meets the page is the command's error, never a shorter answer.

#include "logging/logging_test_support.hpp"
#include "support/json_answers.hpp"
#include "support/unlocked_database.hpp"

#include "commands/dashboard/dashboard.hpp"
#include "commands/exports/csv_export.hpp"
#include "commands/findings/findings.hpp"
#include "commands/reports/report_data.hpp"
#include "commands/triage/triage.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

constexpr std::size_t finding_count = 2000;
constexpr std::int64_t page_size = 4096; // SQLCipher's

// What a command gave: its error, or how many findings its answer holds.
struct Outcome {
    std::string error;
    std::size_t findings = 0;
};

Outcome outcome_of(Result<std::size_t> const& result)
{
    return result ? Outcome{"", *result} : Outcome{result.error().message, 0};
}

Result<std::size_t> list_size(Result<JsonText> answer)
{
    return nlohmann::json::parse(TRY(std::move(answer)).text).size();
}

class DamagedVault : public testing_support::GlobalLogFixture {
protected:
    // A vault of one scan whose findings, each with a few hundred bytes of its own description, fill
    // some four hundred pages; those pages are the ones added by the insert.
    void SetUp() override
    {
        GlobalLogFixture::SetUp();
        auto state = state_over(vault());
        unwrap(unlock_database(*state, copy_key(key_)));
        auto db = unwrap(state->db.lock());
        for (auto const& row : {client_row("client-1"), engagement_row("engagement-1", "client-1"),
                                scan_row("scan-1", "engagement-1")})
            unwrap(row.insert_into(*db));
        unwrap(db->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
        first_finding_page_ = count_of(*db, "PRAGMA page_count") + 1;
        unwrap(orvanta::execute(
            *db,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
            "INSERT INTO finding (id, scan_id, plugin_id, plugin_name, original_description, "
            "original_severity, created_at, updated_at) "
            "SELECT printf('f-%05d', i), 'scan-1', printf('%d', 10000 + i), printf('Plugin %d', i), "
            "hex(randomblob(300)), i % 5, ?2, ?2 FROM n",
            params(static_cast<std::int64_t>(finding_count), test_row_time)));
        // Everything into the file itself, which the copies are made of.
        unwrap(db->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
        last_finding_page_ = count_of(*db, "PRAGMA page_count");
    }

    std::filesystem::path vault() const { return folder_ / "orvanta.db"; }

    // Pages spread over the middle of the findings' pages.
    std::vector<std::int64_t> candidate_pages() const
    {
        std::vector<std::int64_t> pages;
        for (int part = 1; part < 8; ++part)
            pages.push_back(first_finding_page_ + (last_finding_page_ - first_finding_page_) * part / 8);
        return pages;
    }

    // The state over a copy of the vault with the page overwritten (none for 0), unlocked with its key.
    std::unique_ptr<AppState> unlocked_copy(std::int64_t page)
    {
        auto const copy = folder_ / ("copy-" + std::to_string(page) + ".db");
        std::filesystem::copy_file(vault(), copy);
        if (page > 0) {
            std::string junk(static_cast<std::size_t>(page_size), '\0');
            std::generate(junk.begin(), junk.end(), [&] { return static_cast<char>(random_()); });
            std::fstream out(copy, std::ios::in | std::ios::out | std::ios::binary);
            out.seekp((page - 1) * page_size);
            out.write(junk.data(), page_size);
        }
        auto state = state_over(copy);
        unwrap(unlock_database(*state, copy_key(key_)));
        return state;
    }

    TempDir folder_;
    SecretBytes key_ = random_key();
    std::mt19937 random_{57};
    std::int64_t first_finding_page_ = 0;
    std::int64_t last_finding_page_ = 0;
};

TEST_F(DamagedVault, AReadThatMeetsTheDamagedPageIsTheErrorNeverAShorterAnswer)
{
    auto const csv = folder_ / "triage.csv";
    struct Case {
        char const* name;
        std::function<Result<std::size_t>(AppState&)> run;
    } const cases[] = {
        {"findings list", [](AppState& state) { return list_size(get_findings(state, {"scan-1"})); }},
        {"report data",
         [](AppState& state) -> Result<std::size_t> {
             auto const report = nlohmann::json::parse(TRY(get_report_data(state, {"scan-1"})).text);
             return report["findings"].size();
         }},
        // The triage page writes its list as it holds it: a header and a line for each finding.
        {"triage CSV export",
         [&csv](AppState& state) -> Result<std::size_t> {
             auto const rows = nlohmann::json::parse(TRY(get_triage_findings(state, {"scan-1"})).text);
             std::string contents = "Id,Status";
             for (auto const& row : rows)
                 contents += "\r\n" + row["id"].get<std::string>() + ",open";
             TRY(write_csv_export({csv.string(), contents}));
             std::ifstream in(csv, std::ios::binary);
             std::string const written((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
             return static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n'));
         }},
        // Reads each finding before it writes it, in one transaction.
        {"bulk triage save",
         [](AppState& state) -> Result<std::size_t> {
             BulkSaveFindingTriageArgs args;
             for (std::size_t i = 1; i <= finding_count; ++i) {
                 char id[16];
                 std::snprintf(id, sizeof id, "f-%05zu", i);
                 args.finding_ids.emplace_back(id);
             }
             args.triage_status = "in_progress";
             TRY(bulk_save_finding_triage(state, args));
             return args.finding_ids.size();
         }},
        {"engagement summary",
         [](AppState& state) -> Result<std::size_t> {
             auto const summary =
                 nlohmann::json::parse(TRY(get_engagement_summary(state, {"engagement-1"})).text);
             return summary["totalFindings"].get<std::size_t>();
         }},
    };

    {
        auto const intact = unlocked_copy(0);
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const outcome = outcome_of(c.run(*intact));
            EXPECT_EQ(outcome.error, "");
            EXPECT_EQ(outcome.findings, finding_count);
        }
    }
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A page of an index that the command does not read leaves its answer whole; most of these
        // pages hold the findings themselves.
        std::size_t refused = 0;
        for (auto const page : candidate_pages()) {
            SCOPED_TRACE("page " + std::to_string(page));
            auto const damaged = unlocked_copy(page);
            std::filesystem::remove(csv);
            auto const outcome = outcome_of(c.run(*damaged));
            if (outcome.error.empty()) {
                EXPECT_EQ(outcome.findings, finding_count);
            } else {
                EXPECT_EQ(outcome.error, damaged_database_text);
                EXPECT_FALSE(std::filesystem::exists(csv));
                ++refused;
            }
            std::filesystem::remove(folder_ / ("copy-" + std::to_string(page) + ".db"));
        }
        EXPECT_GT(refused, 0u);
    }

    // The log has SQLite's own words and code for each, and no value of a row.
    auto const lines = logged();
    auto const damaged = std::count_if(lines.begin(), lines.end(), [](std::string const& line) {
        return line.starts_with("ERROR orvanta_report_lib::db: SQLite found the database file damaged") &&
               line.find("database disk image is malformed") != std::string::npos &&
               line.find("extended result code 11") != std::string::npos;
    });
    EXPECT_GT(damaged, 0);
    for (auto const& line : lines)
        EXPECT_EQ(line.find("Plugin "), std::string::npos) << line;
}

} // namespace

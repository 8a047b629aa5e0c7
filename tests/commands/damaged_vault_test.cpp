// A vault whose file has one page overwritten, as a failing disk or a bad copy leaves it: every read
// that meets the page is the command's error, never a shorter answer.

#include "logging/logging_test_support.hpp"
#include "support/json_answers.hpp"
#include "support/unlocked_database.hpp"

#include "bridge/dispatcher.hpp"
#include "bridge/invocation.hpp"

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
#include <set>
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

// Overwrites one page of the file with random bytes, as a failing disk or a bad copy leaves it.
void overwrite_page(std::filesystem::path const& file, std::int64_t page, std::mt19937& random)
{
    std::string junk(static_cast<std::size_t>(page_size), '\0');
    std::generate(junk.begin(), junk.end(), [&] { return static_cast<char>(random()); });
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp((page - 1) * page_size);
    out.write(junk.data(), page_size);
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
        if (page > 0)
            overwrite_page(copy, page, random_);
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
        // The engagement summary counts from an index alone and may read none of the damaged pages.
        bool reads_the_rows = true;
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
         },
         false},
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
        if (c.reads_the_rows) {
            EXPECT_GT(refused, 0u);
        }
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

// ---- every page in turn ------------------------------------------------------------------------------

namespace orvanta_sweep {

using nlohmann::json;

struct Answer {
    bool ok = false;
    std::string text;
    bool operator==(Answer const&) const = default;
    friend void PrintTo(Answer const& answer, std::ostream* out)
    {
        *out << (answer.ok ? "ok " : "err ") << answer.text.substr(0, 200);
    }
};

class Recorder final : public Responder {
public:
    void resolve(std::string json_text) override { answer = {true, std::move(json_text)}; }
    void reject(std::string json_value_text) override { answer = {false, std::move(json_value_text)}; }
    Answer answer;
};

struct Call {
    std::string command;
    json args;
};

// A vault of some two hundred pages: two clients, three scans, findings of which a few carry plugin
// outputs that run over a dozen overflow pages, links, history, a library, stored reports and settings.
class DamagedPageSweep : public testing_support::GlobalLogFixture {
protected:
    void SetUp() override
    {
        GlobalLogFixture::SetUp();
        auto state = state_over(vault(), clock_);
        unwrap(unlock_database(*state, copy_key(key_)));
        auto db = unwrap(state->db.lock());
        std::vector<TestRow> rows{
            client_row("c1")
                .set("ticket_system_email", "tickets@acme.example")
                .set("notes", long_text(1, 6000)),
            client_row("c2"),
            contact_row("k1", "c1").set("email", "kim@acme.example"),
            contact_row("k2", "c1").set("email", "sam@acme.example"),
            engagement_row("e1", "c1"),
            engagement_row("e2", "c2"),
            scan_row("s1", "e1").set("created_at", "2025-01-01T00:00:00+00:00").set("host_count", 3),
            scan_row("s2", "e1").set("created_at", "2025-02-01T00:00:00+00:00").set("host_count", 3),
            scan_row("s3", "e2").set("host_count", 1),
        };
        for (int h = 1; h <= 7; ++h) {
            std::string const scan = h <= 3 ? "s1" : h <= 6 ? "s2" : "s3";
            rows.push_back(host_row("h" + std::to_string(h), scan)
                               .set("ip_address", "10.0.0." + std::to_string(h))
                               .set("operating_system", "Linux"));
        }
        int const per_scan[] = {16, 12, 6};
        char const* const scans[] = {"s1", "s2", "s3"};
        int const first_host[] = {1, 4, 7};
        int const host_count[] = {3, 3, 1};
        int n = 0;
        for (int s = 0; s < 3; ++s) {
            for (int i = 0; i < per_scan[s]; ++i) {
                ++n;
                std::string const id = finding_id(n);
                // Every fourth output runs over a dozen pages, the rest over one or none.
                std::size_t const output = n % 4 == 1 ? 50000 : n % 4 == 2 ? 5000 : 300;
                finding_ids_.push_back(id);
                if (s == 0)
                    first_scan_findings_.push_back(id);
                rows.push_back(finding_row(id, scans[s])
                                   .set("plugin_id", std::to_string(10000 + (n % 20)))
                                   .set("plugin_name", "Plugin " + std::to_string(n))
                                   .set("original_severity", n % 5)
                                   .set("original_description", long_text(n, 700))
                                   .set("original_solution", long_text(n + 1, 200))
                                   .set("plugin_output", long_text(n + 2, output))
                                   .set("cvss_score", 1.0 + (n % 9))
                                   .set("triage_status", n % 6 == 0 ? "send_email" : "open")
                                   .set("assignee_id", n % 6 == 0 ? "k1" : std::optional<std::string>()));
                for (int l = 0; l < host_count[s]; ++l)
                    rows.push_back(finding_host_row("l" + std::to_string(n) + "-" + std::to_string(l), id,
                                                    "h" + std::to_string(first_host[s] + l))
                                       .set("port", std::to_string(443 + l))
                                       .set("protocol", "tcp"));
                if (n % 3 == 0)
                    rows.push_back(triage_history_row("t" + std::to_string(n), id)
                                       .set("old_value", "open")
                                       .set("new_value", "in_progress")
                                       .set("changed_at", "2025-02-01 10:00:00"));
            }
        }
        for (int i = 1; i <= 6; ++i)
            rows.push_back(TestRow("finding_library", {{"id", "lib" + std::to_string(i)},
                                                       {"title", "Library entry " + std::to_string(i)},
                                                       {"severity", i % 5},
                                                       {"category", i % 2 == 0 ? "Web" : "Network"},
                                                       {"description", long_text(100 + i, 3000)},
                                                       {"created_at", test_row_time},
                                                       {"updated_at", test_row_time}}));
        rows.push_back(report_history_row("r1"));
        rows.push_back(
            TestRow("settings", {{"key", "firmName"}, {"value", "Firm"}, {"updated_at", test_row_time}}));
        for (auto const& row : rows)
            unwrap(row.insert_into(*db));
        unwrap(orvanta::execute(*db, "UPDATE scan SET executive_summary = ?1 WHERE id = 's1'",
                                params(long_text(7, 9000))));
        // Everything into the file itself, which the copies are made of.
        unwrap(db->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
        page_count_ = count_of(*db, "PRAGMA page_count");
    }

    static std::string finding_id(int n)
    {
        char id[16];
        std::snprintf(id, sizeof id, "f-%03d", n);
        return id;
    }

    // Text that differs from one seed to the next, so no two pages hold the same.
    static std::string long_text(int seed, std::size_t size)
    {
        std::mt19937 words(static_cast<unsigned>(seed));
        std::string text;
        while (text.size() < size)
            text += "word" + std::to_string(words() % 1000) + (words() % 12 == 0 ? ".\n" : " ");
        text.resize(size);
        return text;
    }

    std::filesystem::path vault() const { return folder_ / "orvanta.db"; }

    // Every read the page offers over this data, then a few writes.
    std::vector<Call> calls() const
    {
        std::vector<Call> reads{
            {"get_settings", json::object()},
            {"get_debug_mode", json::object()},
            {"get_clients", json::object()},
            {"get_client_contacts", {{"clientId", "c1"}}},
            {"get_severity_levels", json::object()},
            {"get_classification_markings", json::object()},
            {"get_engagements", {{"clientId", "c1"}}},
            {"get_engagements", {{"clientId", "c2"}}},
            {"get_scans", {{"engagementId", "e1"}}},
            {"get_scans", {{"engagementId", "e2"}}},
            {"get_scan_comparison", {{"engagementId", "e1"}}},
            {"get_library_findings", json::object()},
            {"get_library_findings", {{"search", "word1"}}},
            {"get_library_finding", {{"id", "lib3"}}},
            {"get_library_categories", json::object()},
            {"get_email_queue", json::object()},
            {"get_report_templates", json::object()},
            {"get_report_history", json::object()},
            {"get_report_history_stats", json::object()},
            {"get_dashboard_stats", json::object()},
            {"get_engagement_summary", {{"engagementId", "e1"}}},
            {"get_engagement_summary", {{"engagementId", "e2"}}},
            {"get_engagement_report_data", {{"engagementId", "e1"}}},
        };
        for (char const* scan : {"s1", "s2", "s3"}) {
            reads.push_back({"get_findings", {{"scanId", scan}}});
            reads.push_back({"get_triage_findings", {{"scanId", scan}}});
            reads.push_back({"get_report_data", {{"scanId", scan}}});
            reads.push_back({"validate_report_data", {{"scanId", scan}}});
            reads.push_back({"get_executive_summary", {{"scanId", scan}}});
        }
        for (auto const& id : finding_ids_) {
            reads.push_back({"get_finding", {{"findingId", id}}});
            reads.push_back({"get_triage_history", {{"findingId", id}}});
        }
        std::vector<Call> const writes{
            {"update_finding", {{"findingId", finding_ids_[0]}, {"consultantTitle", "Reviewed title"}}},
            {"save_finding_triage",
             {{"findingId", finding_ids_[4]}, {"triageStatus", "in_progress"}, {"triageNotes", "checked"}}},
            {"bulk_save_finding_triage", {{"findingIds", first_scan_findings_}, {"triagePriority", "high"}}},
            {"update_client", {{"id", "c1"}, {"name", "Acme Renamed"}}},
            {"save_executive_summary", {{"scanId", "s2"}, {"summary", long_text(9, 6000)}}},
            {"delete_scan", {{"scanId", "s3"}}},
        };
        reads.insert(reads.end(), writes.begin(), writes.end());
        return reads;
    }

    // The state over a copy of the vault with the page overwritten (none for 0), and the unlock's error.
    std::pair<std::unique_ptr<AppState>, std::string> unlocked_copy(std::int64_t page)
    {
        auto const copy = folder_ / "copy.db";
        for (char const* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(copy.string() + suffix);
        std::filesystem::copy_file(vault(), copy);
        if (page > 0)
            overwrite_page(copy, page, random_);
        auto state = state_over(copy, clock_);
        auto const unlocked = error_text(unlock_database(*state, copy_key(key_)));
        return {std::move(state), unlocked};
    }

    static Answer call(AppState& state, Call const& c)
    {
        StateRegistry states;
        states.manage(std::shared_ptr<AppState>(std::shared_ptr<void>(), &state));
        auto const* entry = find_command(c.command);
        if (entry == nullptr)
            return {false, "no command " + c.command};
        auto recorder = std::make_shared<Recorder>();
        Invocation invocation;
        invocation.command = c.command;
        invocation.payload = c.args;
        invocation.reply = std::make_shared<Reply>(recorder);
        invocation.states = &states;
        entry->run(entry->name, invocation);
        return recorder->answer;
    }

    TempDir folder_;
    TestClock clock_;
    SecretBytes key_ = random_key();
    std::mt19937 random_{60};
    std::vector<std::string> finding_ids_;
    std::vector<std::string> first_scan_findings_;
    std::int64_t page_count_ = 0;
};

// Each page from the second on is overwritten in turn in a copy of the vault. The unlock either opens
// the copy or says that the file is damaged, never that the key is wrong (the bootstrap file has proved
// it); every command then answers as over the sound vault, or with the damaged text, and the log says
// so once for each such answer.
TEST_F(DamagedPageSweep, EveryCommandAnswersAsOverTheSoundVaultOrSaysTheFileIsDamaged)
{
    ASSERT_GT(page_count_, 150);
    auto const plan = calls();
    std::vector<Answer> sound;
    {
        auto [intact, unlock_error] = unlocked_copy(0);
        ASSERT_EQ(unlock_error, "(no error)");
        for (auto const& c : plan) {
            sound.push_back(call(*intact, c));
            EXPECT_TRUE(sound.back().ok) << c.command << " " << c.args.dump() << ": " << sound.back().text;
        }
    }
    auto const damaged_answer = json(damaged_database_text).dump();
    auto const damage_lines = [&] {
        auto const lines = logged();
        return std::count_if(lines.begin(), lines.end(), [](std::string const& line) {
            return line.starts_with("ERROR orvanta_report_lib::db:") &&
                   line.find("damaged") != std::string::npos;
        });
    };

    std::size_t compared = 0, met = 0, unlocks_refused = 0;
    std::set<std::int64_t> pages_met;
    for (std::int64_t page = 2; page <= page_count_; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        auto const logged_before = damage_lines();
        auto [state, unlock_error] = unlocked_copy(page);
        if (unlock_error != "(no error)") {
            EXPECT_EQ(unlock_error, damaged_unlock_text);
            EXPECT_EQ(damage_lines(), logged_before + 1);
            ++unlocks_refused;
            pages_met.insert(page);
            continue;
        }
        std::size_t met_here = 0;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            auto const answer = call(*state, plan[i]);
            ++compared;
            if (answer == sound[i])
                continue;
            EXPECT_EQ(answer, (Answer{false, damaged_answer}))
                << plan[i].command << " " << plan[i].args.dump()
                << "\nsound: " << sound[i].text.substr(0, 300) << "\ngave: " << answer.text.substr(0, 300);
            ++met_here;
        }
        met += met_here;
        if (met_here > 0)
            pages_met.insert(page);
        EXPECT_EQ(damage_lines(), logged_before + static_cast<std::ptrdiff_t>(met_here));
    }
    std::printf("[ sweep    ] %lld pages overwritten in turn, %zu answers compared, %zu met the damage "
                "(on %zu pages), %zu unlocks refused\n",
                static_cast<long long>(page_count_ - 1), compared, met, pages_met.size(), unlocks_refused);
    // Nearly every page holds something a command reads.
    EXPECT_GT(pages_met.size(), static_cast<std::size_t>(page_count_) * 3 / 4);

    // The log has no value of a row.
    for (auto const& line : logged())
        EXPECT_EQ(line.find("word"), std::string::npos) << line;
}

} // namespace orvanta_sweep

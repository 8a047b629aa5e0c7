// The commands that follow a scan's host links do work in proportion to that scan, never to the links of
// every other scan in the database, and the screens' reads in proportion to what they show. Counted in
// SQLite's virtual-machine steps rather than in time: a scan elsewhere with a hundred times the links
// must not change the count.

#include "commands/scans/scans.hpp"
#include "commands/clients/clients.hpp"
#include "commands/dashboard/dashboard.hpp"
#include "commands/email/email_queue.hpp"
#include "commands/findings/findings.hpp"
#include "commands/reports/report_validation.hpp"
#include "support/findings_fixture.hpp"
#include "commands/scans/nessus_import.hpp"
#include "commands/reports/report_data.hpp"
#include "commands/reports/engagement_report_data.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// An export named `prefix` of `hosts` hosts, each reported by every one of `findings` plugins on `ports`
// ports.
struct ScanFile {
    std::string prefix;
    std::string text;
};

ScanFile scan_of(std::string const& prefix, int hosts, int findings, int ports)
{
    std::string text = "<NessusClientData_v2><Report name=\"" + prefix + "\">";
    for (int h = 0; h < hosts; ++h) {
        text += "<ReportHost name=\"" + prefix + "-host-" + std::to_string(h) + "\">";
        for (int f = 0; f < findings; ++f) {
            for (int p = 0; p < ports; ++p)
                text += "<ReportItem port=\"" + std::to_string(p) +
                        "\" protocol=\"tcp\" svc_name=\"\" severity=\"" + std::to_string(f % 5) +
                        "\" pluginID=\"" + std::to_string(1000 + f) + "\" pluginName=\"Plugin " +
                        std::to_string(f) + "\"/>";
        }
        text += "</ReportHost>";
    }
    return {prefix, text + "</Report></NessusClientData_v2>"};
}

// Sums the virtual-machine steps of every statement the connection finishes while it lives.
class StepCounter {
public:
    explicit StepCounter(Database& db) : db_(db)
    {
        sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_PROFILE, &StepCounter::on_profile, this);
    }
    ~StepCounter() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
    StepCounter(StepCounter const&) = delete;
    StepCounter& operator=(StepCounter const&) = delete;

    std::int64_t steps() const { return steps_; }

private:
    static int on_profile(unsigned, void* context, void* statement, void*)
    {
        static_cast<StepCounter*>(context)->steps_ +=
            sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    }

    Database& db_;
    std::int64_t steps_ = 0;
};

class ScanLinks : public VaultFixture {
protected:
    void SetUp() override
    {
        VaultFixture::SetUp();
        exec("INSERT INTO engagement (id, client_id, name, is_deleted, created_at, updated_at) "
             "VALUES ('engagement-2', 'client-1', 'Elsewhere', 0, '2025-01-01T00:00:00+00:00', "
             "'2025-01-01T00:00:00+00:00');");
    }

    std::string store(ScanFile const& scan, std::string const& engagement)
    {
        auto const path = write_file(scan.prefix + ".nessus", scan.text);
        return unwrap(
            import_nessus_scan(state(), ImportNessusScanArgs{engagement, path.string(), std::nullopt}));
    }

    // The command takes the connection's lock itself; the counter stays installed on it meanwhile.
    template <class F>
    std::int64_t steps_of(F&& command)
    {
        auto counter = with_db([](Database& db) { return std::make_unique<StepCounter>(db); });
        command();
        std::int64_t const steps = counter->steps();
        with_db([&](Database&) { counter.reset(); });
        return steps;
    }
};

} // namespace

TEST_F(ScanLinks, FindingComparisonAndDeleteDoNotReadOtherScansLinks)
{
    struct Steps {
        std::int64_t finding = 0;
        std::int64_t comparison = 0;
        std::int64_t deletion = 0;
    };
    // The engagement holds an older scan and a newer one of the same shape; the newer is read, compared
    // and deleted while a scan of another engagement holds `elsewhere` links.
    std::string const older = store(scan_of("older", 20, 5, 1), "engagement-1");
    exec("UPDATE scan SET created_at = '2024-01-01T00:00:00+00:00' WHERE id = '" + older + "'");
    auto const measure = [&](std::string const& label) {
        std::string const newer = store(scan_of(label, 20, 5, 1), "engagement-1");
        auto const finding =
            text("SELECT id FROM finding WHERE scan_id = '" + newer + "' ORDER BY plugin_id LIMIT 1")
                .value_or("");
        Steps steps;
        steps.finding = steps_of([&] { unwrap(get_finding(state(), SingleFindingArgs{finding})); });
        steps.comparison =
            steps_of([&] { unwrap(get_scan_comparison(state(), ScanComparisonArgs{"engagement-1"})); });
        steps.deletion = steps_of([&] { unwrap(delete_scan(state(), ScanIdArgs{newer})); });
        return steps;
    };

    store(scan_of("few", 2, 2, 1), "engagement-2");
    Steps const beside_few = measure("first");
    store(scan_of("many", 10, 10, 100), "engagement-2"); // 10,000 links more
    Steps const beside_many = measure("second");

    EXPECT_EQ(count("SELECT count(*) FROM finding_host"), 100 + 4 + 10'000);
    // Some steps more for the twenty more rows of host and finding that are read past, none for the links.
    EXPECT_LT(beside_many.finding, beside_few.finding + 1000);
    EXPECT_LT(beside_many.comparison, beside_few.comparison + 1000);
    EXPECT_LT(beside_many.deletion, beside_few.deletion + 1000);
}

// The report data of one scan reads that scan's findings and hosts, not every scan's.
TEST_F(ScanLinks, ReportDataOfOneScanDoesNotReadOtherScansRows)
{
    std::string const scan = store(scan_of("report", 10, 8, 2), "engagement-1");
    auto const steps = [&] {
        return std::pair{
            steps_of([&] { unwrap(get_report_data(state(), ReportDataArgs{scan})); }), steps_of([&] {
                unwrap(get_engagement_report_data(
                    state(), EngagementReportDataArgs{"engagement-1", std::vector<std::string>{scan}}));
            })};
    };

    store(scan_of("few", 2, 2, 1), "engagement-2");
    auto const beside_few = steps();
    store(scan_of("many", 60, 100, 1), "engagement-2"); // 100 findings and 60 hosts more
    auto const beside_many = steps();

    EXPECT_LT(beside_many.first, beside_few.first + 100);
    EXPECT_LT(beside_many.second, beside_few.second + 100);
}

// The screens' first reads and the client delete cost what the screen shows: the dashboard's counts
// come from the tally the writes keep, the engagement page reads its own scans' index entries, the
// e-mail queue the findings in it, the validation its scan's rows and the delete its client's.
TEST_F(ScanLinks, TheScreensReadsDoNotGrowWithTheRowsOfOtherClients)
{
    std::string const scan = store(scan_of("shown", 6, 8, 2), "engagement-1");
    exec("UPDATE finding SET triage_status = 'send_email' WHERE plugin_id IN ('1000', '1001')");
    // Two clients alike, for a delete beside few rows and one beside many.
    for (char const* client : {"gone-1", "gone-2"}) {
        insert(client_row(client));
        insert(engagement_row(std::string(client) + "-e", client));
        store(scan_of(client, 3, 4, 1), std::string(client) + "-e");
    }
    auto const steps = [&](char const* client_to_delete) {
        return std::vector<std::int64_t>{
            steps_of([&] { unwrap(get_dashboard_stats(state())); }),
            steps_of([&] { unwrap(get_engagement_summary(state(), {"engagement-1"})); }),
            steps_of([&] { unwrap(get_email_queue(state())); }),
            steps_of([&] {
                unwrap(validate_report_data(state(), {scan, std::nullopt, std::nullopt}));
            }),
            steps_of([&] { unwrap(delete_client(state(), {client_to_delete})); }),
        };
    };

    insert(client_row("client-2"));
    insert(engagement_row("engagement-3", "client-2"));
    store(scan_of("few", 2, 2, 1), "engagement-3");
    auto const beside_few = steps("gone-1");
    store(scan_of("many", 60, 100, 1), "engagement-3"); // 100 findings and 60 hosts more
    // Findings of the kinds the dashboard already counts (its tally holds a row per kind, not per finding).
    exec("UPDATE finding SET is_reviewed = 1 WHERE scan_id IN "
         "(SELECT id FROM scan WHERE engagement_id = 'engagement-3')");
    auto const beside_many = steps("gone-2");

    char const* const names[] = {"dashboard", "engagement summary", "e-mail queue", "validation",
                                 "client delete"};
    for (std::size_t i = 0; i < beside_few.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_LT(beside_many[i], beside_few[i] + 100);
    }
}

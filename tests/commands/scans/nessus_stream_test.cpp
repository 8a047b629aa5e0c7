// The import writes a scan's hosts and links while another thread still parses the file (scan_store.hpp):
// rows go in host by host, findings after their links, in a rollback journal. These tests hold it to the
// finding-by-finding write after the parse: the rows that write gives, the answers those rows would give, a
// parse or read failure anywhere in the file answered with its own text and nothing stored, and a file that
// is back in WAL mode (and whole again after an import cut off half-way).

#include "commands/findings/findings.hpp"
#include "commands/reports/engagement_report_data.hpp"
#include "commands/reports/report_data.hpp"
#include "commands/reports/report_validation.hpp"
#include "commands/scans/nessus_import.hpp"
#include "commands/scans/scan_store.hpp"
#include "commands/scans/scans.hpp"
#include "commands/triage/triage.hpp"
#include "db/bulk_write.hpp"
#include "nessus/nessus_counts.hpp"
#include "nessus/nessus_file.hpp"
#include "nessus/nessus_parser.hpp"
#include "support/findings_fixture.hpp"
#include "support/shared_testdata.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

constexpr char const* export_end = "</Report></NessusClientData_v2>\n";

// `hosts` hosts of `items` items each over `plugins` plugin ids (severity: the id modulo 5). Host h is
// named "host-<h % names>", so with fewer names than hosts the same name comes back far down the file,
// several of the import's pieces later; every third host gives its address as a property. The text
// ends with `tail`.
std::string generated_export(int hosts, int items, int plugins, int names,
                             std::string const& tail = export_end)
{
    std::uint64_t seed = 0x2545F4914F6CDD1DULL;
    auto const next = [&](std::uint64_t bound) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed % bound;
    };
    std::string text = "<?xml version=\"1.0\"?>\n<NessusClientData_v2><Report name=\"Generated\">\n";
    for (int h = 0; h < hosts; ++h) {
        text += "<ReportHost name=\"host-" + std::to_string(h % names) + "\">";
        if (h % 3 == 0)
            text += "<HostProperties><tag name=\"host-ip\">10.1." + std::to_string(h / 256) + "." +
                    std::to_string(h % 256) + "</tag><tag name=\"operating-system\">Linux " +
                    std::to_string(h % 7) + "</tag></HostProperties>";
        for (int i = 0; i < items; ++i) {
            auto const plugin = 1000 + next(static_cast<std::uint64_t>(plugins));
            auto const id = std::to_string(plugin);
            text += "<ReportItem port=\"" + std::to_string(next(65536)) + "\" svc_name=\"" +
                    (i % 4 == 0 ? std::string() : "svc" + std::to_string(i % 5)) +
                    "\" protocol=\"tcp\" severity=\"" + std::to_string(plugin % 5) + "\" pluginID=\"" + id +
                    "\" pluginName=\"Plugin " + id + "\"><description>About " + id +
                    "</description><solution>Fix " + id + "</solution><plugin_output>seen on " +
                    std::to_string(h) + "</plugin_output><cve>CVE-" + id + "</cve></ReportItem>";
        }
        text += "</ReportHost>\n";
    }
    return text + tail;
}

std::string joined(std::vector<std::string> const& texts)
{
    std::string out;
    for (auto const& t : texts)
        out += (out.empty() ? "" : ", ") + t;
    return out;
}

// The value as SQLite's quote() writes a text.
std::string opt(std::optional<std::string> const& value)
{
    if (!value)
        return "NULL";
    std::string quoted = "'";
    for (char c : *value)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

class NessusStream : public VaultFixture {
protected:
    Result<std::string> import(std::filesystem::path const& path, UnlockedDatabase* into = nullptr)
    {
        AppState& target = into != nullptr ? into->state() : state();
        return import_nessus_scan(target,
                                  ImportNessusScanArgs{test_engagement_id, path.string(), std::nullopt});
    }

    std::int64_t rows_written()
    {
        return count("SELECT (SELECT count(*) FROM scan) + (SELECT count(*) FROM host) + "
                     "(SELECT count(*) FROM finding) + (SELECT count(*) FROM finding_host)");
    }

    std::vector<std::string> texts(std::string const& sql, std::string const& value)
    {
        return with_db([&](Database& db) {
            return unwrap(query_list(db, sql, params(value), [](Statement& s) { return s.text(0); }));
        });
    }

    // The stored scan, row by row, against the rows a finding-by-finding write gives for this parse: the
    // hosts in file order, the findings in the parsed order, each finding's links in its entry order and on
    // the last host of the entry's name. Ids are compared by the position of their row.
    void expect_rows_of_the_parse(std::string const& scan_id, ParsedNessusScan const& parsed)
    {
        EXPECT_EQ(text("SELECT host_count || '/' || finding_count FROM scan WHERE id = ?1", scan_id),
                  std::to_string(parsed.hosts.size()) + "/" + std::to_string(parsed.findings.size()));
        auto const host_ids = texts("SELECT id FROM host WHERE scan_id = ?1 ORDER BY rowid", scan_id);
        ASSERT_EQ(host_ids.size(), parsed.hosts.size());
        std::unordered_map<std::string, std::size_t> position;
        std::unordered_map<std::string, std::size_t> last_of_name;
        std::vector<std::string> expected_hosts;
        for (std::size_t i = 0; i < parsed.hosts.size(); ++i) {
            auto const& h = parsed.hosts[i];
            position[host_ids[i]] = i;
            last_of_name[h.report_name] = i;
            expected_hosts.push_back(opt(h.ip_address) + "|" + opt(h.hostname) + "|" + opt(h.fqdn) + "|" +
                                     opt(h.operating_system) + "|" + opt(h.mac_address) + "|" +
                                     opt(h.netbios_name));
        }
        EXPECT_EQ(texts("SELECT quote(ip_address) || '|' || quote(hostname) || '|' || quote(fqdn) || '|' || "
                        "quote(operating_system) || '|' || quote(mac_address) || '|' || quote(netbios_name) "
                        "FROM host WHERE scan_id = ?1 ORDER BY rowid",
                        scan_id),
                  expected_hosts);

        auto const finding_ids = texts("SELECT id FROM finding WHERE scan_id = ?1 ORDER BY rowid", scan_id);
        ASSERT_EQ(finding_ids.size(), parsed.findings.size());
        for (std::size_t f = 0; f < parsed.findings.size(); ++f) {
            auto const& finding = parsed.findings[f];
            SCOPED_TRACE("finding " + finding.plugin_id);
            EXPECT_EQ(text("SELECT plugin_id || '|' || original_severity || '|' || original_title || '|' || "
                           "original_description || '|' || coalesce(cve_references, '-') FROM finding "
                           "WHERE id = ?1",
                           finding_ids[f]),
                      finding.plugin_id + "|" + std::to_string(finding.severity) + "|" + finding.plugin_name +
                          "|" + finding.description + "|" +
                          (finding.cve_references.empty() ? "-" : joined(finding.cve_references)));
            std::vector<std::string> expected;
            for (auto const& entry : finding.affected_hosts) {
                auto const host = last_of_name.find(entry.host);
                if (host != last_of_name.end())
                    expected.push_back(std::to_string(host->second) + "|" + entry.port + "|" +
                                       entry.protocol + "|" + entry.service);
            }
            std::vector<std::string> stored;
            for (auto const& row :
                 texts("SELECT host_id || '|' || port || '|' || protocol || '|' || "
                       "service_name FROM finding_host WHERE finding_id = ?1 ORDER BY rowid",
                       finding_ids[f])) {
                auto const bar = row.find('|');
                stored.push_back(std::to_string(position.at(row.substr(0, bar))) + row.substr(bar));
            }
            EXPECT_EQ(stored, expected);
        }
        EXPECT_EQ(count("SELECT count(*) FROM finding_host fh JOIN finding f ON f.id = fh.finding_id "
                        "WHERE f.scan_id = ?1",
                        scan_id),
                  count("SELECT count(*) FROM finding_host fh JOIN host h ON h.id = fh.host_id "
                        "WHERE h.scan_id = ?1",
                        scan_id));
    }

    void expect_sound_file()
    {
        EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(count("PRAGMA foreign_keys"), 1) << "the import switches them off for its transaction only";
        EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(count("SELECT count(*) FROM pragma_foreign_key_check"), 0);
        EXPECT_FALSE(with_db([](Database& db) { return db.in_transaction(); }));
    }
};

// Copies one scan's rows from `from` into `to` in the finding-by-finding order: the scan, its hosts,
// then each finding followed by its links, every value as stored (same ids, same times).
void copy_finding_by_finding(UnlockedDatabase& from, UnlockedDatabase& to, std::string const& scan_id)
{
    auto const copy_rows = [&](std::string const& table, std::string const& clauses,
                               std::string const& value) {
        auto const inserts = from.with_db([&](Database& db) {
            auto const columns = unwrap(query_list(db, "SELECT name FROM pragma_table_info(?1)",
                                                   params(table), [](Statement& s) { return s.text(0); }));
            std::string names;
            std::string values;
            for (auto const& column : columns) {
                names += (names.empty() ? "" : ", ") + column;
                values += (values.empty() ? "" : " || ', ' || ") + ("quote(" + column + ")");
            }
            return unwrap(query_list(db,
                                     "SELECT 'INSERT INTO " + table + " (" + names + ") VALUES (' || " +
                                         values + " || ')' FROM " + table + " " + clauses,
                                     params(value), [](Statement& s) { return s.text(0); }));
        });
        for (auto const& sql : inserts)
            to.exec(sql);
    };
    to.exec("BEGIN");
    copy_rows("scan", "WHERE id = ?1", scan_id);
    copy_rows("host", "WHERE scan_id = ?1 ORDER BY rowid", scan_id);
    auto const findings = from.with_db([&](Database& db) {
        return unwrap(query_list(db, "SELECT id FROM finding WHERE scan_id = ?1 ORDER BY rowid",
                                 params(scan_id), [](Statement& s) { return s.text(0); }));
    });
    for (auto const& id : findings) {
        copy_rows("finding", "WHERE id = ?1", id);
        copy_rows("finding_host", "WHERE finding_id = ?1 ORDER BY rowid", id);
    }
    to.exec("COMMIT");
}

// What the page reads of the engagement's scans, each answer's text.
std::vector<std::string> answers_about(UnlockedDatabase& db, std::vector<std::string> const& scan_ids)
{
    AppState& state = db.state();
    std::vector<std::string> answers;
    auto const add = [&](Result<JsonText> answer) { answers.push_back(unwrap(std::move(answer)).text); };
    add(get_scan_comparison(state, ScanComparisonArgs{test_engagement_id}));
    add(get_engagement_report_data(state, EngagementReportDataArgs{test_engagement_id, scan_ids}));
    add(validate_report_data(state, ValidateReportDataArgs{std::nullopt, test_engagement_id, scan_ids}));
    for (auto const& scan_id : scan_ids) {
        add(get_findings(state, GetFindingsArgs{scan_id}));
        add(get_triage_findings(state, GetFindingsArgs{scan_id}));
        add(get_report_data(state, ReportDataArgs{scan_id}));
        add(get_engagement_report_data(
            state, EngagementReportDataArgs{test_engagement_id, std::vector<std::string>{scan_id}}));
        add(validate_report_data(state, ValidateReportDataArgs{scan_id, std::nullopt, std::nullopt}));
        auto const findings = db.with_db([&](Database& connection) {
            return unwrap(query_list(connection, "SELECT id FROM finding WHERE scan_id = ?1 ORDER BY id",
                                     params(scan_id), [](Statement& s) { return s.text(0); }));
        });
        for (auto const& id : findings)
            add(get_finding(state, SingleFindingArgs{id}));
    }
    return answers;
}

} // namespace

// A file of many pieces: hosts whose names come back thousands of links later, so that their links move
// to the later host after they were written.
TEST_F(NessusStream, StoresTheRowsOfAFindingByFindingWriteForAFileOfManyPieces)
{
    auto const text = generated_export(1500, 12, 150, 1100);
    auto const path = write_file("many.nessus", text);
    auto const parsed = unwrap(parse_nessus_xml(text));
    ASSERT_GT(parsed.hosts.size(), 1024u);
    auto const scan_id = unwrap(import(path));
    expect_rows_of_the_parse(scan_id, parsed);
    // The first host of a repeated name keeps no link.
    EXPECT_EQ(count("SELECT count(*) FROM host h WHERE scan_id = ?1 AND hostname = 'host-5' AND NOT EXISTS "
                    "(SELECT 1 FROM finding_host WHERE host_id = h.id)",
                    scan_id),
              1);
    expect_sound_file();
}

TEST_F(NessusStream, StoresTheRowsOfAFindingByFindingWriteForEveryRealExport)
{
    auto const files = real_nessus_exports();
    if (files.empty())
        return shared_testdata_missing();
    for (auto const& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto const scan_id = unwrap(import(file));
        expect_rows_of_the_parse(scan_id, unwrap(parse_nessus_xml(read_whole_file(file))));
    }
    expect_sound_file();
}

// The rows go in another order than finding by finding, so a link's rowid differs; every answer must not.
// Each file is imported twice (an engagement of two scans, for the comparison and the merged report).
TEST_F(NessusStream, AnswersAsTheSameRowsWrittenFindingByFindingWould)
{
    std::vector<std::filesystem::path> files = real_nessus_exports();
    files.push_back(write_file("many.nessus", generated_export(1300, 9, 120, 1000)));
    for (auto const& file : files) {
        SCOPED_TRACE(file.filename().string());
        UnlockedDatabase reference;
        reference.insert(client_row("client-1").set("name", "Client"));
        reference.insert(engagement_row(test_engagement_id, "client-1").set("name", "Engagement"));
        exec("DELETE FROM finding_host; DELETE FROM finding; DELETE FROM host; DELETE FROM scan;");
        std::vector<std::string> scans;
        for (int i = 0; i < 2; ++i) {
            clock().advance(std::chrono::seconds(5));
            scans.push_back(unwrap(import(file)));
            copy_finding_by_finding(*this, reference, scans.back());
        }
        auto const streamed = answers_about(*this, scans);
        auto const in_order = answers_about(reference, scans);
        ASSERT_EQ(streamed.size(), in_order.size());
        for (std::size_t i = 0; i < streamed.size(); ++i) {
            if (streamed[i] == in_order[i])
                continue;
            auto const at = static_cast<std::size_t>(
                std::mismatch(streamed[i].begin(), streamed[i].end(), in_order[i].begin(), in_order[i].end())
                    .first -
                streamed[i].begin());
            auto const from = at < 80 ? 0 : at - 80;
            ADD_FAILURE() << "answer " << i << " differs at byte " << at << ":\n  streamed: ..."
                          << streamed[i].substr(from, 200) << "\n  in order: ..."
                          << in_order[i].substr(from, 200);
        }
    }
}

TEST_F(NessusStream, AFailureLateInTheFileAnswersItsOwnTextAndStoresNothing)
{
    std::string const body = generated_export(1200, 10, 100, 1200, "");
    struct Case {
        char const* name;
        std::string text;
        std::string expected_prefix;
    };
    Case const cases[] = {
        {"a broken tag", body + "<ReportHost name=\"x\"><</ReportHost>" + export_end,
         "Failed to parse XML: not well-formed"},
        {"no end", body, "Failed to parse XML: "},
        {"an undefined entity", body + "<ReportHost name=\"&nope;\"/>" + export_end,
         "Failed to parse XML: undefined entity"},
        {"bytes that are not UTF-8", body + "<ReportHost name=\"\xff\"/>" + export_end,
         "Failed to read file: stream did not contain valid UTF-8"},
        // Read as before: the whole file is checked as UTF-8 after the parse has failed.
        {"a broken tag, then bytes that are not UTF-8", body + "<</x>\xff" + export_end,
         "Failed to read file: stream did not contain valid UTF-8"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const path = write_file("late.nessus", c.text);
        auto opened = NessusFile::open(path);
        auto const read_alone = error_text(opened.read_and_parse());
        EXPECT_EQ(read_alone.rfind(c.expected_prefix, 0), 0u) << read_alone;
        EXPECT_EQ(error_text(import(path)), read_alone);
        EXPECT_EQ(error_text(parse_nessus_file(ParseNessusFileArgs{path.string()})), read_alone);
        EXPECT_EQ(rows_written(), 0);
        expect_sound_file();
    }
    // The connection is free and whole afterwards.
    auto const fine = write_file("fine.nessus", body + export_end);
    unwrap(import(fine));
    EXPECT_GT(count("SELECT count(*) FROM finding_host"), 10'000);
}

// The database refuses a link thousands of rows into the file: the writing stops, the parse runs on, and
// the answer is the database's text, or the parse's own when the file is broken further down.
TEST_F(NessusStream, ARefusedRowMidFileRollsBackAndAParseErrorStillComesFirst)
{
    std::string const body = generated_export(1200, 10, 100, 1200, "");
    auto const fine = write_file("fine.nessus", body + export_end);
    auto const broken = write_file("broken.nessus", body + "<</ReportHost>" + export_end);
    exec("CREATE TEMP TABLE links_seen (n INTEGER NOT NULL); INSERT INTO links_seen VALUES (0);"
         "CREATE TEMP TRIGGER refuse_link BEFORE INSERT ON main.finding_host BEGIN "
         "UPDATE links_seen SET n = n + 1; "
         "SELECT RAISE(ABORT, 'injected fault') WHERE (SELECT n FROM links_seen) > 6000; END;");
    EXPECT_EQ(error_text(import(fine)), "injected fault");
    EXPECT_EQ(rows_written(), 0);
    exec("UPDATE links_seen SET n = 0");
    auto opened = NessusFile::open(broken);
    EXPECT_EQ(error_text(import(broken)), error_text(opened.read_and_parse()));
    EXPECT_EQ(rows_written(), 0);
    exec("DROP TRIGGER temp.refuse_link; DROP TABLE temp.links_seen;");
    expect_sound_file();
}

// The engagement is looked up before any row is written, so an unknown engagement is what the import answers
// even when a finding further on would break its CHECK constraint; with foreign keys back on, a later delete
// of a finding still takes its triage history.
TEST_F(NessusStream, AnUnknownEngagementFailsBeforeAnyOtherRow)
{
    auto const path =
        write_file("severity5.nessus", generated_export(300, 6, 40, 300, "") +
                                           "<ReportHost name=\"late\"><ReportItem pluginID=\"9\" "
                                           "severity=\"5\"/></ReportHost>" +
                                           export_end);
    EXPECT_EQ(error_text(import_nessus_scan(
                  state(), ImportNessusScanArgs{"no-such-engagement", path.string(), std::nullopt})),
              "FOREIGN KEY constraint failed");
    auto const check = error_text(import(path));
    EXPECT_NE(check.find("CHECK constraint failed"), std::string::npos) << check;
    EXPECT_EQ(rows_written(), 0);
    expect_sound_file();

    auto const scan_id = unwrap(import(write_file("fine.nessus", generated_export(30, 4, 20, 30))));
    auto const finding = texts("SELECT id FROM finding WHERE scan_id = ?1 LIMIT 1", scan_id).at(0);
    unwrap(save_finding_triage(state(), SaveFindingTriageArgs{finding, "open"}));
    exec("DELETE FROM finding_host WHERE finding_id = '" + finding + "'; DELETE FROM finding WHERE id = '" +
         finding + "';");
    EXPECT_EQ(count("SELECT count(*) FROM triage_history WHERE finding_id = ?1", finding), 0);
}

// The store checks the references of its rows itself while the keys are off: a link that names a finding
// the end of the import does not write, or a host that never came, fails the commit's check with SQLite's
// own text, and nothing stays.
TEST_F(NessusStream, ALinkToARowNeverWrittenFailsTheReferenceCheck)
{
    ParsedNessusScan scan;
    scan.scan_name = "by hand";
    scan.hosts.push_back(ParsedHost{.ip_address = "10.0.0.1", .report_name = "only"});
    scan.findings.push_back(ParsedFinding{.plugin_id = "1", .plugin_name = "One", .severity = 2});
    struct Case {
        char const* name;
        std::size_t host;
        std::size_t finding;
        char const* expected; // nullptr: the scan is stored
    };
    Case const cases[] = {
        {"both written", 0, 0, nullptr},
        {"finding never written", 0, 1, "FOREIGN KEY constraint failed"},
        {"host never written", 1, 0, "FOREIGN KEY constraint failed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const before = rows_written();
        auto const result = with_db([&](Database& db) -> Result<void> {
            auto store = TRY(ScanStore::begin(db, "2026-01-01T00:00:00Z", test_engagement_id));
            ScanRowBatch batch;
            batch.hosts = scan.hosts;
            batch.new_findings = 2;
            batch.links.push_back({c.host, c.finding, "22", "tcp", "ssh"});
            TRY(store.add(batch));
            TRY(store.finish(scan, {0}, test_engagement_id, scan.scan_name, "hand.nessus"));
            return store.commit();
        });
        if (c.expected == nullptr) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(rows_written(), before + 4);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.expected);
            EXPECT_EQ(rows_written(), before);
        }
        expect_sound_file();
    }
}

TEST_F(NessusStream, APoisonedLockAnswersAfterTheParse)
{
    auto const fine = write_file("fine.nessus", generated_export(20, 3, 10, 20));
    auto const broken = write_file("broken.nessus", "<r><Report name=\"a\"><</Report></r>");
    try {
        auto guard = unwrap(state().db.lock());
        throw std::runtime_error("fails while holding the lock");
    } catch (std::runtime_error const&) {
    }
    auto const parse_error = error_text(parse_nessus_file(ParseNessusFileArgs{broken.string()}));
    EXPECT_EQ(parse_error.rfind("Failed to parse XML: not well-formed", 0), 0u) << parse_error;
    EXPECT_EQ(error_text(import(broken)), parse_error);
    EXPECT_EQ(error_text(import(fine)), "poisoned lock: another task failed inside");
}

// An import that is cut off while its pages are already in the file (the page cache spilled them) leaves a
// hot rollback journal; the next unlock rolls it back and puts the file in WAL mode again.
TEST(NessusStreamJournal, AnImportCutOffHalfWayIsRolledBackAtTheNextUnlock)
{
    TempDir home;
    auto const key = random_key();
    auto const path = home / "orvanta.db";
    auto state = state_over(path);
    unwrap(unlock_database(*state, copy_key(key)));
    {
        auto db = unwrap(state->db.lock());
        unwrap(client_row("client-1").set("name", "Client").insert_into(*db));
        unwrap(engagement_row(test_engagement_id, "client-1").set("name", "Engagement").insert_into(*db));
    }
    auto const file = home / "scan.nessus";
    std::ofstream(file, std::ios::binary) << generated_export(200, 5, 40, 200);
    unwrap(import_nessus_scan(*state, ImportNessusScanArgs{test_engagement_id, file.string(), std::nullopt}));
    std::int64_t hosts_before = 0;
    TempDir crashed;
    {
        auto db = unwrap(state->db.lock());
        hosts_before = count_of(*db, "SELECT count(*) FROM host");
        RollbackJournalWrite journal(*db);
        ASSERT_TRUE(journal.switched());
        EXPECT_EQ(text_of(*db, "PRAGMA journal_mode"), "delete");
        unwrap(db->execute_batch("PRAGMA cache_size=20; BEGIN;"));
        for (int i = 0; i < 400; ++i)
            unwrap(execute(*db,
                           "INSERT INTO host (id, scan_id, hostname, created_at, updated_at) SELECT ?1, id, "
                           "printf('%.3000c', 'x'), created_at, updated_at FROM scan",
                           params("cut-off-" + std::to_string(i))));
        unwrap(db->execute_batch("UPDATE host SET fqdn = 'changed' WHERE id NOT LIKE 'cut-off-%'"));
        ASSERT_TRUE(std::filesystem::exists(home / "orvanta.db-journal"));
        // The files as a crash would leave them, the transaction still open.
        for (char const* name : {"orvanta.db", "orvanta.db-journal"})
            std::filesystem::copy_file(home / name, crashed / name);
        unwrap(db->execute_batch("ROLLBACK; PRAGMA cache_size=-65536;"));
    }

    auto reopened = state_over(crashed / "orvanta.db");
    unwrap(unlock_database(*reopened, copy_key(key)));
    auto db = unwrap(reopened->db.lock());
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM host"), hosts_before);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM host WHERE fqdn = 'changed'"), 0);
    EXPECT_EQ(text_of(*db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(text_of(*db, "PRAGMA integrity_check"), "ok");
    EXPECT_FALSE(std::filesystem::exists(crashed / "orvanta.db-journal"));
    // And the original file, whose import went on and was rolled back, is in WAL mode again.
    auto original = unwrap(state->db.lock());
    EXPECT_EQ(text_of(*original, "PRAGMA journal_mode"), "wal");
}

// Each large write gives the space of its log or journal back at once, while the connection stays open:
// after the import of a scan of a few MiB, a triage save and a bulk update of all its 3,000 findings and
// the scan's delete, the files beside the database hold a few pages at most.
TEST_F(NessusStream, TheLogGivesItsSpaceBackAfterEachLargeWrite)
{
    auto const log_size = [&] {
        std::uintmax_t total = 0;
        for (char const* name : {"orvanta.db-wal", "orvanta.db-journal"}) {
            std::error_code missing;
            auto const size = std::filesystem::file_size(folder() / name, missing);
            total += missing ? 0 : size;
        }
        return total;
    };
    constexpr std::uintmax_t few_pages = 4 * 4096;
    auto const file = write_file("large.nessus", generated_export(400, 40, 3000, 400));
    ASSERT_GT(std::filesystem::file_size(file), std::uintmax_t{3} << 20);

    auto const scan = unwrap(import(file));
    EXPECT_LE(log_size(), few_pages) << "after the import";
    auto const findings = texts("SELECT id FROM finding WHERE scan_id = ?1", scan);
    ASSERT_GT(findings.size(), 2900u);
    unwrap(
        bulk_save_finding_triage(state(), BulkSaveFindingTriageArgs{findings, "Open", "High", std::nullopt}));
    EXPECT_LE(log_size(), few_pages) << "after the triage save";
    unwrap(bulk_update_findings(state(), BulkUpdateFindingsArgs{findings, "mark_reviewed", std::nullopt}));
    EXPECT_LE(log_size(), few_pages) << "after the bulk update";
    unwrap(delete_scan(state(), ScanIdArgs{scan}));
    EXPECT_LE(log_size(), few_pages) << "after the delete";
    EXPECT_EQ(rows_written(), 0);
}

// The scan delete takes every row of the scan with it, the triage history of its findings included, and
// leaves the other scan whole.
TEST_F(NessusStream, DeletingAScanLeavesNoRowThatNamesIt)
{
    auto const text = generated_export(300, 8, 60, 250);
    auto const first = unwrap(import(write_file("first.nessus", text)));
    auto const second = unwrap(import(write_file("second.nessus", text)));
    for (auto const& scan : {first, second}) {
        for (auto const& id :
             texts("SELECT id FROM finding WHERE scan_id = ?1 ORDER BY rowid LIMIT 25", scan)) {
            unwrap(save_finding_triage(state(), SaveFindingTriageArgs{id, "open", "high"}));
            unwrap(save_finding_triage(state(), SaveFindingTriageArgs{id, "resolved", "low"}));
        }
    }
    auto const rows_of = [&](std::string const& scan) {
        return count(
            "SELECT (SELECT count(*) FROM host WHERE scan_id = ?1) + "
            "(SELECT count(*) FROM finding WHERE scan_id = ?1) + "
            "(SELECT count(*) FROM finding_host WHERE finding_id IN (SELECT id FROM finding WHERE "
            "scan_id = ?1)) + (SELECT count(*) FROM triage_history WHERE finding_id IN (SELECT id FROM "
            "finding WHERE scan_id = ?1))",
            scan);
    };
    auto const second_rows = rows_of(second);
    EXPECT_EQ(count("SELECT count(*) FROM triage_history WHERE finding_id IN (SELECT id FROM finding WHERE "
                    "scan_id = ?1)",
                    first),
              100);
    auto const history_before = count("SELECT count(*) FROM triage_history");

    unwrap(delete_scan(state(), ScanIdArgs{first}));
    EXPECT_EQ(count("SELECT count(*) FROM scan WHERE id = ?1", first), 0);
    EXPECT_EQ(rows_of(first), 0);
    EXPECT_EQ(rows_of(second), second_rows);
    // Nothing left that names a removed row: no link without its finding or host, no history without its
    // finding.
    EXPECT_EQ(count("SELECT count(*) FROM finding_host fh WHERE NOT EXISTS (SELECT 1 FROM finding f WHERE "
                    "f.id = fh.finding_id) OR NOT EXISTS (SELECT 1 FROM host h WHERE h.id = fh.host_id)"),
              0);
    EXPECT_EQ(count("SELECT count(*) FROM triage_history t WHERE NOT EXISTS (SELECT 1 FROM finding f WHERE "
                    "f.id = t.finding_id)"),
              0);
    EXPECT_EQ(count("SELECT count(*) FROM triage_history"), history_before - 100);
    expect_sound_file();
}

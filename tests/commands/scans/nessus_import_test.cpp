/*
 * Checks that a Nessus XML file gives the same content as a JSON preview and as database rows, and
 * that an import which fails leaves the tables as they were. The tests write small fixtures to
 * disk or take real exports, pass the path to parse_nessus_file or import_nessus_scan, and compare
 * the returned text, the rows read back by SQL or the logged lines. Failures come from malformed
 * files, table constraints, temporary triggers and a commit hook. Triggers and hook sit on the
 * connection the import itself uses, so they must be removed before a later import can succeed.
 */
#include "commands/findings/findings.hpp"
#include "support/findings_fixture.hpp"
#include "commands/scans/nessus_import.hpp"
#include "logging/logger.hpp"
#include "logging/logging_test_support.hpp"
#include "nessus/nessus_counts.hpp"
#include "nessus/nessus_file.hpp"
#include "support/shared_testdata.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Everything the preview reads, in one small file: CDATA, comments, white-space-only texts, odd
// severities, IPv6 names, a repeated plugin and the scan-information item.
constexpr char const* preview_fixture = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<NessusClientData_v2 xmlns:cm="http://www.nessus.org/cm">
<Policy><policyName>Basic</policyName></Policy>
<Report name="Quarterly &amp; Internal">
 <ReportHost name="web01.example">
  <HostProperties>
   <tag name="host-ip">10.0.0.5</tag>
   <tag name="operating-system">Linux</tag>
   <tag name="operating-system"><![CDATA[Debian 12]]></tag>
   <tag name="host-fqdn">web01.example</tag>
   <tag name="mac-address">  </tag>
   <tag name="netbios-name"><!-- none --></tag>
  </HostProperties>
  <ReportItem port="443" svc_name="www" protocol="tcp" severity="2" pluginID="1001" pluginName="TLS Weak Ciphers">
   <description>
  The remote service supports &lt;weak&gt; ciphers.
 </description>
   <solution><![CDATA[Disable <RC4> & 3DES.]]></solution>
   <plugin_output>

   </plugin_output>
   <cvss3_base_score>N/A</cvss3_base_score>
   <cvss_base_score>7.5</cvss_base_score>
   <cvss_vector>AV:N/AC:L/Au:N/C:P/I:N/A:N</cvss_vector>
   <cve>CVE-2016-2183</cve>
   <cve/>
   <cve>CVE-2015-2808</cve>
   <see_also>https://a.example
https://b.example</see_also>
   <cm:compliance-info>not read</cm:compliance-info>
  </ReportItem>
  <ReportItem port="0" svc_name="general" protocol="tcp" severity="0" pluginID="19506" pluginName="Nessus Scan Information"/>
  <ReportItem port="80" svc_name="www" protocol="tcp" severity=" 3" pluginID="1002" pluginName="Banner">
   <cvss3_base_score>9.8</cvss3_base_score>
   <cvss3_vector>CVSS:3.0/AV:N</cvss3_vector>
   <cvss_vector>AV:L</cvss_vector>
   <plugin_output><![CDATA[  Server: <Apache>  ]]></plugin_output>
  </ReportItem>
 </ReportHost>
 <ReportHost name="::1">
  <ReportItem port="22" svc_name="ssh" protocol="tcp" severity="+3" pluginID="1003" pluginName="SSH">
   <cvss_base_score>10</cvss_base_score>
  </ReportItem>
  <ReportItem port="8443" svc_name="https" protocol="tcp" severity="4" pluginID="1001" pluginName="Ignored">
   <description>dropped</description>
  </ReportItem>
  <ReportItem severity="abc" pluginID="1004"/>
  <ReportItem severity="7" pluginID="1005" pluginName="Out of range"/>
 </ReportHost>
 <ReportHost name="[::1]"></ReportHost>
</Report>
</NessusClientData_v2>
)xml";

// Findings of equal severity are listed here by plugin id; the preview's own order among them is
// not fixed, so the answer is brought into the same order before comparing.
constexpr char const* preview_golden = R"json({
 "scan_name": "Quarterly & Internal",
 "hosts": [
  {"ip_address": "10.0.0.5", "hostname": null, "fqdn": "web01.example", "operating_system": "Debian 12",
   "mac_address": "  ", "netbios_name": ""},
  {"ip_address": "::1", "hostname": null, "fqdn": null, "operating_system": null, "mac_address": null,
   "netbios_name": null},
  {"ip_address": null, "hostname": "[::1]", "fqdn": null, "operating_system": null, "mac_address": null,
   "netbios_name": null}
 ],
 "findings": [
  {"plugin_id": "1005", "plugin_name": "Out of range", "severity": 7, "description": "", "solution": "",
   "plugin_output": null, "cvss_score": null, "cvss_vector": null, "cve_references": [], "see_also": [],
   "affected_hosts": [["::1", "0", "tcp", ""]]},
  {"plugin_id": "1003", "plugin_name": "SSH", "severity": 3, "description": "", "solution": "",
   "plugin_output": null, "cvss_score": 10.0, "cvss_vector": null, "cve_references": [], "see_also": [],
   "affected_hosts": [["::1", "22", "tcp", "ssh"]]},
  {"plugin_id": "1001", "plugin_name": "TLS Weak Ciphers", "severity": 2,
   "description": "The remote service supports <weak> ciphers.", "solution": "Disable <RC4> & 3DES.",
   "plugin_output": null, "cvss_score": null, "cvss_vector": "AV:N/AC:L/Au:N/C:P/I:N/A:N",
   "cve_references": ["CVE-2016-2183", "CVE-2015-2808"], "see_also": ["https://a.example\nhttps://b.example"],
   "affected_hosts": [["web01.example", "443", "tcp", "www"], ["::1", "8443", "tcp", "https"]]},
  {"plugin_id": "1002", "plugin_name": "Banner", "severity": 0, "description": "", "solution": "",
   "plugin_output": "Server: <Apache>", "cvss_score": 9.8, "cvss_vector": "CVSS:3.0/AV:N", "cve_references": [],
   "see_also": [], "affected_hosts": [["web01.example", "80", "tcp", "www"]]},
  {"plugin_id": "1004", "plugin_name": "", "severity": 0, "description": "", "solution": "", "plugin_output": null,
   "cvss_score": null, "cvss_vector": null, "cve_references": [], "see_also": [],
   "affected_hosts": [["::1", "0", "tcp", ""]]}
 ]
})json";

// Three hosts for one plugin (two of its links on one host), a plugin without CVEs and two hosts that
// share a report name.
constexpr char const* import_fixture = R"xml(<NessusClientData_v2><Report name="Import me">
 <ReportHost name="alpha"><HostProperties><tag name="host-ip">10.0.0.1</tag><tag name="host-fqdn">alpha.example</tag>
  </HostProperties>
  <ReportItem pluginID="100" pluginName="Three hosts" severity="3" port="80" protocol="tcp" svc_name="www">
   <description> Described. </description><solution>Patch.</solution><plugin_output>out</plugin_output>
   <cve>CVE-1</cve><cve>CVE-2</cve><cvss_base_score>7.5</cvss_base_score><cvss_vector>AV:N</cvss_vector></ReportItem>
  <ReportItem pluginID="100" port="443" protocol="tcp" svc_name=""/>
  <ReportItem pluginID="200" pluginName="No CVE" severity="1" port="22"/>
 </ReportHost>
 <ReportHost name="beta"><ReportItem pluginID="100" port="80" protocol="tcp" svc_name="www"/></ReportHost>
 <ReportHost name="beta"><ReportItem pluginID="300" pluginName="Twin host" severity="0"/></ReportHost>
 <ReportHost name="gamma"/>
</Report></NessusClientData_v2>)xml";

// Sorts findings of equal severity by plugin id, keeping the severity order as it came.
nlohmann::ordered_json with_findings_in_a_fixed_order(nlohmann::ordered_json document)
{
    // A reference into the by-value parameter: assigning to it at the end changes the copy that is
    // returned, not the caller's document.
    auto& findings = document["findings"];
    std::vector<nlohmann::ordered_json> list(findings.begin(), findings.end());
    // The order is checked before sorting, since the sort would hide a wrong one. Starting at 1
    // compares each finding with the one before it and does nothing for an empty or single-entry
    // list.
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_GE(list[i - 1]["severity"].get<int>(), list[i]["severity"].get<int>());
    // Highest severity first, then plugin id compared as text, not as a number. In the preview
    // fixture 1002 and 1004 both have severity 0, and 1002 comes first.
    std::stable_sort(list.begin(), list.end(), [](auto const& a, auto const& b) {
        if (a["severity"] != b["severity"])
            return a["severity"].template get<int>() > b["severity"].template get<int>();
        return a["plugin_id"].template get<std::string>() < b["plugin_id"].template get<std::string>();
    });
    findings = list;
    return document;
}

// Adds to the vault fixture a short form of the import call and two views of the tables it writes:
// one text to compare before and after, and one total to show that nothing was stored.
class NessusImport : public VaultFixture {
protected:
    // Leaving out the name lets the import choose it from the file, which differs from passing an
    // empty one. The path is handed on with its full length, so a NUL byte inside it reaches the
    // import.
    Result<std::string> import(std::filesystem::path const& path,
                               std::optional<std::string> name = std::nullopt,
                               std::string engagement = test_engagement_id)
    {
        return import_nessus_scan(state(), ImportNessusScanArgs{engagement, path.string(), std::move(name)});
    }

    // Every row of the four tables an import writes, as one text.
    std::string all_import_rows()
    {
        // Each table gives one line of ids, parent ids and a few values, ordered by id so that two
        // calls can be compared as plain text. group_concat over an empty table is NULL, which
        // becomes an empty line.
        std::string rows;
        for (char const* sql :
             {"SELECT group_concat(id || name || host_count || finding_count, ';') FROM (SELECT * FROM scan "
              "ORDER BY id)",
              "SELECT group_concat(id || scan_id, ';') FROM (SELECT * FROM host ORDER BY id)",
              "SELECT group_concat(id || scan_id || original_severity, ';') FROM (SELECT * FROM finding "
              "ORDER BY id)",
              "SELECT group_concat(id || finding_id || host_id || port, ';') FROM "
              "(SELECT * FROM finding_host ORDER BY id)"}) {
            rows += text(sql).value_or("") + "\n";
        }
        return rows;
    }

    // The four counts are added in one query. As none can be negative, 0 means that all four
    // tables are empty, so it suits tests in which no import has succeeded.
    std::int64_t rows_written()
    {
        return count("SELECT (SELECT count(*) FROM scan) + (SELECT count(*) FROM host) + "
                     "(SELECT count(*) FROM finding) + (SELECT count(*) FROM finding_host)");
    }
};

} // namespace

// Several fixture values test a rule: severity " 3" is read as 0 but "+3" as 3, "abc" as 0, and 7
// is kept. The second item of plugin 1001 adds its host but not its severity, name or description.
// Its cvss3_base_score of N/A gives a null score although a cvss_base_score of 7.5 follows. The
// scan-information item 19506 is left out.
TEST_F(NessusImport, PreviewAnswersTheParseInItsDeclaredForm)
{
    auto const path = write_file("preview.nessus", preview_fixture);
    auto const preview = parse_nessus_file(ParseNessusFileArgs{path.string()});
    ASSERT_TRUE(preview.ok()) << preview.error().message;
    // ordered_json keeps the keys as they were written, so comparing the dumps below also compares
    // key order. Plain json would sort them and lose that.
    auto const answer = nlohmann::ordered_json::parse(preview->text);
    EXPECT_EQ(with_findings_in_a_fixed_order(answer).dump(),
              nlohmann::ordered_json::parse(preview_golden).dump());
    // Compact text, keys in the declared order (the host's report name is not written).
    EXPECT_EQ(
        preview->text.rfind("{\"scan_name\":\"Quarterly & Internal\",\"hosts\":[{\"ip_address\":\"10.0.0.5\","
                            "\"hostname\":null,",
                            0),
        0u);
    // The preview works on the path alone and stores no scan.
    EXPECT_EQ(count("SELECT count(*) FROM scan"), 0);
}

// The preview's text is written record by record and held to its limit, so a parse that fits its budget
// cannot turn into an answer that does not fit in memory.
TEST_F(NessusImport, PreviewRefusesAJsonTextPastItsLimit)
{
    auto const path = write_file("preview.nessus", preview_fixture);
    auto file = NessusFile::open(path);
    auto const scan = unwrap(file.read_and_parse());
    // The text made under the default limit is the reference. The command must give the same,
    // which ties the direct calls below to what a user of the preview gets.
    auto const whole = unwrap(parsed_scan_json(scan));
    EXPECT_EQ(unwrap(parse_nessus_file(ParseNessusFileArgs{path.string()})).text, whole);

    // The limit is inclusive: a text of exactly that many bytes passes, and one byte less is
    // refused.
    EXPECT_EQ(unwrap(parsed_scan_json(scan, whole.size())), whole);
    EXPECT_EQ(error_text(parsed_scan_json(scan, whole.size() - 1)),
              "Nessus file is too large to preview: its preview exceeds " + std::to_string(whole.size() - 1) +
                  " bytes");
    // A limit of whole mebibytes is named in MiB, while the odd size above is named in bytes.
    EXPECT_EQ(nessus_preview_too_large_text(nessus_preview_size_limit),
              "Nessus file is too large to preview: its preview exceeds 256 MiB");
}

// Each bad file goes through both commands, and the import must fail with exactly the preview's
// message. The cases run from the read (empty, wrong encoding) through the XML parser to a
// well-formed document that has no report.
TEST_F(NessusImport, PreviewAndImportPassTheReadAndParseFailuresOn)
{
    struct Case {
        char const* name;
        std::string content;
        std::string expected_prefix;
    };
    // The byte 0xff cannot occur anywhere in UTF-8, so that case fails before any XML is parsed.
    Case const cases[] = {
        {"empty", "", "File is empty"},
        {"not UTF-8", "<r><Report name=\"\xff\"/></r>",
         "Failed to read file: stream did not contain valid UTF-8"},
        {"duplicate attribute", "<r><Report name=\"a\" name=\"b\"/></r>",
         "Failed to parse XML: duplicate attribute"},
        {"undefined entity", "<r><Report name=\"&bogus;\"/></r>", "Failed to parse XML: undefined entity"},
        {"stray less-than", "<r><Report name=\"a\"><</Report></r>", "Failed to parse XML: not well-formed"},
        {"document type", "<!DOCTYPE r [<!ENTITY a \"b\">]><r><Report/></r>",
         "Failed to parse XML: document type declarations are not allowed"},
        {"no report", "<r/>", "No Report element found"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is used in each round, so every case replaces the file of the one before.
        auto const path = write_file("bad.nessus", c.content);
        auto const preview = error_text(parse_nessus_file(ParseNessusFileArgs{path.string()}));
        auto const imported = error_text(import(path));
        // rfind with position 0 tests for a prefix. This lets a message carry more detail after
        // the expected words, while the next check still compares the two messages in full.
        EXPECT_EQ(preview.rfind(c.expected_prefix, 0), 0u) << preview;
        EXPECT_EQ(imported, preview);
    }
    // A missing file is a separate check because the cases above all write theirs first. The
    // message includes the system's error number, 2 for a file that does not exist.
    EXPECT_EQ(error_text(import(folder() / "missing.nessus")),
              "Failed to read file: No such file or directory (os error 2)");
    // One check after all the failures is enough, since a row left by any of them would still be
    // there.
    EXPECT_EQ(rows_written(), 0);
}

TEST_F(NessusImport, PreviewAndImportRefuseAPathWithANulByte)
{
    // The system call would stop at the NUL and read the file named by the text before it.
    write_file("scan.nessus", preview_fixture);
    // The NUL is added as a string of length one. Appended as a C literal it would end the text at
    // once and add nothing. The file before the NUL exists and can be parsed, so a path cut short
    // there would succeed and fail this test.
    std::string const path = (folder() / "scan.nessus").string() + std::string(1, '\0') + ".ignored";
    EXPECT_EQ(error_text(parse_nessus_file(ParseNessusFileArgs{path})),
              "Invalid path: it contains a NUL byte");
    EXPECT_EQ(error_text(import(path)), "Invalid path: it contains a NUL byte");
    EXPECT_EQ(rows_written(), 0);
}

// Follows one import through its four tables. Hosts and links are read in rowid order, which shows
// that they were inserted in the order of the file.
TEST_F(NessusImport, StoresTheScanHostsFindingsAndLinks)
{
    auto const path = write_file("import.nessus", import_fixture);
    auto const scan_id = unwrap(import(path));

    // The file has four host entries, counting both "beta" and the empty "gamma", and three
    // plugins: 100, 200 and 300. In SQL one NULL makes the whole concatenation NULL, so the match
    // also shows that each of these columns is filled.
    EXPECT_EQ(
        text("SELECT id || '|' || engagement_id || '|' || name || '|' || file_path || '|' || scanner_type || "
             "'|' || host_count || '|' || finding_count || '|' || status || '|' || is_deleted FROM scan"),
        scan_id + "|engagement-1|Import me|" + path.string() + "|nessus|4|3|imported|0");
    // One time for every row of the import.
    EXPECT_EQ(
        count("SELECT count(DISTINCT t) FROM (SELECT created_at AS t FROM scan UNION ALL SELECT updated_at "
              "FROM scan UNION ALL SELECT created_at FROM host UNION ALL SELECT updated_at FROM host "
              "UNION ALL SELECT created_at FROM finding UNION ALL SELECT updated_at FROM finding "
              "UNION ALL SELECT created_at FROM finding_host)"),
        1);
    // Times are stored as text with an explicit UTC offset.
    EXPECT_TRUE(text("SELECT created_at FROM scan")->ends_with("+00:00"));

    EXPECT_EQ(
        text("SELECT group_concat(coalesce(ip_address, '-') || '/' || coalesce(hostname, '-') || '/' || "
             "coalesce(fqdn, '-'), ' ') FROM (SELECT * FROM host ORDER BY rowid)"),
        "10.0.0.1/-/alpha.example -/beta/- -/beta/- -/gamma/-");
    EXPECT_EQ(count("SELECT count(*) FROM host WHERE scan_id = (SELECT id FROM scan)"), 4);

    // The texts come from the first item of plugin 100, with the blanks around "Described."
    // removed and the two CVEs joined by a comma and a space. Its later items carry no texts and
    // do not clear these. The last four digits are the flags, all 0 after an import.
    EXPECT_EQ(
        text("SELECT plugin_name || '|' || original_title || '|' || original_description || '|' || "
             "original_solution || '|' || original_severity || '|' || cvss_score || '|' || cvss_vector || "
             "'|' || "
             "cve_references || '|' || plugin_output || '|' || is_reviewed || is_dismissed || is_deleted || "
             "is_custom FROM finding WHERE plugin_id = '100'"),
        "Three hosts|Three hosts|Described.|Patch.|3|7.5|AV:N|CVE-1, CVE-2|out|0000");
    // What the file does not give is stored as NULL rather than as empty text or 0, and so are the
    // consultant's title, the notes and the triage status, which an import does not fill.
    EXPECT_EQ(
        count("SELECT count(*) FROM finding WHERE plugin_id = '200' AND cve_references IS NULL AND "
              "plugin_output IS NULL AND cvss_score IS NULL AND consultant_title IS NULL AND notes IS NULL "
              "AND triage_status IS NULL"),
        1);

    // Plugin 100: two links on alpha and one on the later of the two "beta" hosts, which takes every link
    // of that name.
    EXPECT_EQ(text("SELECT group_concat(coalesce(h.hostname, h.ip_address) || ':' || fh.port || '/' || "
                   "fh.protocol || "
                   "'/' || quote(fh.service_name), ' ') FROM (SELECT * FROM finding_host ORDER BY rowid) fh "
                   "JOIN host h ON h.id = fh.host_id JOIN finding f ON f.id = fh.finding_id "
                   "WHERE f.plugin_id = '100'"),
              "10.0.0.1:80/tcp/'www' 10.0.0.1:443/tcp/'' beta:80/tcp/'www'");
    // Both hosts have the same hostname, so the rowid is what tells them apart: descending order
    // picks the one inserted last.
    auto const later_beta = text("SELECT id FROM host WHERE hostname = 'beta' ORDER BY rowid DESC LIMIT 1");
    // The first "beta" keeps its host row but has no links, not even the one for plugin 100 that
    // stands under it in the file.
    EXPECT_EQ(
        count(
            "SELECT count(*) FROM finding_host WHERE host_id = (SELECT id FROM host WHERE hostname = 'beta' "
            "ORDER BY rowid LIMIT 1)"),
        0);
    // One link is plugin 100 from the first "beta" entry, the other plugin 300 from the second.
    EXPECT_EQ(count("SELECT count(*) FROM finding_host WHERE host_id = ?1", *later_beta), 2);
    // Three links for plugin 100, one for 200 and one for 300.
    EXPECT_EQ(count("SELECT count(*) FROM finding_host"), 5);
}

TEST_F(NessusImport, NamesTheScanFromTheArgumentOrTheFile)
{
    auto const named = write_file("named.nessus", import_fixture);
    auto const unnamed = write_file("unnamed.nessus", "<r><Report/></r>");
    struct Case {
        char const* name;
        std::filesystem::path path;
        std::optional<std::string> argument;
        std::string expected;
    };
    // An argument wins over the file's name even when it is empty. The fallback name applies when
    // neither the argument nor the report gives one.
    Case const cases[] = {
        {"from the file", named, std::nullopt, "Import me"},
        {"given", named, "Custom", "Custom"},
        {"given empty", named, "", ""},
        {"file without a name", unnamed, std::nullopt, "Unnamed Scan"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading the name by the returned id matters, because the scans of earlier cases stay in
        // the table.
        auto const id = unwrap(import(c.path, c.argument));
        EXPECT_EQ(text("SELECT name FROM scan WHERE id = ?1", id), c.expected);
    }
    // Each import is a scan of its own; the host-less file gives no other rows.
    EXPECT_EQ(count("SELECT count(*) FROM scan"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM scan WHERE host_count = 0 AND finding_count = 0"), 1);
    // Three of the four imports use the fixture with four hosts: 3 * 4 = 12. The fourth has none.
    EXPECT_EQ(count("SELECT count(*) FROM host"), 12);
}

TEST_F(NessusImport, LeavesNothingBehindWhenTheDatabaseRefusesARow)
{
    // Read before the first import, so that the last check can tell whether a failed import has
    // put the setting back.
    auto const page_cache = count("PRAGMA cache_size");
    // The file parses without complaint, and the refusal comes from the database: severity 3
    // passes the table's check and 5 does not.
    auto const out_of_range =
        write_file("severity5.nessus",
                   "<r><Report name=\"x\"><ReportHost name=\"h\"><ReportItem pluginID=\"1\" severity=\"3\"/>"
                   "<ReportItem pluginID=\"2\" severity=\"5\"/></ReportHost></Report></r>");
    auto const severity = error_text(import(out_of_range));
    // The message is SQLite's own, so the test looks for the kind of constraint and the column
    // instead of the whole text.
    EXPECT_NE(severity.find("CHECK constraint failed"), std::string::npos) << severity;
    EXPECT_NE(severity.find("original_severity"), std::string::npos) << severity;

    auto const fine = write_file("fine.nessus", import_fixture);
    // The file is one that imports elsewhere in these tests, which leaves the unknown engagement
    // as the reason for the refusal. SQLite does not say which foreign key failed.
    EXPECT_EQ(error_text(import(fine, std::nullopt, "no-such-engagement")), "FOREIGN KEY constraint failed");

    EXPECT_EQ(rows_written(), 0);
    // A transaction left open would take in the next writes on this connection, even though the
    // tables look empty.
    EXPECT_FALSE(with_db([](Database& db) { return db.in_transaction(); }));
    EXPECT_EQ(count("PRAGMA cache_size"), page_cache) << "the import leaves the page cache as it was";
}

// Every insert in turn fails, then the commit: each time the database is as it was before the import.
TEST_F(NessusImport, CountdownOfFailingStepsLeavesTheDatabaseUnchanged)
{
    auto const path = write_file("import.nessus", import_fixture);
    // One import is stored first, so that "unchanged" means its rows survive each failure. With
    // empty tables, a rollback that removed too much would not be noticed.
    unwrap(import(path, "already there"));
    auto const before = all_import_rows();

    // Temporary tables and triggers belong to the connection and stay out of the vault's own
    // schema. The trigger has to be temporary as well, because one in the main schema could not
    // use the temporary table.
    exec("CREATE TEMP TABLE fault_countdown (remaining INTEGER NOT NULL); INSERT INTO fault_countdown VALUES "
         "(0);");
    // The four triggers share one counter. Each insert first checks it and then lowers it by one:
    // with remaining at 2 the first two inserts bring it to 0 and the third fails, in whichever
    // table that is.
    for (char const* table : {"scan", "host", "finding", "finding_host"}) {
        exec(std::string("CREATE TEMP TRIGGER fault_") + table + " BEFORE INSERT ON main." + table +
             " BEGIN SELECT RAISE(ABORT, 'injected fault') WHERE (SELECT remaining FROM fault_countdown) <= "
             "0; "
             "UPDATE fault_countdown SET remaining = remaining - 1; END;");
    }
    int failures = 0;
    // The loop has no end condition of its own. It allows one more insert each round and stops at
    // the first import that succeeds, so the number of inserts need not be known in advance.
    for (int allowed = 0;; ++allowed) {
        SCOPED_TRACE("inserts allowed: " + std::to_string(allowed));
        // The counter is set anew each round, since the inserts of the round before have used it.
        execute("UPDATE fault_countdown SET remaining = ?1", allowed);
        auto const outcome = import(path);
        if (outcome.ok())
            break;
        ++failures;
        EXPECT_EQ(outcome.error().message, "injected fault");
        EXPECT_EQ(all_import_rows(), before);
        // Equal rows alone would not show damage to the file or its indexes, so SQLite's own check
        // is run as well.
        EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
        EXPECT_FALSE(with_db([](Database& db) { return db.in_transaction(); }));
        // Ends the test if imports keep failing for another reason, as the loop would then run on
        // for ever.
        ASSERT_LT(allowed, 100);
    }
    // One scan, four hosts, three findings, five links.
    EXPECT_EQ(failures, 13);

    // A commit that fails rolls everything back too.
    exec("DROP TRIGGER temp.fault_scan; DROP TRIGGER temp.fault_host; DROP TRIGGER temp.fault_finding; "
         "DROP TRIGGER temp.fault_finding_host; DROP TABLE temp.fault_countdown;");
    // Taken anew because the import that ended the loop has added its rows. That import also used
    // the counter up to 0, so with the triggers still in place the next one would stop at its
    // first insert and never reach the commit.
    auto const after_success = all_import_rows();
    // A commit hook that returns non-zero makes SQLite turn the commit into a rollback. All
    // inserts succeed by then, so this reaches the one step the triggers cannot.
    with_db([](Database& db) {
        sqlite3_commit_hook(
            db.handle(), [](void*) { return 1; }, nullptr);
    });
    auto const refused = error_text(import(path));
    // The hook stays on the connection until it is replaced, and would refuse later commits too.
    with_db([](Database& db) { sqlite3_commit_hook(db.handle(), nullptr, nullptr); });
    // The wording of this error is left open; "(no error)" is the text that would stand for a
    // success.
    EXPECT_NE(refused, "(no error)");
    EXPECT_EQ(all_import_rows(), after_success);
    EXPECT_FALSE(with_db([](Database& db) { return db.in_transaction(); }));
}

// The completion event reports a scan that exists: a commit that fails is logged as a failure instead.
TEST_F(NessusImport, LogsTheImportCompleteOnlyAfterItsCommit)
{
    auto const path = write_file("import.nessus", import_fixture);
    // Created before the first import, so that the lines of the refused and the successful one are
    // both collected.
    testing_support::LogCapture capture;
    with_db([](Database& db) {
        sqlite3_commit_hook(
            db.handle(), [](void*) { return 1; }, nullptr);
    });
    auto const refused = error_text(import(path));
    with_db([](Database& db) { sqlite3_commit_hook(db.handle(), nullptr, nullptr); });
    // Stops here on a success, because the refusal's text is needed to build the expected line
    // below.
    ASSERT_NE(refused, "(no error)");
    // The same file is imported again without the hook, which shows that the refusal came from the
    // commit and not from the content.
    auto const scan_id = unwrap(import(path));

    std::string const target = "orvanta_report_lib::commands::findings: ";
    std::vector<std::string> outcomes;
    // Keeps the lines that report an outcome and cuts them at the duration, which differs from run
    // to run. A line without a duration is kept whole, as substr then runs to the end.
    for (auto const& line : capture.logged()) {
        if (line.find("Nessus import complete") != std::string::npos ||
            line.find("Nessus import failed") != std::string::npos)
            outcomes.push_back(line.substr(0, line.find(" duration_ms=")));
    }
    std::string const failed = "ERROR " + target +
                               "Nessus import failed to commit command=\"import_nessus_scan\" error=\"" +
                               refused + "\"";
    std::string const complete = " INFO " + target +
                                 "Nessus import complete command=\"import_nessus_scan\" scan_id=\"" +
                                 scan_id + "\" host_count=4 finding_count=3";
    // The whole list is compared, so a completion logged before the refused commit would show up
    // as an extra entry. The id in the second line is that of the scan which was stored.
    EXPECT_EQ(outcomes, (std::vector<std::string>{failed, complete}));
}

// Reads the log from the files a real sink writes, so level, target and fields are checked as they
// appear on disk.
TEST_F(NessusImport, LogsTheStepsOfPreviewAndImport)
{
    auto const logs = folder() / "logs";
    LogSinkOptions options;
    options.folder = logs;
    // The sink is shared by the whole process. The one in place before is kept, so that it can be
    // put back for the tests that follow.
    auto previous = install_log_sink(std::make_shared<LogSink>(std::move(options)));
    // Needed for the one DEBUG line among the expected ones.
    set_log_debug(true);
    auto const path = write_file("import.nessus", import_fixture);
    unwrap(parse_nessus_file(ParseNessusFileArgs{path.string()}));
    auto const scan_id = unwrap(import(path));
    // Written out before the files are read and before the sink is replaced, so that no line is
    // still waiting.
    flush_logs();
    set_log_debug(false);
    install_log_sink(previous);

    // The files are joined in whatever order the folder lists them. This is enough because each
    // expected line is looked for separately and its position is not checked.
    std::string text;
    for (auto const& entry : std::filesystem::directory_iterator(logs))
        text += read_whole_file(entry.path());
    auto const size = std::to_string(std::filesystem::file_size(path));
    std::string const target = "orvanta_report_lib::commands::findings: ";
    // An expected text ends in a line break where the whole line is known, which also shows that
    // no further field follows. Those with a duration stop just before its value.
    for (std::string const& expected : {
             " INFO " + target + "Parsing Nessus file command=\"parse_nessus_file\" file_size=" + size + "\n",
             " INFO " + target +
                 "Nessus file parsed command=\"parse_nessus_file\" host_count=4 finding_count=3 "
                 "duration_ms=",
             " INFO " + target +
                 "Starting Nessus import command=\"import_nessus_scan\" engagement_id=\"engagement-1\" "
                 "file_size=" +
                 size + "\n",
             "DEBUG " + target + "Nessus file parsed for import host_count=4 finding_count=3\n",
             " INFO " + target + "Nessus import complete command=\"import_nessus_scan\" scan_id=\"" +
                 scan_id + "\" host_count=4 finding_count=3 duration_ms=",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
    }
}

// The real exports: every one imports, with the hosts, findings and links the file holds.
TEST_F(NessusImport, ImportsEveryRealExport)
{
    auto const files = real_nessus_exports();
    if (files.empty())
        return orvanta::testing::shared_testdata_missing();
    // All files go into the same vault and engagement, so the counts below are tied to the scan
    // just imported.
    for (auto const& path : files) {
        SCOPED_TRACE(path.filename().string());
        auto const counts = count_nessus_text(read_whole_file(path));
        auto const scan_id = unwrap(import(path));
        // Appends the parameter to the statement, so each query passed in must end in a comparison
        // that is waiting for its right side.
        auto const of_scan = [&](std::string const& sql) { return count(sql + " ?1", scan_id); };
        EXPECT_EQ(of_scan("SELECT host_count FROM scan WHERE id ="), static_cast<std::int64_t>(counts.hosts));
        // The number stored with the scan and the rows themselves are checked separately, as one
        // could be wrong without the other. The findings below are treated the same way.
        EXPECT_EQ(of_scan("SELECT count(*) FROM host WHERE scan_id ="),
                  static_cast<std::int64_t>(counts.hosts));
        EXPECT_EQ(of_scan("SELECT finding_count FROM scan WHERE id ="),
                  static_cast<std::int64_t>(counts.plugins.size()));
        EXPECT_EQ(of_scan("SELECT count(DISTINCT plugin_id) FROM finding WHERE scan_id ="),
                  static_cast<std::int64_t>(counts.plugins.size()));
        // Links are reached through their finding, which carries the scan's id. Each report item
        // counted in the file must have given one.
        EXPECT_EQ(of_scan("SELECT count(*) FROM finding_host fh JOIN finding f ON f.id = fh.finding_id "
                          "WHERE f.scan_id ="),
                  static_cast<std::int64_t>(counts.items));

        // Reads the import back through the commands for findings too, so that the stored rows are
        // shown to be usable there and not just present.
        auto const list = nlohmann::json::parse(unwrap(get_findings(state(), GetFindingsArgs{scan_id})).text);
        ASSERT_EQ(list.size(), counts.plugins.size());
        auto const& top = list.front();
        auto const detail =
            nlohmann::json::parse(unwrap(get_finding(state(), SingleFindingArgs{top["id"]})).text);
        EXPECT_EQ(detail["pluginId"], top["pluginId"]);
        // A finding arises from a report item under some host, so its detail must name at least
        // one.
        EXPECT_FALSE(detail["affectedHosts"].empty());
    }
}

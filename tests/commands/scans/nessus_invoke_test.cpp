// The import road through the real dispatcher and a real vault: orvanta-invoke on a data folder of its
// own, unlocked with a master password, with a client and engagements made by their commands.

#include "nessus/nessus_counts.hpp"
#include "support/json_answers.hpp"
#include "support/shared_testdata.hpp"
#include "nessus/nessus_parser.hpp"
#include "support/invoke_session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

constexpr char const* password = "correct horse battery staple";

nlohmann::json request(std::string const& command, nlohmann::json args = nlohmann::json::object())
{
    return nlohmann::json{{"cmd", command}, {"args", std::move(args)}};
}

// One run of the tool: unlocks first (or sets the vault up), then the requests; answers one JSON value
// per request, each {"ok": …} or {"err": …}.
std::vector<nlohmann::json> run(TempDir const& home, std::vector<nlohmann::json> const& requests,
                                bool first = false)
{
    // Each call is a session of its own over the same folder, so the vault must be opened by the
    // first line every time. Only the run that creates the vault passes first = true; later ones
    // unlock what it left on disk.
    std::vector<std::string> lines{
        invoke_request(first ? "create_bootstrap" : "unlock_with_password", {{"masterPassword", password}})};
    // dump() without an indent writes no line break inside the value, so the added newline ends
    // exactly one request.
    for (auto const& line : requests)
        lines.push_back(line.dump() + "\n");
    auto answers = invoke_lines(home, lines);
    if (!answers[0].contains("ok"))
        ADD_FAILURE() << "the vault did not open: " << answers[0].dump();
    // Dropping the answer to the opening request makes answers[i] belong to requests[i]; the index
    // arithmetic in the test rests on this.
    answers.erase(answers.begin());
    return answers;
}

std::string ok_text(nlohmann::json const& answer)
{
    // The key is tested before it is read, because operator[] on a const json must not be used
    // with a missing key.
    if (!answer.contains("ok") || !answer["ok"].is_string()) {
        ADD_FAILURE() << "expected a text answer, got " << answer.dump();
        return "";
    }
    return answer["ok"].get<std::string>();
}

// The same export with one single-host plugin taken out and one new plugin added.
std::string near_copy(std::string text, std::string& removed_plugin, std::string const& added_plugin)
{
    auto const scan = parse_nessus_xml(text);
    EXPECT_TRUE(scan.ok());
    // The plugin must have a single affected host entry: if it stood on two hosts, cutting one
    // item would leave it in the copy and the comparison would not list it as remediated.
    for (auto const& finding : scan->findings) {
        if (finding.affected_hosts.size() == 1) {
            removed_plugin = finding.plugin_id;
            break;
        }
    }
    // The closing quote is part of the search, so id 1234 does not match pluginID="12345".
    auto const at = text.find("pluginID=\"" + removed_plugin + "\"");
    auto const start = text.rfind("<ReportItem", at);
    auto const tag_end = text.find('>', at);
    // An item is either self-closing, ending right after its '>', or runs to its closing tag,
    // whose 13 characters are included in the cut.
    auto const end = text[tag_end - 1] == '/' ? tag_end + 1 : text.find("</ReportItem>", at) + 13;
    text.erase(start, end - start);
    // The position is searched for after the erase, since offsets taken earlier may have moved.
    // The new item lands inside the first host that has a closing tag.
    text.insert(text.find("</ReportHost>"),
                "<ReportItem port=\"8443\" protocol=\"tcp\" svc_name=\"https\" severity=\"3\" "
                "pluginID=\"" +
                    added_plugin + "\" pluginName=\"Newly seen\"/>");
    return text;
}

} // namespace

TEST(NessusThroughInvoke, PreviewsImportsListsAndComparesRealExports)
{
    auto const files = real_nessus_exports();
    if (files.empty())
        return orvanta::testing::shared_testdata_missing();
    TempDir home;

    // This run creates the vault, so it has to come before all the others on this folder.
    auto const client = run(home, {request("create_client", {{"name", "Acme"}})}, true);
    auto const client_id = ok_text(client[0]);
    // Two engagements keep the scan count apart from the comparison: the first gets one scan per
    // export, the second only the pair to compare.
    auto const engagements =
        run(home, {request("create_engagement", {{"clientId", client_id}, {"name", "Q1"}}),
                   request("create_engagement", {{"clientId", client_id}, {"name", "Q2"}})});
    auto const engagement = ok_text(engagements[0]);
    auto const compared_engagement = ok_text(engagements[1]);

    // Preview and import of each export, and three files that are not well-formed.
    std::vector<nlohmann::json> requests;
    // Each export takes two places in the answers, the preview at 2 * i and the import at 2 * i +
    // 1. With three exports these are 0 to 5, the broken files follow at 6 to 8 and get_scans at
    // 9.
    for (auto const& file : files) {
        requests.push_back(request("parse_nessus_file", {{"filePath", file.string()}}));
        requests.push_back(
            request("import_nessus_scan", {{"engagementId", engagement}, {"filePath", file.string()}}));
    }
    // In turn: an attribute given twice, an entity that is not defined, and a bare '<' in text.
    std::vector<std::string> const broken = {"<r><Report name=\"a\" name=\"b\"/></r>",
                                             "<r><Report name=\"&x;\"/></r>",
                                             "<r><Report name=\"a\">1 < 2</Report></r>"};
    for (std::size_t i = 0; i < broken.size(); ++i) {
        auto const path = home / ("broken" + std::to_string(i) + ".nessus");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the tool reads it.
        std::ofstream(path, std::ios::binary) << broken[i];
        requests.push_back(
            request("import_nessus_scan", {{"engagementId", engagement}, {"filePath", path.string()}}));
    }
    // Asked after the broken imports, so that a scan left behind by one of them would show in the
    // count.
    requests.push_back(request("get_scans", {{"engagementId", engagement}}));

    // The comparison: an export, then a near copy of it.
    std::string removed_plugin;
    auto const original = home / "before.nessus";
    auto const changed = home / "after.nessus";
    std::string const base_text = read_whole_file(files.front());
    std::ofstream(original, std::ios::binary) << base_text;
    // near_copy also fills removed_plugin, which the remediated check needs later.
    std::ofstream(changed, std::ios::binary) << near_copy(base_text, removed_plugin, "990001");
    requests.push_back(request(
        "import_nessus_scan",
        {{"engagementId", compared_engagement}, {"filePath", original.string()}, {"scanName", "Before"}}));
    // The comparison request names only the engagement; the checks below expect this later import
    // to be the new scan.
    requests.push_back(request(
        "import_nessus_scan",
        {{"engagementId", compared_engagement}, {"filePath", changed.string()}, {"scanName", "After"}}));
    requests.push_back(request("get_scan_comparison", {{"engagementId", compared_engagement}}));

    auto const answers = run(home, requests);
    std::vector<std::string> scan_ids;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        auto const counts = count_nessus_text(read_whole_file(files[i]));
        // The answer's "ok" is a string that itself holds JSON, hence the second parse.
        auto const preview = nlohmann::json::parse(ok_text(answers[2 * i]));
        EXPECT_EQ(preview["hosts"].size(), counts.hosts);
        EXPECT_EQ(preview["findings"].size(), counts.plugins.size());
        scan_ids.push_back(ok_text(answers[2 * i + 1]));
    }
    for (std::size_t i = 0; i < broken.size(); ++i) {
        auto const& answer = answers[2 * files.size() + i];
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        // rfind with position 0 tests only the start of the message, leaving the parser's detail
        // after the prefix open.
        EXPECT_EQ(answer["err"].get<std::string>().rfind("Failed to parse XML: ", 0), 0u) << answer.dump();
    }
    auto const scans = nlohmann::json::parse(ok_text(answers[2 * files.size() + broken.size()]));
    EXPECT_EQ(scans.size(), files.size()) << "a refused file leaves no scan";

    auto const comparison = nlohmann::json::parse(ok_text(answers.back()));
    EXPECT_EQ(comparison["newScanName"], "After");
    EXPECT_EQ(comparison["prevScanName"], "Before");
    ASSERT_EQ(comparison["new"].size(), 1u);
    EXPECT_EQ(comparison["new"][0]["pluginId"], "990001");
    ASSERT_EQ(comparison["remediated"].size(), 1u);
    EXPECT_EQ(comparison["remediated"][0]["pluginId"], removed_plugin);
    auto const base_findings = count_nessus_text(base_text).plugins.size();
    // One plugin was taken out and the added one counts as new, so an export of 40 plugins must
    // give 39 persistent findings.
    EXPECT_EQ(comparison["persistent"].size(), base_findings - 1);

    // The finding records, read back in a later run.
    std::vector<nlohmann::json> reads;
    // scan_ids follows the order of files, so lists[i] can be checked against files[i].
    for (auto const& id : scan_ids)
        reads.push_back(request("get_findings", {{"scanId", id}}));
    auto const lists = run(home, reads);
    std::vector<nlohmann::json> details;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        auto const list = nlohmann::json::parse(ok_text(lists[i]));
        EXPECT_EQ(list.size(), count_nessus_text(read_whole_file(files[i])).plugins.size());
        ASSERT_FALSE(list.empty());
        // The comparison is exact, so a field added to or dropped from the list answer fails here.
        // The names are in alphabetical order, as nlohmann::json keeps its keys.
        EXPECT_EQ(keys_of(list[0]),
                  (std::vector<std::string>{"consultantSeverity", "consultantTitle", "createdAt",
                                            "cveReferences", "cvssScore", "id", "isCustom", "isDismissed",
                                            "isReviewed", "originalSeverity", "originalTitle", "pluginId",
                                            "pluginName", "scanId", "triageStatus"}));
        details.push_back(request("get_finding", {{"findingId", list[0]["id"]}}));
    }
    auto const detail_answers = run(home, details);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        auto const detail = nlohmann::json::parse(ok_text(detail_answers[i]));
        // The detail answer is held to its number of top-level fields only; the names are checked
        // just for a host entry.
        EXPECT_EQ(detail.size(), 30u);
        ASSERT_FALSE(detail["affectedHosts"].empty());
        EXPECT_EQ(keys_of(detail["affectedHosts"][0]),
                  (std::vector<std::string>{"fqdn", "hostname", "ipAddress", "operatingSystem", "port",
                                            "protocol", "serviceName"}));
    }
}

/*
 * Checks that the keys a command declares for its answer are the keys the answer has. Both sides
 * are brought to one form, a sorted list of key paths such as `hosts.ip`: `RecordShape::paths()`
 * gives it for a declaration, `answer_paths` for real JSON. The first two tests pin down these two
 * producers on small examples. The last one fills a database, runs each command of the table that
 * has a record declaration, and compares the two lists. All its commands share one database, so
 * rows written by one are there for those that follow.
 */
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/support/record_shape.hpp"
#include "support/unlocked_database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using nlohmann::json;

namespace {

using Paths = std::vector<std::string>;

TEST(RecordShapes, NameTheKeysThatTheirLayoutsWriteAndTheRecordsTheyHold)
{
    // Two fields write the key `name`, yet the expected paths list it once.
    RecordLayout const layout{"shape test",
                              "FROM client",
                              {
                                  {"name", "name", ColumnKind::Text},
                                  {"id", "id", ColumnKind::Text},
                                  {"createdAt", "created_at", ColumnKind::Text},
                                  // Written once, from its last field.
                                  {"name", "short_name", ColumnKind::OptionalText},
                              }};
    RecordProjection const without_id{layout, {"id"}};
    RecordShape const element{{"ip"}, {"port"}};
    RecordShape const by_id{{any_key, &element}};
    // Shapes point to their nested shapes, so `element` and `by_id` are named locals that outlive
    // the table below.
    RecordShape const holder{{"hosts", &element}, {"a-b"}};

    struct Case {
        char const* what;
        RecordShape shape;
        Paths paths;
    };
    // Expected paths are sorted as whole texts, not level by level: `-` comes before `.` in byte
    // order, so `a-b` precedes `a.ip` even though `a` alone would come first. In the row with a
    // replaced key, `hosts` loses its nested record and is left as one plain path.
    Case const cases[] = {
        {"a layout's written keys, in byte order", RecordShape{{layout}}, {"createdAt", "id", "name"}},
        {"a projection's keys", RecordShape{{without_id}}, {"createdAt", "name"}},
        {"a layout with keys beside it",
         RecordShape{{layout}, {{"dismissedCount"}, {"hosts", &element}}},
         {"createdAt", "dismissedCount", "hosts.ip", "hosts.port", "id", "name"}},
        {"two layouts", RecordShape{{layout, without_id}}, {"createdAt", "id", "name"}},
        {"a map of records",
         RecordShape{{"findingHosts", &by_id}},
         {"findingHosts.*.ip", "findingHosts.*.port"}},
        {"a map of plain values", RecordShape{{any_key}}, {"*"}},
        {"plain values", RecordShape{}, {}},
        {"another shape's keys, one replaced by a plain value",
         RecordShape{{holder}, {{"hosts"}}},
         {"a-b", "hosts"}},
        {"paths sorted as texts", RecordShape{{"a", &element}, {"a-b"}}, {"a-b", "a.ip", "a.port"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.shape.paths(), c.paths);
    }
}

// The paths of a real answer in the form of RecordShape::paths(): a key of a plain value (or of a list
// of them), "key.sub" inside a record or a list of records, and "*" for every key of an object where
// the declaration has a map. An empty list or object, or a null, counts as a plain value, so that a
// record the answer does not show fails the comparison instead of passing unseen.
void collect_paths(json const& value, std::string const& path, Paths const& declared,
                   std::set<std::string>& out)
{
    // At the top level there is no key to name, so a bare list of texts yields no path at all,
    // which matches an empty shape.
    auto const plain = [&] {
        if (!path.empty())
            out.insert(path);
    };
    if (value.is_array()) {
        if (value.empty())
            plain();
        // A list adds nothing to the path: its elements are read under the list's own key, and the
        // set merges what they have in common. Elements that are not filled objects, nested lists
        // included, count as plain values, so `"hosts":[[1,2]]` gives just `hosts`.
        for (auto const& element : value) {
            if (element.is_object() && !element.empty())
                collect_paths(element, path, declared, out);
            else
                plain();
        }
        return;
    }
    if (!value.is_object() || value.empty()) {
        plain();
        return;
    }
    // The top level gets no leading dot, so its keys stand alone.
    auto const base = path.empty() ? std::string() : path + ".";
    // JSON cannot tell a map from a record, so the declaration decides. For the path
    // `findingHosts` the prefix sought is `findingHosts.*`, which the declared `findingHosts.*.ip`
    // starts with, and so its keys f1 and f2 both become `*`. Without such a path each key is
    // taken by its own name and would show up as undeclared.
    bool const map = std::any_of(declared.begin(), declared.end(),
                                 [&](std::string const& p) { return p.starts_with(base + any_key); });
    for (auto const& [key, member] : value.items())
        collect_paths(member, base + (map ? std::string(any_key) : key), declared, out);
}

Paths answer_paths(json const& answer, Paths const& declared)
{
    std::set<std::string> paths;
    collect_paths(answer, "", declared, paths);
    // The set is already in byte order and free of duplicates, the same form that `paths()`
    // returns, so the two can be compared directly.
    return {paths.begin(), paths.end()};
}

TEST(RecordShapes, ThePathsOfAnAnswerAreReadAsTheDeclarationNamesThem)
{
    Paths const declared{"findingHosts.*.ip", "name"};
    // The empty list under f2 adds `findingHosts.*` beside the path that f1 gives. That extra path
    // is what makes a comparison fail when test data leaves a nested record empty.
    EXPECT_EQ(
        answer_paths(json::parse(R"([{"name":"a","findingHosts":{"f1":[{"ip":"x"}],"f2":[]}}])"), declared),
        (Paths{"findingHosts.*", "findingHosts.*.ip", "name"}));
    EXPECT_EQ(answer_paths(json::parse(R"({"name":null,"tags":["a"],"hosts":[[1,2]],"more":{}})"), declared),
              (Paths{"hosts", "more", "name", "tags"}));
    EXPECT_EQ(answer_paths(json::parse(R"(["Web","Mail"])"), declared), Paths{});
}

struct Answer {
    bool ok = false;
    std::string text;
};

// Keeps the latest answer only. Until one comes, `ok` is false, so a command that never answers is
// treated as failed.
class Recorder final : public Responder {
public:
    void resolve(std::string json_text) override { answer = {true, std::move(json_text)}; }
    void reject(std::string json_value_text) override { answer = {false, std::move(json_value_text)}; }
    Answer answer;
};

// A scan imported from this file has one host with every property and one finding with one link.
constexpr char const* preview_file = R"xml(<?xml version="1.0"?>
<NessusClientData_v2><Report name="Perimeter"><ReportHost name="10.0.0.5">
<HostProperties><tag name="host-ip">10.0.0.5</tag><tag name="operating-system">Linux</tag>
<tag name="host-fqdn">web.example</tag><tag name="mac-address">00:11:22:33:44:55</tag>
<tag name="netbios-name">WEB</tag></HostProperties>
<ReportItem port="443" protocol="tcp" svc_name="www" severity="3" pluginID="1001" pluginName="Weak TLS">
<description>d</description><solution>s</solution><plugin_output>o</plugin_output>
<cvss_base_score>7.5</cvss_base_score><cvss_vector>AV:N</cvss_vector><cve>CVE-2016-2183</cve>
<see_also>https://a.example</see_also></ReportItem>
</ReportHost></Report></NessusClientData_v2>)xml";

// Two scans of one engagement with something in every list and every nested record of every answer:
// a finding that stays, one that is new and one that was remediated, links, a queued and an e-mailed
// finding, a history entry, a library entry, a stored report, a setting, and data that the validation
// finds both an error and a warning in.
class EveryAnswer : public ::testing::Test, public UnlockedDatabase {
protected:
    // Rows go in after the rows they refer to: client, contact, engagement, scans, hosts,
    // findings, then links and history. The ids used here are the ones the argument table of the
    // test below passes, so the two have to change together.
    void SetUp() override
    {
        insert(client_row("c1").set("ticket_system_email", "tickets@acme.example"));
        insert(contact_row("k1", "c1").set("email", "kim@acme.example"));
        insert(engagement_row("e1", "c1"));
        insert(scan_row("s1", "e1").set("created_at", "2025-01-01T00:00:00+00:00"));
        insert(scan_row("s2", "e1").set("created_at", "2025-02-01T00:00:00+00:00").set("host_count", 1));
        insert(host_row("h1", "s1").set("ip_address", "10.0.0.1"));
        insert(host_row("h2", "s2").set("ip_address", "10.0.0.2"));
        // The plugin id ties findings together across the scans: f1 and f3 share 100, f2's 200 is
        // only in s1, and f4's 300 is only in s2.
        auto const finding = [](char const* id, char const* scan, char const* plugin, int severity) {
            return finding_row(id, scan)
                .set("plugin_id", plugin)
                .set("plugin_name", std::string("Plugin ") + plugin)
                .set("original_severity", severity);
        };
        insert(finding("f1", "s1", "100", 3));
        insert(finding("f2", "s1", "200", 2));
        insert(finding("f3", "s2", "100", 3).set("triage_status", "send_email").set("assignee_id", "k1"));
        insert(finding("f4", "s2", "300", 4)
                   .set("triage_status", "emailed")
                   .set("emailed_at", "2025-02-02T00:00:00.000Z"));
        // Deleted with its link left behind: the validation's error.
        insert(finding("f5", "s1", "400", 1).set("is_deleted", 1));
        insert(finding_host_row("l1", "f1", "h1").set("port", "443"));
        insert(finding_host_row("l3", "f3", "h2").set("port", "443"));
        insert(finding_host_row("l4", "f4", "h2").set("port", "80"));
        insert(finding_host_row("l5", "f5", "h1").set("port", "22"));
        insert(triage_history_row("t1", "f3").set("changed_at", "2025-02-01 10:00:00"));
        insert(TestRow("finding_library", {{"id", "lib1"},
                                           {"title", "Weak TLS"},
                                           {"severity", 3},
                                           {"category", "Web"},
                                           {"created_at", test_row_time},
                                           {"updated_at", test_row_time}}));
        insert(report_history_row("r1"));
        insert(TestRow("settings", {{"key", "firmName"}, {"value", "Firm"}, {"updated_at", test_row_time}}));
        preview_path_ = write_file("perimeter.nessus", preview_file).string();
        // The registry shares the fixture's state without owning it.
        states_.manage(std::shared_ptr<AppState>(std::shared_ptr<void>(), &state()));
    }

    Answer call(CommandEntry const& entry, json args)
    {
        auto recorder = std::make_shared<Recorder>();
        Invocation invocation;
        invocation.command = std::string(entry.name);
        invocation.payload = std::move(args);
        invocation.reply = std::make_shared<Reply>(recorder);
        invocation.states = &states_;
        // Runs the entry directly instead of through the dispatcher, so the answer is there when
        // it returns and the recorder can be read without waiting.
        entry.run(entry.name, invocation);
        return recorder->answer;
    }

    std::string preview_path_;
    StateRegistry states_;
};

// Every command that answers JSON answers the keys its row names, nothing more or less: the record
// declarations that `orvanta-invoke --records` prints hold for real answers. Hand-written answers (a
// contact or template answered from the values just bound, the comparison, the figures, the preview)
// are held to their declarations here.
TEST_F(EveryAnswer, HoldsExactlyTheKeysItsCommandDeclares)
{
    // Points the user's data directory at the fixture's folder, so that a command which looks it
    // up does not touch the real one. It is a named object because the setting has to last through
    // all the calls below.
    ScopedEnv data_home{"XDG_DATA_HOME", folder().path().string()};
    // Arguments by command name. The calls are made in the order of the command table, not in the
    // order written here, and a row must work on whatever the earlier commands have left behind.
    // The values also have to lead to filled lists and records, since an empty one is read as a
    // plain value and does not match its declaration.
    std::map<std::string, json> const args{
        {"get_settings", json::object()},
        {"get_clients", json::object()},
        {"update_client", {{"id", "c1"}, {"name", "Acme"}}},
        {"save_client_logo", {{"clientId", "c1"}, {"logoBase64", "aGk="}}},
        {"remove_client_logo", {{"clientId", "c1"}}},
        {"get_client_contacts", {{"clientId", "c1"}}},
        {"create_client_contact", {{"clientId", "c1"}, {"name", "Sam"}}},
        {"update_client_contact", {{"id", "k1"}, {"name", "Kim"}, {"email", "kim@acme.example"}}},
        {"get_severity_levels", json::object()},
        {"get_classification_markings", json::object()},
        {"get_engagements", {{"clientId", "c1"}}},
        {"update_engagement", {{"id", "e1"}, {"name", "Q1"}}},
        {"update_engagement_status", {{"engagementId", "e1"}, {"status", "active"}}},
        {"get_scans", {{"engagementId", "e1"}}},
        {"parse_nessus_file", {{"filePath", preview_path_}}},
        {"get_scan_comparison", {{"engagementId", "e1"}}},
        {"get_findings", {{"scanId", "s1"}}},
        {"get_finding", {{"findingId", "f1"}}},
        {"get_triage_findings", {{"scanId", "s2"}}},
        {"get_triage_history", {{"findingId", "f3"}}},
        {"get_library_findings", json::object()},
        {"get_library_finding", {{"id", "lib1"}}},
        {"get_library_categories", json::object()},
        {"create_library_finding", {{"title", "New"}, {"severity", 2}}},
        {"save_finding_to_library", {{"findingId", "f1"}}},
        {"add_library_finding_to_scan", {{"libraryFindingId", "lib1"}, {"scanId", "s2"}}},
        {"get_email_queue", json::object()},
        {"get_report_data", {{"scanId", "s1"}}},
        {"get_engagement_report_data", {{"engagementId", "e1"}}},
        {"validate_report_data", {{"scanId", "s1"}}},
        {"get_report_templates", json::object()},
        {"save_report_template",
         {{"name", "Mine"}, {"description", "d"}, {"templateType", "technical"}, {"config", "{}"}}},
        {"save_report_history",
         {{"name", "R"},
          {"clientName", "C"},
          {"engagementName", "E"},
          {"scanName", "S"},
          {"templateName", "T"},
          {"htmlContent", "<p>r</p>"}}},
        {"get_report_history", json::object()},
        {"get_report_history_stats", json::object()},
        {"get_dashboard_stats", json::object()},
        {"get_engagement_summary", {{"engagementId", "e1"}}},
    };

    std::set<std::string> checked;
    for (auto const& entry : command_table()) {
        // Commands without a record declaration have nothing to compare and need no entry in
        // `args`.
        if (entry.record == nullptr)
            continue;
        std::string const name(entry.name);
        SCOPED_TRACE(name);
        auto const found = args.find(name);
        // A command that gains a declaration but has no arguments here is reported by name, and
        // the loop goes on to check the others.
        if (found == args.end()) {
            ADD_FAILURE() << "no arguments for " << name << " in this test";
            continue;
        }
        checked.insert(name);
        auto const answer = call(entry, found->second);
        // Stops the whole test, since an error text cannot be parsed as a record. The remaining
        // commands are then not run.
        ASSERT_TRUE(answer.ok) << answer.text;
        auto const declared = entry.record->paths();
        // The answer is a JSON string holding the record's text, hence the two parses. The
        // declared paths are used twice: to recognise maps while reading, and as the expected
        // result. Equality catches both an undeclared key and a declared one that the answer
        // lacks.
        EXPECT_EQ(answer_paths(json::parse(json::parse(answer.text).get<std::string>()), declared), declared);
    }
    // The opposite check: a name left over here belongs to no command of the table, or to one
    // without a record declaration, and would otherwise sit unused.
    for (auto const& [name, unused] : args)
        EXPECT_TRUE(checked.contains(name)) << name << " is not a JSON command of the table";
}

} // namespace

// The e-mail road through the real dispatcher on an unlocked vault: a finding imported from a scan,
// triaged for sending, listed in the queue with its client's ticket address, and marked e-mailed.

#include "support/invoke_session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace orvanta::testing;
using nlohmann::json;

namespace {

constexpr char const* password = "pw";

// One run of the tool: unlocks (or sets the vault up) first, then the requests; one answer per request.
std::vector<json> run(TempDir const& home, std::vector<std::string> requests, bool first = false)
{
    // The request that opens the vault goes in front of the caller's own, since those need an open
    // vault. With first set it creates the vault under this password; the later runs on the same
    // home directory unlock it again.
    requests.insert(requests.begin(), invoke_request(first ? "create_bootstrap" : "unlock_with_password",
                                                     {{"masterPassword", password}}));
    auto answers = invoke_lines(home, requests);
    // ADD_FAILURE rather than an ASSERT macro, because ASSERT can only be used in a function that
    // returns void.
    if (!answers[0].contains("ok"))
        ADD_FAILURE() << "the vault did not open: " << answers[0].dump();
    // The opening answer is dropped so that callers count from their own requests: answers[0]
    // belongs to the first request they passed in.
    answers.erase(answers.begin());
    return answers;
}

// Gives the string under "ok". An error, a null or a number is recorded as a failure and gives "",
// which json::parse then rejects with an exception.
std::string ok_text(json const& answer)
{
    if (!answer.contains("ok") || !answer["ok"].is_string()) {
        ADD_FAILURE() << "expected a text answer, got " << answer.dump();
        return "";
    }
    return answer["ok"].get<std::string>();
}

// One host with one report item, so the import yields one finding on one host. The counts of 1
// expected below come from here.
constexpr char const* one_finding_scan =
    "<?xml version=\"1.0\"?>\n<NessusClientData_v2><Report name=\"Perimeter\"><ReportHost name=\"10.0.0.5\">"
    "<ReportItem port=\"443\" protocol=\"tcp\" svc_name=\"www\" severity=\"3\" pluginID=\"1001\" "
    "pluginName=\"Weak TLS\"/></ReportHost></Report></NessusClientData_v2>";

} // namespace

TEST(EmailQueueThroughInvoke, ATriagedFindingIsQueuedForItsClientAndMarkedEmailed)
{
    TempDir home;
    auto const client = ok_text(
        run(home,
            {invoke_request("create_client", {{"name", "Acme"}, {"ticketSystemEmail", "tickets@acme.test"}})},
            true)[0]);
    auto const engagement =
        ok_text(run(home, {invoke_request("create_engagement", {{"clientId", client}, {"name", "Q3"}})})[0]);
    auto const file = home.path() / "perimeter.nessus";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the next run imports it.
    std::ofstream(file, std::ios::binary) << one_finding_scan;
    auto const imported = run(home, {invoke_request("import_nessus_scan", {{"engagementId", engagement},
                                                                           {"filePath", file.string()}})});
    auto const scan = ok_text(imported[0]);
    auto const findings = run(home, {invoke_request("get_triage_findings", {{"scanId", scan}})});
    // The list arrives as JSON text inside the "ok" string, so it has to be parsed a second time.
    auto const listed = json::parse(ok_text(findings[0]));
    ASSERT_EQ(listed.size(), 1u);
    auto const finding = listed[0]["id"].get<std::string>();

    // The order of these requests carries the test: the queue is read before and after the mark,
    // the history after both status changes, and the clear with no ids comes ahead of the clear of
    // everything sent.
    auto const answers =
        run(home, {
                      invoke_request("save_finding_triage", {{"findingId", finding},
                                                             {"triageStatus", "send_email"},
                                                             {"triagePriority", nullptr}}),
                      invoke_request("get_email_queue"),
                      invoke_request("save_finding_emailed", {{"findingId", finding},
                                                              {"emailedAt", "2025-06-01T10:00:00.000Z"},
                                                              {"emailedBy", "Sam"},
                                                              {"emailedTo", "tickets@acme.test"}}),
                      invoke_request("get_email_queue"),
                      invoke_request("get_triage_history", {{"findingId", finding}}),
                      invoke_request("clear_sent_emails_by_ids", {{"findingIds", json::array()}}),
                      invoke_request("clear_sent_emails"),
                  });

    // Compared whole and not through ok_text, which would reject the null.
    EXPECT_EQ(answers[0], json({{"ok", nullptr}}));
    auto const queued = json::parse(ok_text(answers[1]));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["id"], finding);
    EXPECT_EQ(queued[0]["triageStatus"], "send_email");
    EXPECT_EQ(queued[0]["ticketSystemEmail"], "tickets@acme.test");
    EXPECT_EQ(queued[0]["clientName"], "Acme");
    EXPECT_EQ(queued[0]["affectedHostCount"], 1);
    EXPECT_EQ(answers[2], json({{"ok", nullptr}}));
    // Marking does not take the finding out of the queue. It stays listed as emailed until it is
    // cleared.
    auto const sent = json::parse(ok_text(answers[3]));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["triageStatus"], "emailed");
    EXPECT_EQ(sent[0]["emailedAt"], "2025-06-01T10:00:00.000Z");
    EXPECT_EQ(sent[0]["emailedTo"], "tickets@acme.test");
    std::vector<std::string> events;
    for (auto const& event : json::parse(ok_text(answers[4])))
        events.push_back(event["eventType"].get<std::string>() + ":" + event["newValue"].get<std::string>());
    // Sorted so that the comparison does not depend on the order in which the history is returned.
    // Two status changes and one send give three events.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"email_sent:tickets@acme.test", "status_change:emailed",
                                                "status_change:send_email"}));
    // An empty id list clears nothing rather than everything. Had it cleared the finding, the next
    // answer would be 0 and not 1.
    EXPECT_EQ(answers[5], json({{"ok", 0}}));
    EXPECT_EQ(answers[6], json({{"ok", 1}}));
}

/*
 * Runs the e-mail queue commands directly on the fixture's database and reads back the rows,
 * history and update times they leave. SetUp gives two clients a scan each, and the tests then add
 * findings in the states they need. A finding enters the queue as send_email and stays there as
 * emailed once the send is recorded; clearing sets its status and send columns to null, which
 * takes it out. Rows last for a whole test, so a loop over cases either empties the tables first
 * or builds on what the case before it left.
 */
#include "commands/email/email_queue.hpp"
#include "support/json_answers.hpp"
#include "support/triage_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

using Text = std::optional<std::string>;

// The expected values in the tests are written in this same order, so a change here has to be made
// there too.
std::vector<std::string> const emailed_columns{"triage_status", "emailed_at", "emailed_by", "emailed_to"};

// The fixture's client has a ticket address and a contact; a second client has neither.
class EmailQueue : public TriageFixture {
protected:
    void SetUp() override
    {
        // The base class goes first: the UPDATE below needs its client-1 row, and an UPDATE that
        // matches no row would pass without a word.
        TriageFixture::SetUp();
        execute("UPDATE client SET name = 'Mid', ticket_system_email = 'tickets@mid.test', "
                "email_subject_prefix = '[MID]' WHERE id = 'client-1'");
        insert(contact_row("contact-1", "client-1").set("email", "ann@mid.test"));
        insert(client_row("client-2").set("name", "Alpha"));
        insert(engagement_row("engagement-2", "client-2"));
        // The chain scan-2, engagement-2, client-2 is what ties a finding in scan-2 to the client
        // Alpha.
        insert(scan_row("scan-2", "engagement-2"));
    }

    nlohmann::json queue() { return parse(get_email_queue(state())); }

    // Hands back the Result unchecked, so that it serves both the successful marks and the check
    // of marks that change no finding.
    Result<void> emailed(std::string const& finding, std::string const& to = "tickets@mid.test")
    {
        return save_finding_emailed(state(),
                                    {finding, "2025-06-01T10:00:00.000Z", "Sam <sam@firm.test>", to});
    }

    // A row as an earlier send would have left it. Its send time differs from the one emailed()
    // writes, so the two cannot be mistaken for each other.
    void add_sent(std::string const& id)
    {
        add_finding(id, {{"triage_status", "emailed"},
                         {"emailed_at", "2025-05-01T00:00:00.000Z"},
                         {"emailed_by", "Sam"},
                         {"emailed_to", "tickets@mid.test"}});
    }
};
} // namespace

// The expected order shows three sort keys. "raised" leads by its consultant severity although its
// client is Mid; then Alpha comes before Mid although its title is Z; within Mid the missing title
// comes before "B".
TEST_F(EmailQueue, ListsQueuedAndSentFindingsOfLiveScansInOrder)
{
    add_finding("mid-b",
                {{"triage_status", "send_email"}, {"original_title", "B"}, {"assignee_id", "contact-1"}});
    // Being dismissed does not keep a finding out of the queue, and neither does having no title.
    add_finding("mid-untitled",
                {{"triage_status", "emailed"}, {"original_title", nullptr}, {"is_dismissed", 1}});
    add_finding("alpha-z", {{"triage_status", "send_email"}, {"original_title", "Z"}}, "scan-2");
    // No contact has the id "gone". The finding must still be listed, with a null name and
    // address, where an inner join on contacts would lose it.
    add_finding("raised",
                {{"triage_status", "send_email"}, {"consultant_severity", 4}, {"assignee_id", "gone"}});
    add_affected_hosts("mid-b", 3);
    // Any status but the two queue states stays out, the empty string and the null below included.
    for (auto const* status : {"open", "", "resolved"})
        add_finding(std::string("status-") + status, {{"triage_status", status}});
    add_finding("untriaged", {{"triage_status", nullptr}});
    // From here on a deleted mark sits on the finding, its scan, its engagement or its client in
    // turn. Each of these findings is otherwise ready to send, so a level left unchecked shows up
    // as an extra id.
    add_finding("deleted", {{"triage_status", "send_email"}, {"is_deleted", 1}});
    insert(scan_row("deleted-scan", test_engagement_id).set("is_deleted", 1));
    add_finding("in-deleted-scan", {{"triage_status", "send_email"}}, "deleted-scan");
    insert(engagement_row("deleted-engagement", "client-1").set("is_deleted", 1));
    insert(scan_row("scan-of-deleted-engagement", "deleted-engagement"));
    add_finding("in-deleted-engagement", {{"triage_status", "send_email"}}, "scan-of-deleted-engagement");
    insert(client_row("deleted-client").set("is_deleted", 1));
    insert(engagement_row("engagement-of-deleted-client", "deleted-client"));
    insert(scan_row("scan-of-deleted-client", "engagement-of-deleted-client"));
    add_finding("of-deleted-client", {{"triage_status", "send_email"}}, "scan-of-deleted-client");

    auto const list = queue();

    // ASSERT, because the checks below index into the list.
    ASSERT_EQ(ids_in(list), (std::vector<std::string>{"raised", "alpha-z", "mid-untitled", "mid-b"}));
    // The complete set of field names, so a field added, dropped or renamed fails here.
    // nlohmann::json keeps keys sorted by character code, which puts emailSubjectPrefix before
    // emailedAt: capitals come before small letters.
    EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"affectedHostCount",
                                                          "assigneeEmail",
                                                          "assigneeId",
                                                          "assigneeName",
                                                          "clientName",
                                                          "consultantSeverity",
                                                          "consultantTitle",
                                                          "emailSubjectPrefix",
                                                          "emailedAt",
                                                          "emailedBy",
                                                          "emailedTo",
                                                          "engagementName",
                                                          "id",
                                                          "isDismissed",
                                                          "isReviewed",
                                                          "originalSeverity",
                                                          "originalTitle",
                                                          "pluginId",
                                                          "riskNote",
                                                          "scanId",
                                                          "scanName",
                                                          "ticketSystemEmail",
                                                          "triageNotes",
                                                          "triagePriority",
                                                          "triageStatus"}));
    auto const& raised = list[0];
    EXPECT_EQ(raised["assigneeId"], "gone");
    EXPECT_EQ(raised["assigneeName"], nullptr);
    EXPECT_EQ(raised["assigneeEmail"], nullptr);
    // A finding without affected hosts counts 0, not null.
    EXPECT_EQ(raised["affectedHostCount"], 0);
    EXPECT_EQ(raised["ticketSystemEmail"], "tickets@mid.test");
    EXPECT_EQ(raised["emailSubjectPrefix"], "[MID]");
    EXPECT_EQ(raised["clientName"], "Mid");
    EXPECT_EQ(raised["engagementName"], "Engagement");
    EXPECT_EQ(raised["scanName"], "Scan scan-1");
    // Alpha has no ticket address, yet its finding is queued all the same with null in that place.
    EXPECT_EQ(list[1]["ticketSystemEmail"], nullptr);
    EXPECT_EQ(list[1]["emailSubjectPrefix"], nullptr);
    // Stored as the integer 1, answered as a JSON boolean.
    EXPECT_EQ(list[2]["isDismissed"], true);
    EXPECT_EQ(list[2]["triageStatus"], "emailed");
    EXPECT_EQ(list[3]["assigneeName"], "Contact contact-1");
    EXPECT_EQ(list[3]["assigneeEmail"], "ann@mid.test");
    EXPECT_EQ(list[3]["affectedHostCount"], 3);
}

// Every mark that succeeds adds an email_sent event. A status_change event joins it only if the
// stored status was not emailed already, so marking twice records two sends but one change.
TEST_F(EmailQueue, MarkingEmailedRecordsTheSendAndTheFirstChangeOfStatus)
{
    struct Case {
        char const* name;
        Text stored_status;
        // Each entry is the event type, the old value and the new value.
        std::vector<HistoryTuple> history;
    };
    std::vector<Case> const cases{
        {"queued",
         "send_email",
         {{"email_sent", std::nullopt, "tickets@mid.test"}, {"status_change", "send_email", "emailed"}}},
        {"sent before", "emailed", {{"email_sent", std::nullopt, "tickets@mid.test"}}},
        {"never triaged",
         std::nullopt,
         {{"email_sent", std::nullopt, "tickets@mid.test"}, {"status_change", std::nullopt, "emailed"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds the same id "f" again, so the rows of the last case must go. The history
        // is deleted before the findings it belongs to.
        exec("DELETE FROM triage_history; DELETE FROM finding;");
        // The send columns start out filled, so the check below proves that a new send overwrites
        // the details of an older one.
        add_finding("f", {{"triage_status", c.stored_status},
                          {"emailed_at", "earlier"},
                          {"emailed_by", "someone"},
                          {"emailed_to", "old@mid.test"}});

        EXPECT_TRUE(emailed("f").ok());

        EXPECT_EQ(history_of("f"), c.history);
        EXPECT_EQ(columns_of("f", emailed_columns),
                  (std::vector<Text>{"emailed", "2025-06-01T10:00:00.000Z", "Sam <sam@firm.test>",
                                     "tickets@mid.test"}));
        // The row's update time is not taken from the emailedAt argument, which goes unchanged
        // into emailed_at.
        EXPECT_EQ(columns_of("f", {"updated_at"})[0], "2025-03-01T08:15:02.418230+00:00");
    }
}

TEST_F(EmailQueue, AMarkThatChangesNoFindingLeavesNoHistory)
{
    // The shared helper chooses the finding ids and makes the calls through this lambda; the
    // columns passed in are the ones a mark would write.
    expect_no_trace_when_no_finding_changes({{"triage_status", "send_email"}}, emailed_columns,
                                            [&](std::string const& id) { return emailed(id); });
}

TEST_F(EmailQueue, ClearingTakesOnlySentFindingsOutOfTheQueue)
{
    // Nothing to clear is a success with a count of 0, not an error.
    EXPECT_EQ(ok(clear_sent_emails(state())), 0u);

    for (auto const* id : {"sent-1", "sent-2", "sent-3"})
        add_sent(id);
    add_finding("pending-1", {{"triage_status", "send_email"}});
    add_finding("pending-2", {{"triage_status", "send_email"}});
    // Four rows are emailed at this point, but this one is deleted: the count below is 3 and its
    // status stays.
    add_finding("sent-deleted", {{"triage_status", "emailed"}, {"is_deleted", 1}});

    EXPECT_EQ(ok(clear_sent_emails(state())), 3u);

    // The status goes back to null along with the send details, so the finding looks as if it had
    // never been triaged.
    EXPECT_EQ(columns_of("sent-1", emailed_columns), (std::vector<Text>{Text(), Text(), Text(), Text()}));
    // Cleared rows get a new update time, while the pending one checked next keeps its old time.
    EXPECT_NE(columns_of("sent-1", {"updated_at"})[0], untouched_time);
    EXPECT_EQ(columns_of("pending-2", {"triage_status", "updated_at"}),
              (std::vector<Text>{"send_email", untouched_time}));
    EXPECT_EQ(columns_of("sent-deleted", {"triage_status"})[0], "emailed");
    // Clearing writes no history event, unlike marking.
    EXPECT_EQ(history_rows(), 0);
}

TEST_F(EmailQueue, ClearingByIdsCountsTheSentFindingsItClears)
{
    add_sent("sent-1");
    add_sent("sent-2");
    add_finding("pending", {{"triage_status", "send_email"}});
    struct Case {
        char const* name;
        std::vector<std::string> ids;
        std::uint64_t cleared;
    };
    // The cases share their rows and must run in this order: the last one counts 0 because the
    // second has already cleared sent-1. A repeated id counts once, since after the first clear
    // sent-2 is no longer emailed.
    std::vector<Case> const cases{
        {"none listed", {}, 0},
        {"one sent, one pending, one unknown", {"sent-1", "pending", "no-such-finding"}, 1},
        {"the same sent finding twice", {"sent-2", "sent-2"}, 1},
        {"already cleared", {"sent-1"}, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ok(clear_sent_emails_by_ids(state(), {c.ids})), c.cleared);
    }
    EXPECT_EQ(columns_of("pending", {"triage_status"})[0], "send_email");
    EXPECT_EQ(history_rows(), 0);
}

TEST_F(EmailQueue, ClearingByIdsIsAllOrNothing)
{
    for (auto const* id : {"sent-1", "sent-2", "sent-3"})
        add_sent(id);
    // The trigger lets sent-1 through and stops at sent-2. In SQLite, ABORT undoes just the
    // statement that failed, so sent-1 can only get its values back through a rollback of the
    // whole transaction. A temporary trigger belongs to one connection, so it has to be made on
    // the one the command uses.
    exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON finding WHEN OLD.id = 'sent-2' "
         "BEGIN SELECT RAISE(ABORT, 'boom'); END;");

    // With an empty list no row is updated, so the trigger does not fire and the call succeeds.
    EXPECT_EQ(ok(clear_sent_emails_by_ids(state(), {{}})), 0u);
    EXPECT_EQ(error_text(clear_sent_emails_by_ids(state(), {{"sent-1", "sent-2", "sent-3"}})), "boom");

    // The write before the failing one is undone with it.
    for (auto const* id : {"sent-1", "sent-2", "sent-3"})
        EXPECT_EQ(columns_of(id, emailed_columns),
                  (std::vector<Text>{"emailed", "2025-05-01T00:00:00.000Z", "Sam", "tickets@mid.test"}))
            << id;
    // SQLite refuses to begin a transaction inside another one, so one left open here would get in
    // the way of later writes.
    EXPECT_FALSE(in_transaction());

    // Once the write goes through, the same call clears them all.
    exec("DROP TRIGGER refuse;");
    EXPECT_EQ(ok(clear_sent_emails_by_ids(state(), {{"sent-1", "sent-2", "sent-3"}})), 3u);
    EXPECT_EQ(columns_of("sent-3", {"triage_status"})[0], std::nullopt);
}

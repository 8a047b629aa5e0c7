#include "core/data_folder_lock.hpp"
#include "db/database.hpp"
#include "state/unlock.hpp"
#include "support/invoke_session.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace orvanta::testing;

namespace {

ProcessOutput invoke(TempDir const& home, std::string const& input, std::string const& options = "")
{
    return run_command_line("env XDG_DATA_HOME=" + shell_quote(home.path().string()) + " " +
                                shell_quote(ORVANTA_INVOKE_BINARY) + " " + options,
                            input, home.path());
}

std::string day_log(TempDir const& home)
{
    std::string text;
    for (auto const& entry : std::filesystem::directory_iterator(home / "orvanta-report" / "logs"))
        text += read_text_file(entry.path());
    return text;
}

constexpr char const* password = "correct horse battery staple";

// One run over a data folder whose vault exists (or is made by the first request), with the process's
// file size limit at `file_size_limit` bytes when given; each answer parsed.
std::vector<nlohmann::json> unlocked_run(TempDir const& home, std::vector<std::string> requests,
                                         std::optional<std::uintmax_t> file_size_limit = std::nullopt,
                                         bool first = false)
{
    requests.insert(requests.begin(), invoke_request(first ? "create_bootstrap" : "unlock_with_password",
                                                     {{"masterPassword", password}}));
    std::string const limit =
        file_size_limit ? "prlimit --fsize=" + std::to_string(*file_size_limit) + " -- " : "";
    auto answers = invoke_lines(home, requests, "", limit);
    EXPECT_TRUE(answers[0].contains("ok")) << "the vault did not open: " << answers[0].dump();
    answers.erase(answers.begin());
    return answers;
}

std::string ok_text(nlohmann::json const& answer)
{
    EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_string()) << answer.dump();
    return answer.contains("ok") && answer["ok"].is_string() ? answer["ok"].get<std::string>() : "";
}

// An export of `hosts` hosts with `items` items each over 500 plugin ids.
std::string generated_export(int hosts, int items)
{
    std::string text = "<?xml version=\"1.0\"?>\n<NessusClientData_v2><Report name=\"Generated\">\n";
    for (int h = 0; h < hosts; ++h) {
        text += "<ReportHost name=\"10.0." + std::to_string(h / 256) + "." + std::to_string(h % 256) + "\">";
        for (int i = 0; i < items; ++i) {
            auto const id = std::to_string(1000 + (h * 7 + i * 13) % 500);
            text += "<ReportItem port=\"" + std::to_string(1 + (h * 31 + i) % 65535) +
                    "\" svc_name=\"www\" protocol=\"tcp\" severity=\"" + std::to_string(i % 5) +
                    "\" pluginID=\"" + id + "\" pluginName=\"Plugin " + id + "\"><description>About " + id +
                    "</description><solution>Fix " + id + "</solution><plugin_output>seen on host " +
                    std::to_string(h) + "</plugin_output></ReportItem>";
        }
        text += "</ReportHost>\n";
    }
    return text + "</Report></NessusClientData_v2>\n";
}

std::uintmax_t size_beside(std::filesystem::path const& database)
{
    std::uintmax_t total = 0;
    for (char const* suffix : {"", "-wal", "-journal"}) {
        std::error_code missing;
        auto const size = std::filesystem::file_size(database.string() + suffix, missing);
        total = std::max(total, missing ? 0 : size);
    }
    return total;
}

} // namespace

TEST(OrvantaInvoke, AnswersEachLineInOrderThroughTheRealDispatcher)
{
    TempDir home;
    auto const result =
        invoke(home, "{\"cmd\":\"Get_Clients\"}\n"
                     "\n"
                     "{\"cmd\":\"log_frontend_event\",\"args\":{\"level\":\"error\",\"message\":"
                     "\"Logo missing\"}}\n"
                     "{\"cmd\":\"log_frontend_event\"}\n"
                     "not json\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\"err\":\"Command Get_Clients not found\"}\n"
              "{\"ok\":null}\n"
              "{\"err\":\"invalid args `level` for command `log_frontend_event`: command "
              "log_frontend_event missing required key level\"}\n"
              "{\"err\":\"invalid request line: expected {\\\"cmd\\\": NAME, \\\"args\\\": VALUE}\"}\n");
    EXPECT_NE(day_log(home).find(
                  "ERROR orvanta_report_lib::commands::settings: [FE] Logo missing source=\"frontend\"\n"),
              std::string::npos);
}

TEST(OrvantaInvoke, ListsEveryCommandWithItsArgumentKindsAndResultKind)
{
    TempDir home;
    auto const result = invoke(home, "", "--list");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // One line of each argument kind, result kind and mode.
    for (char const* line : {
             "export_logs task text\n",
             "get_settings sync json\n",
             "signal_app_ready sync null\n",
             "check_bootstrap_exists sync bool\n",
             "unlock_with_password sync null masterPassword:secret\n",
             "create_engagement sync text clientId:string name:string engagementType:string? "
             "referenceNumber:string? startDate:string? endDate:string? consultantName:string?\n",
             "update_finding sync null findingId:string consultantTitle:string? "
             "consultantDescription:string? "
             "consultantSolution:string? consultantSeverity:integer?\n",
             "bulk_update_findings sync null findingIds:strings action:string value:string?\n",
             "set_debug_mode sync null enabled:bool\n",
         }) {
        SCOPED_TRACE(line);
        EXPECT_NE(result.out.find(line), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(home / "orvanta-report")) << "--list must not touch the data folder";
}

TEST(OrvantaInvoke, ListsTheRecordKeysOfEveryJsonCommandAndOfNoOther)
{
    TempDir home;
    auto const result = invoke(home, "", "--records");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // A record's keys, a list's element's, a nested record's, a map's, and none for a list of texts.
    for (char const* line : {
             "get_severity_levels colorHex id name numericRank shortName\n",
             "update_client_contact clientId createdAt email id name phone role updatedAt\n",
             "get_settings *\n",
             "get_library_categories\n",
             "get_report_history_stats count totalBytes\n",
         }) {
        SCOPED_TRACE(line);
        EXPECT_NE(result.out.find(line), std::string::npos);
    }
    EXPECT_NE(result.out.find(" affectedHosts.ipAddress affectedHosts.operatingSystem "), std::string::npos);
    EXPECT_NE(result.out.find(" findingHosts.*.fqdn "), std::string::npos);
    EXPECT_EQ(result.out.find("\nget_debug_mode"), std::string::npos);
    EXPECT_EQ(result.out.find("\nexport_logs"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home / "orvanta-report"))
        << "--records must not touch the data folder";
}

// Copying a JSON value recurses once per level: a request this deep once overflowed the stack.
TEST(OrvantaInvoke, RefusesARequestNestedTooDeeplyAndGoesOn)
{
    TempDir home;
    std::size_t const levels = 300'000;
    std::string const deep = "{\"cmd\":\"log_frontend_event\",\"args\":{\"level\":\"info\",\"message\":\"x\","
                             "\"data\":" +
                             std::string(levels, '[') + std::string(levels, ']') + "}}\n";
    auto const result = invoke(home, deep + "{\"cmd\":\"Get_Clients\"}\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\"err\":\"Request nested too deeply: more than 512 levels of arrays and objects\"}\n"
              "{\"err\":\"Command Get_Clients not found\"}\n");
}

// The program holds its data folder; a tool run on it meanwhile would write behind the program's back.
TEST(OrvantaInvoke, RefusesADataFolderThatTheProgramHolds)
{
    TempDir home;
    auto const data = home / "orvanta-report";
    std::filesystem::create_directories(data);
    auto held = orvanta::DataFolderLock::try_acquire(data);
    ASSERT_TRUE(held && held.value());

    auto const refused = invoke(home, "{\"cmd\":\"get_clients\"}\n");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "orvanta-invoke: OrvantaReport is already running on this data folder: " +
                               data.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(data / "orvanta.db"));

    held.value().reset();
    auto const after = invoke(home, "{\"cmd\":\"log_frontend_event\",\"args\":{\"level\":\"info\","
                                    "\"message\":\"x\"}}\n");
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(after.out, "{\"ok\":null}\n");
}

// A write past the file size limit fails like a full disk: the import answers an error, nothing of it
// stays, the process answers on, and the same import succeeds once the limit is gone.
TEST(OrvantaInvoke, AnImportPastTheFileSizeLimitFailsAndTheProgramGoesOn)
{
    TempDir home;
    auto const small = home / "small.nessus";
    auto const large = home / "large.nessus";
    std::ofstream(small, std::ios::binary) << generated_export(2, 3);
    std::ofstream(large, std::ios::binary) << generated_export(200, 50);

    auto const made =
        unlocked_run(home, {invoke_request("create_client", {{"name", "Acme"}})}, std::nullopt, true);
    auto const client = ok_text(made[0]);
    auto const engagement = ok_text(
        unlocked_run(home, {invoke_request("create_engagement", {{"clientId", client}, {"name", "Q1"}})})[0]);
    auto const import_large =
        invoke_request("import_nessus_scan", {{"engagementId", engagement}, {"filePath", large.string()}});
    auto const list_scans = invoke_request("get_scans", {{"engagementId", engagement}});
    auto const before = unlocked_run(
        home,
        {invoke_request("import_nessus_scan", {{"engagementId", engagement}, {"filePath", small.string()}}),
         list_scans});
    ok_text(before[0]);

    // Room for the commands' small writes, not for the scan.
    auto const limit = size_beside(home / "orvanta-report" / "orvanta.db") + (std::uintmax_t{256} << 10);
    auto const limited = unlocked_run(home, {import_large, list_scans}, limit);
    // The cause, with SQLite's answer to the refused write beside it (some writes it answers as a full disk).
    auto const refused = limited[0].value("err", "");
    EXPECT_TRUE(refused == "The file size limit was reached (disk I/O error)" ||
                refused == "The disk is full (database or disk is full)")
        << limited[0].dump();
    EXPECT_EQ(limited[1], before[1]);

    auto const after = unlocked_run(home, {list_scans, import_large, list_scans});
    EXPECT_EQ(after[0], before[1]);
    ok_text(after[1]);
    EXPECT_EQ(parsed_ok(after[2]).size(), 2u) << after[2].dump();
}

// A value a request carries reaches the log cut to a bound, with its length; the answer is the one the
// whole value gives.
TEST(OrvantaInvoke, LogsAMegabyteArgumentCutWithItsLength)
{
    TempDir home;
    std::string const huge(1'000'000, 'x');
    auto const client = ok_text(
        unlocked_run(home, {invoke_request("create_client", {{"name", "Acme"}})}, std::nullopt, true)[0]);
    auto const file = home / "small.nessus";
    std::ofstream(file, std::ios::binary) << generated_export(2, 3);
    struct Case {
        char const* label;
        std::string request;
        nlohmann::json answer;
    } const cases[] = {
        {"delete_client", invoke_request("delete_client", {{"id", huge}}), {{"ok", nullptr}}},
        {"create_engagement",
         invoke_request("create_engagement", {{"clientId", huge}, {"name", "Q1"}}),
         {{"err", "FOREIGN KEY constraint failed"}}},
        {"import_nessus_scan",
         invoke_request("import_nessus_scan", {{"engagementId", huge}, {"filePath", file.string()}}),
         {{"err", "FOREIGN KEY constraint failed"}}},
        {"bulk_update_findings",
         invoke_request("bulk_update_findings",
                        {{"findingIds", nlohmann::json::array({"f"})}, {"action", huge}}),
         {{"err", "Unknown bulk action: " + huge}}},
        {"log_frontend_event",
         invoke_request("log_frontend_event", {{"level", "error"}, {"message", huge}}),
         {{"ok", nullptr}}},
    };
    std::vector<std::string> requests{invoke_request("set_debug_mode", {{"enabled", true}})};
    for (auto const& c : cases)
        requests.push_back(c.request);
    auto const answers = unlocked_run(home, requests);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(answers[i + 1], cases[i].answer);
    }

    auto const log = day_log(home);
    std::size_t cut = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(line.size(), 1024 + 300) << line.substr(0, 200);
        if (line.find("x\u2026 (1,000,000 bytes)\"") != std::string::npos)
            ++cut;
    }
    // The three ids and the action; the page's message has a shorter bound of its own.
    EXPECT_EQ(cut, 4u) << log.substr(0, 4000);
}

// The same bound holds for what is written when a value grows as it is escaped: line separators (nine
// bytes each as written) and control characters (six) from outside take no more room in a line than
// letters do.
TEST(OrvantaInvoke, LogsValuesThatGrowWhenEscapedWithinTheSameBound)
{
    TempDir home;
    std::string separators;
    for (int i = 0; i < 100'000; ++i)
        separators += "\u2028";
    std::string const controls(100'000, '\x1b');
    ok_text(unlocked_run(home, {invoke_request("create_client", {{"name", "Acme"}})}, std::nullopt, true)[0]);
    unlocked_run(home,
                 {invoke_request("set_debug_mode", {{"enabled", true}}),
                  invoke_request("delete_client", {{"id", separators}}),
                  invoke_request("create_engagement", {{"clientId", controls}, {"name", "Q1"}}),
                  invoke_request("import_nessus_scan", {{"engagementId", separators}, {"filePath", "x"}}),
                  invoke_request("bulk_update_findings",
                                 {{"findingIds", nlohmann::json::array({"f"})}, {"action", controls}}),
                  invoke_request("log_frontend_event", {{"level", "error"}, {"message", separators}})});

    auto const log = day_log(home);
    std::size_t cut = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // The page's message is a message, under the bound of messages.
        bool const page_message = line.find("[FE] ") != std::string::npos;
        EXPECT_LT(line.size(), page_message ? 4096 + 300 : 1024 + 300) << line.substr(0, 200);
        for (char const* length : {"\u2026 (300,000 bytes)", "\u2026 (100,000 bytes)"})
            if (line.find(length) != std::string::npos)
                ++cut;
    }
    // The four values; the page's message is kept to its first characters before it reaches the log.
    EXPECT_EQ(cut, 4u) << log.substr(0, 4000);
}

// Before a vault exists the connection has no key, and nothing may write the file: a database written
// without a key would keep create_bootstrap from ever making one. Every command of the table runs on a
// fresh folder, each argument given a value of its kind; the file stays empty, and the vault can then
// be made. The commands answer as before, with the errors of a database without its tables.
TEST(OrvantaInvoke, NoCommandWritesTheDatabaseBeforeTheVaultExists)
{
    TempDir home;
    auto const table = invoke(home, "", "--list");
    ASSERT_EQ(table.exit_code, 0) << table.err;
    nlohmann::json const values = {{"string", "127.0.0.1"}, {"secret", "x"}, {"bool", false},
                                   {"integer", 1},          {"port", 1},     {"strings", {"x"}}};
    std::vector<std::string> requests;
    std::istringstream lines(table.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name, mode, result, argument;
        words >> name >> mode >> result;
        if (name == "create_bootstrap")
            continue;
        nlohmann::json args = nlohmann::json::object();
        while (words >> argument) {
            auto const colon = argument.find(':');
            auto kind = argument.substr(colon + 1);
            if (kind.ends_with('?'))
                kind.pop_back();
            ASSERT_TRUE(values.contains(kind)) << line;
            args[argument.substr(0, colon)] = values[kind];
        }
        requests.push_back(invoke_request(name, args));
    }
    ASSERT_GT(requests.size(), 80u);
    auto const answers = invoke_lines(home, requests,
                                      "--save-path " + shell_quote((home / "saved.csv").string()) +
                                          " --desktop-log " + shell_quote((home / "desktop.log").string()));
    auto const data = home / "orvanta-report";
    EXPECT_EQ(std::filesystem::file_size(data / "orvanta.db"), 0u);
    for (char const* side : {"orvanta.db-wal", "orvanta.db-shm", "orvanta.db-journal"})
        EXPECT_FALSE(std::filesystem::exists(data / side)) << side;
    // The answers come in the order they are given, the tasks' when they end: looked up by text.
    std::string all;
    for (auto const& answer : answers)
        all += answer.dump() + "\n";
    for (char const* expected :
         {"{\"err\":\"no such table: finding_host\"}", "{\"err\":\"no such table: client\"}"})
        EXPECT_NE(all.find(expected), std::string::npos) << expected;
    EXPECT_EQ(all.find("readonly"), std::string::npos) << all;

    auto const made =
        invoke_lines(home, {invoke_request("create_bootstrap", {{"masterPassword", password}})});
    EXPECT_TRUE(made[0].contains("ok")) << made[0].dump();
}

namespace {

// A vault over two clients and an engagement with two scans of the same export, and the lists that show
// them.
struct TwoScans {
    std::string first_scan;
    std::string list_clients;
    std::string list_scans;
    std::vector<nlohmann::json> lists; // what they answered
};

TwoScans two_scans(TempDir const& home)
{
    auto const file = home / "scan.nessus";
    std::ofstream(file, std::ios::binary) << generated_export(100, 30);
    auto const made = unlocked_run(home,
                                   {invoke_request("create_client", {{"name", "Acme"}}),
                                    invoke_request("create_client", {{"name", "Beta"}})},
                                   std::nullopt, true);
    auto const engagement = ok_text(unlocked_run(
        home, {invoke_request("create_engagement", {{"clientId", ok_text(made[0])}, {"name", "Q1"}})})[0]);
    auto const import =
        invoke_request("import_nessus_scan", {{"engagementId", engagement}, {"filePath", file.string()}});
    TwoScans scans;
    scans.first_scan = ok_text(unlocked_run(home, {import, import})[0]);
    scans.list_clients = invoke_request("get_clients");
    scans.list_scans = invoke_request("get_scans", {{"engagementId", engagement}});
    scans.lists = unlocked_run(home, {scans.list_clients, scans.list_scans});
    EXPECT_EQ(parsed_ok(scans.lists[1]).size(), 2u);
    return scans;
}

std::vector<nlohmann::json> answer_lines(std::string const& text)
{
    std::vector<nlohmann::json> parsed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        parsed.push_back(nlohmann::json::parse(line));
    return parsed;
}

// A file size limit between the size of the delete's journal and that of the file.
std::uintmax_t limit_below_the_file(TempDir const& home)
{
    return std::filesystem::file_size(home / "orvanta-report" / "orvanta.db") * 85 / 100;
}

} // namespace

// A delete that the disk refuses half-way, under a file size limit between the size of its journal and
// that of the file: SQLite cannot put the earlier pages back either, and keeps them in the journal. No
// command then answers what the half-written file would give (empty lists, once): every one says that
// the change could not be undone yet. The next run, without the limit, finds everything as it was.
TEST(OrvantaInvoke, ARefusedWriteThatCouldNotBeUndoneIsSaidByEveryCommandUntilItIs)
{
    TempDir home;
    auto const scans = two_scans(home);
    auto const limit = limit_below_the_file(home);
    auto const limited = unlocked_run(
        home,
        {invoke_request("delete_scan", {{"scanId", scans.first_scan}}), scans.list_clients, scans.list_scans,
         invoke_request("create_client", {{"name", "Gamma"}}), scans.list_scans},
        limit);
    for (std::size_t i = 0; i < limited.size(); ++i)
        EXPECT_EQ(limited[i], (nlohmann::json{{"err", orvanta::unfinished_undo_text}})) << i;
    auto const journal = home / "orvanta-report" / "orvanta.db-journal";
    std::error_code missing;
    EXPECT_GT(std::filesystem::file_size(journal, missing), limit / 4);

    EXPECT_EQ(unlocked_run(home, {scans.list_clients, scans.list_scans}), scans.lists);
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// The unlock that has to put the pages of such a journal back into a file it may only read: the disk's
// refusal, not a wrong key, and the journal stays for an unlock that can write.
TEST(OrvantaInvoke, AnUnlockThatMustUndoAWriteOnAReadOnlyFileIsNotCalledAWrongKey)
{
    TempDir home;
    if (run_command_line("unshare -m true", "", home.path()).exit_code != 0)
        GTEST_SKIP() << "a private mount namespace (unshare -m, as root) is needed for a read-only file";
    auto const scans = two_scans(home);
    unlocked_run(home, {invoke_request("delete_scan", {{"scanId", scans.first_scan}})},
                 limit_below_the_file(home));
    auto const database = home / "orvanta-report" / "orvanta.db";
    ASSERT_TRUE(std::filesystem::exists(database.string() + "-journal"));

    std::ofstream(home / "unlock.txt")
        << invoke_request("unlock_with_password", {{"masterPassword", password}}) << scans.list_clients;
    auto const file = shell_quote(database.string());
    std::string const script = "set -e; mount --bind " + file + " " + file + "; mount -o remount,bind,ro " +
                               file + "; env XDG_DATA_HOME=" + shell_quote(home.path().string()) + " " +
                               shell_quote(ORVANTA_INVOKE_BINARY) + " < " +
                               shell_quote((home / "unlock.txt").string());
    auto const ran = run_command_line("unshare -m sh -c " + shell_quote(script), "", home.path());
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    auto const refused = answer_lines(ran.out);
    ASSERT_EQ(refused.size(), 2u) << ran.out;
    EXPECT_EQ(refused[0],
              (nlohmann::json{{"err", orvanta::disk_refused_unlock_text("the database file is read-only")}}));
    EXPECT_TRUE(std::filesystem::exists(database.string() + "-journal"));

    EXPECT_EQ(unlocked_run(home, {scans.list_clients, scans.list_scans}), scans.lists);
}

namespace {

// The vault of a data folder made by `home` with one client, and the two requests that unlock it.
struct Vault {
    std::string by_password;
    std::string by_code;
};

Vault vault_with_a_client(TempDir const& home)
{
    auto const code =
        ok_text(invoke_lines(home, {invoke_request("create_bootstrap", {{"masterPassword", password}}),
                                    invoke_request("create_client", {{"name", "Acme"}})})[0]);
    return {invoke_request("unlock_with_password", {{"masterPassword", password}}),
            invoke_request("unlock_with_backup_code", {{"backupCode", code}})};
}

// Unlocks the vault of `home` with each of its secrets on a disk that refuses the writes an unlock needs
// (the log's index of a file in WAL mode): under a file size limit, or on a file system with 20 KiB free
// (a small tmpfs in a private mount namespace, which the data folder is copied to). The answer says that
// the disk refused, for `reason`; the file is as it was and nothing is left beside it; and the same
// unlock works once the disk takes writes (without the limit, or with the filler gone).
void expect_refused_unlocks(TempDir const& home, Vault const& vault, bool full_disk,
                            std::string const& reason)
{
    auto const data = home / "orvanta-report";
    auto const list_clients = invoke_request("get_clients");
    for (auto const& unlock : {vault.by_password, vault.by_code}) {
        SCOPED_TRACE(unlock);
        TempDir work;
        auto const disk = work / "disk";
        std::filesystem::create_directory(disk);
        std::ofstream(work / "requests.txt") << unlock << list_clients;
        auto const run = [&](std::filesystem::path const& folder, std::string const& launcher,
                             char const* answers) {
            return "env XDG_DATA_HOME=" + shell_quote(folder.string()) + " " + launcher +
                   shell_quote(ORVANTA_INVOKE_BINARY) + " < " +
                   shell_quote((work / "requests.txt").string()) + " > " +
                   shell_quote((work / answers).string()) + "; ";
        };
        auto const keep = [&](std::filesystem::path const& folder) {
            return "LC_ALL=C ls -A " + shell_quote(folder.string()) + " > " +
                   shell_quote((work / "left.txt").string()) + "; cp " +
                   shell_quote((folder / "orvanta.db").string()) + " " +
                   shell_quote((work / "refused.db").string()) + "; ";
        };
        auto const before = read_text_file(data / "orvanta.db");
        std::string script = "set -e; ";
        if (full_disk) {
            // Less room than the index's first 32 KiB.
            auto const filler = shell_quote((disk / "filler").string());
            script += "mount -t tmpfs -o size=4m orvanta-full " + shell_quote(disk.string()) + "; cp -a " +
                      shell_quote(data.string()) + " " + shell_quote(disk.string()) +
                      "; free=$(df --output=avail -B1 " + shell_quote(disk.string()) +
                      " | tail -1); fallocate -l $((free - 20480)) " + filler + "; " +
                      run(disk, "", "refused.txt") + keep(disk / "orvanta-report") + "rm " + filler + "; " +
                      run(disk, "", "later.txt");
        } else {
            script += run(home.path(), "prlimit --fsize=20000 -- ", "refused.txt") + keep(data) +
                      run(home.path(), "", "later.txt");
        }
        auto const ran = run_command_line((full_disk ? "unshare -m sh -c " : "sh -c ") + shell_quote(script),
                                          "", work.path());
        ASSERT_EQ(ran.exit_code, 0) << ran.err;

        auto const refused = answer_lines(read_text_file(work / "refused.txt"));
        ASSERT_EQ(refused.size(), 2u);
        EXPECT_EQ(refused[0], (nlohmann::json{{"err", orvanta::disk_refused_unlock_text(reason)}}));
        EXPECT_EQ(refused[1], (nlohmann::json{{"err", "file is not a database"}}));
        EXPECT_EQ(read_text_file(work / "left.txt"),
                  "logs\norvanta-report.lock\norvanta.bootstrap\norvanta.db\n");
        EXPECT_TRUE(read_text_file(work / "refused.db") == before) << "the refused unlock changed the file";
        auto const later = answer_lines(read_text_file(work / "later.txt"));
        ASSERT_EQ(later.size(), 2u);
        EXPECT_EQ(later[0], (nlohmann::json{{"ok", nullptr}}));
        EXPECT_EQ(parsed_ok(later[1]).size(), 1u) << later[1].dump();
    }
}

} // namespace

// The right password or backup code under a file size limit is not called a wrong key; a key that is
// not the file's keeps that answer.
TEST(OrvantaInvoke, AnUnlockPastTheFileSizeLimitIsNotCalledAWrongKey)
{
    TempDir home;
    auto const vault = vault_with_a_client(home);
    expect_refused_unlocks(home, vault, false, "the file size limit was reached");

    // A key that is not the file's: the vault of another folder over this file.
    TempDir other;
    invoke_lines(other, {invoke_request("create_bootstrap", {{"masterPassword", password}})});
    std::filesystem::copy_file(other / "orvanta-report" / "orvanta.bootstrap",
                               home / "orvanta-report" / "orvanta.bootstrap",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(invoke_lines(home, {vault.by_password})[0],
              (nlohmann::json{{"err", orvanta::incorrect_database_key_text}}));
}

TEST(OrvantaInvoke, AnUnlockOnAFullDiskIsNotCalledAWrongKey)
{
    TempDir home;
    if (run_command_line("unshare -m true", "", home.path()).exit_code != 0)
        GTEST_SKIP() << "a private mount namespace (unshare -m, as root) is needed for a small file system";
    expect_refused_unlocks(home, vault_with_a_client(home), true, "the disk is full");
}

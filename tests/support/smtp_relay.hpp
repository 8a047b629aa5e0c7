#pragma once

// A real mail relay for the SMTP tests (tests/tools/smtp_relay.py on Debian's python3-aiosmtpd) with a
// throw-away CA. The program trusts only the system's store, with no switch for tests; so the runs that
// need a trusted relay take place in private mount and network namespaces (`unshare -m -n`), where a
// copy of the system bundle with the test CA added is bind-mounted over the system one, and where the
// relay may take port 465. Where namespaces cannot be made the tests that need them are skipped, except
// in CI, where they fail.

#include "support/run_process.hpp"
#include "support/shared_testdata.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace orvanta::testing {

inline std::string const system_bundle = "/etc/ssl/certs/ca-certificates.crt";
// Beside this folder's sibling tests/data (which need not exist).
inline std::string const relay_script =
    (std::filesystem::path(ORVANTA_TEST_DATA_DIR).parent_path() / "tools" / "smtp_relay.py").string();
inline std::string const relay_python = "/usr/bin/python3";
// What LeakSanitizer lets through in orvanta-invoke against the relay, and there alone.
inline std::string const relay_leak_suppressions =
    (std::filesystem::path(ORVANTA_TEST_DATA_DIR).parent_path() / "sanitize" / "smtp_relay.supp").string();

// The CA, a server certificate for 127.0.0.1 only (so "localhost" does not match it) and the bundle.
struct RelayCertificates {
    TempDir folder;
    std::string ca = (folder / "ca.pem").string();
    std::string cert = (folder / "server.pem").string();
    std::string key = (folder / "server.key").string();
    std::string bundle = (folder / "bundle.pem").string();

    RelayCertificates()
    {
        auto const q = [](std::string const& path) { return shell_quote(path); };
        std::string const ca_key = q((folder / "ca.key").string());
        std::string const csr = q((folder / "server.csr").string());
        std::string const ext = (folder / "ext.cnf").string();
        std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                              "extendedKeyUsage=serverAuth\n";
        std::string const ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::string const script =
            "set -e; openssl req -x509" + ec + " -keyout " + ca_key + " -out " + q(ca) +
            " -days 2 -subj '/CN=Orvanta Test CA' -addext 'basicConstraints=critical,CA:TRUE'"
            " -addext 'keyUsage=critical,keyCertSign'; openssl req" +
            ec + " -keyout " + q(key) + " -out " + csr + " -subj '/CN=127.0.0.1'; openssl x509 -req -in " +
            csr + " -CA " + q(ca) + " -CAkey " + ca_key + " -CAcreateserial -days 2 -out " + q(cert) +
            " -extfile " + q(ext) + "; cat " + q(system_bundle) + " " + q(ca) + " > " + q(bundle);
        auto const made = run_command_line("sh -c " + shell_quote(script), "", folder.path());
        if (made.exit_code != 0)
            ADD_FAILURE() << "making the test certificates failed: " << made.err;
    }
};

inline RelayCertificates const& relay_certificates()
{
    static RelayCertificates const certificates;
    return certificates;
}

inline bool private_namespaces_work()
{
    static bool const works = [] {
        TempDir scratch;
        auto const probe =
            run_command_line("unshare -m -n sh -c " + shell_quote("ip link set lo up && mount --bind " +
                                                                  system_bundle + " " + system_bundle),
                             "", scratch.path());
        return probe.exit_code == 0;
    }();
    return works;
}

#define ORVANTA_REQUIRE_PRIVATE_NAMESPACES()                                                                 \
    do {                                                                                                     \
        if (!::orvanta::testing::private_namespaces_work()) {                                                \
            if (::orvanta::testing::running_in_ci())                                                         \
                FAIL() << "unshare -m -n is not permitted: in CI the relay tests must run";                  \
            GTEST_SKIP() << "unshare -m -n is not permitted here";                                           \
        }                                                                                                    \
    } while (false)

struct RelayOptions {
    std::string mode;
    std::string user = "relay-user";
    std::string password = "relay-Secret-9";
};

inline std::string relay_arguments(RelayOptions const& options, TempDir const& work, int port)
{
    auto const& certificates = relay_certificates();
    return shell_quote(relay_python) + " " + shell_quote(relay_script) + " --mode " + options.mode +
           " --port " + std::to_string(port) + " --cert " + shell_quote(certificates.cert) + " --key " +
           shell_quote(certificates.key) + " --user " + shell_quote(options.user) + " --password " +
           shell_quote(options.password) + " --record " + shell_quote((work / "record.json").string());
}

inline nlohmann::json read_record(TempDir const& work)
{
    auto const text = read_text_file(work / "record.json");
    if (text.empty()) {
        ADD_FAILURE() << "the relay wrote no record";
        return nlohmann::json{{"commands", nlohmann::json::array()}, {"messages", nlohmann::json::array()}};
    }
    return nlohmann::json::parse(text);
}

// The command lines the relay received, in order.
inline std::vector<std::string> relay_lines(nlohmann::json const& record)
{
    std::vector<std::string> lines;
    for (auto const& command : record["commands"])
        lines.push_back(command["line"].get<std::string>());
    return lines;
}

inline bool received_command(nlohmann::json const& record, std::string const& verb)
{
    for (auto const& line : relay_lines(record)) {
        if (line.size() >= verb.size() && std::equal(verb.begin(), verb.end(), line.begin(),
                                                     [](char a, char b) { return a == std::toupper(b); }))
            return true;
    }
    return false;
}

// A relay in this process's own namespaces on a free port, from construction until stop().
class BackgroundRelay {
public:
    explicit BackgroundRelay(RelayOptions const& options)
    {
        auto const ready = work_ / "ready";
        std::string const line = relay_arguments(options, work_, 0) + " --ready " +
                                 shell_quote(ready.string()) + " > " +
                                 shell_quote((work_ / "relay.log").string()) + " 2>&1";
        pipe_ = ::popen(line.c_str(), "w");
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pipe_ != nullptr && !std::filesystem::exists(ready) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::filesystem::exists(ready))
            port_ = std::stoi(read_text_file(ready));
        else
            ADD_FAILURE() << "the relay did not start: " << read_text_file(work_ / "relay.log");
    }
    BackgroundRelay(BackgroundRelay const&) = delete;
    BackgroundRelay& operator=(BackgroundRelay const&) = delete;
    ~BackgroundRelay()
    {
        if (pipe_ != nullptr)
            ::pclose(pipe_);
    }

    std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }

    nlohmann::json stop()
    {
        if (pipe_ != nullptr)
            ::pclose(std::exchange(pipe_, nullptr));
        return read_record(work_);
    }

private:
    TempDir work_;
    FILE* pipe_ = nullptr;
    int port_ = 0;
};

struct RelayRun {
    std::vector<nlohmann::json> answers;
    nlohmann::json record;
    std::string log; // everything orvanta-invoke logged
};

// orvanta-invoke over the request lines, with a relay on 127.0.0.1:`port`, both inside private
// namespaces; the test CA is in the system bundle there unless `trust_ca` is false.
inline RelayRun run_invoke_with_relay(RelayOptions const& options, int port,
                                      std::vector<std::string> const& requests, bool trust_ca = true)
{
    TempDir home;
    std::string setup = "ip link set lo up";
    if (trust_ca)
        setup += " && mount --bind " + shell_quote(relay_certificates().bundle) + " " + system_bundle;
    // In the sanitize build, the random generators OpenSSL keeps for the command's thread until it ends
    // are told from a leak of ours by their whole stack (relay_leak_suppressions), which only unwinding
    // from the debug information gives through libcrypto; elsewhere the options are not read.
    std::string const command =
        "env XDG_DATA_HOME=" + shell_quote(home.path().string()) +
        " ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:fast_unwind_on_malloc=0\"" +
        " LSAN_OPTIONS=\"${LSAN_OPTIONS:-}:suppressions=\"" + shell_quote(relay_leak_suppressions) +
        " unshare -m -n sh -c " + shell_quote(setup + " && exec \"$@\"") + " sh " +
        relay_arguments(options, home, port) + " -- " + shell_quote(ORVANTA_INVOKE_BINARY);
    std::string input;
    for (auto const& r : requests)
        input += r;
    auto const result = run_command_line(command, input, home.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    RelayRun run;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        run.answers.push_back(nlohmann::json::parse(line));
    EXPECT_EQ(run.answers.size(), requests.size()) << result.out << result.err;
    run.answers.resize(requests.size());
    run.record = read_record(home);
    for (auto const& entry : std::filesystem::directory_iterator(home / "orvanta-report" / "logs"))
        run.log += read_text_file(entry.path());
    return run;
}

} // namespace orvanta::testing

// nessus-bench-import: measures the Nessus import on real files.
//
//   nessus-bench-import [--work DIR] [--runs N] [--only read+parse|import] FILE...
//
// For every file, two measurements, each in a fresh child process so that its peak memory is its own:
//   read+parse  the file read and parsed as the preview and the import do it;
//   import      the whole import command: read, parse and the one transaction into a fresh database
//               keyed like the real one (SQLCipher, a random 32-byte key), in DIR (default: the system's
//               temporary folder).
// Prints seconds, MB/s (10^6 bytes a second) and the peak resident memory of the child, and the ratio of
// that peak to the file's size.

#include "commands/scans/nessus_import.hpp"
#include "core/random.hpp"
#include "core/secret_bytes.hpp"
#include "db/database.hpp"
#include "nessus/nessus_file.hpp"
#include "state/app_state.hpp"
#include "state/unlock.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace orvanta;

namespace {

struct Measurement {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
    char message[256] = {};
};

long peak_rss_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

void fail(Measurement& m, std::string const& text)
{
    m.ok = false;
    std::snprintf(m.message, sizeof m.message, "%s", text.c_str());
}

Measurement read_and_parse(std::filesystem::path const& file)
{
    Measurement m;
    auto const started = std::chrono::steady_clock::now();
    auto opened = NessusFile::open(file);
    auto parsed = opened.read_and_parse();
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!parsed) {
        fail(m, parsed.error().message);
        return m;
    }
    m.ok = true;
    std::snprintf(m.message, sizeof m.message, "%zu hosts, %zu findings", parsed->hosts.size(),
                  parsed->findings.size());
    return m;
}

Measurement full_import(std::filesystem::path const& file, std::filesystem::path const& work)
{
    Measurement m;
    auto const folder = work / ("orvanta-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } const cleanup{folder};

    auto connection = Database::open(folder / "orvanta.db");
    if (!connection) {
        fail(m, connection.error().message);
        return m;
    }
    AppState state(std::move(connection).value(), true);
    SecretBytes key(database_key_size);
    fill_os_random(key.span());
    if (auto unlocked = unlock_database(state, std::move(key)); !unlocked) {
        fail(m, unlocked.error().message);
        return m;
    }
    {
        auto db = state.db.lock();
        auto made =
            (*db.value())
                .execute_batch("INSERT INTO client (id, name, is_deleted, created_at, updated_at) VALUES "
                               "('c', 'Client', 0, "
                               "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00');"
                               "INSERT INTO engagement (id, client_id, name, is_deleted, created_at, "
                               "updated_at) VALUES ('e', 'c', "
                               "'Engagement', 0, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00');");
        if (!made) {
            fail(m, made.error().message);
            return m;
        }
    }

    auto const started = std::chrono::steady_clock::now();
    auto imported = import_nessus_scan(state, ImportNessusScanArgs{"e", file.string(), std::nullopt});
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!imported) {
        fail(m, imported.error().message);
        return m;
    }
    m.ok = true;
    // What the import leaves on disk while the program runs on: the file, and its write-ahead log or
    // rollback journal (a missing file counts 0).
    auto const size_of = [&](char const* name) {
        std::error_code error;
        auto const size = std::filesystem::file_size(folder / name, error);
        return error ? 0.0 : static_cast<double>(size) / (1 << 20);
    };
    double const file_mib = size_of("orvanta.db");
    double const log_mib = size_of("orvanta.db-wal") + size_of("orvanta.db-journal");
    std::snprintf(m.message, sizeof m.message, "database %.1f MiB (file %.1f + log %.1f)", file_mib + log_mib,
                  file_mib, log_mib);
    return m;
}

// Runs fn in a child process and hands back what it measured, with the child's peak memory.
template <class F>
Measurement in_child(F&& fn)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        std::exit(1);
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        Measurement m = fn();
        m.peak_kib = peak_rss_kib();
        ssize_t const written = ::write(pipe_fds[1], &m, sizeof m);
        ::_exit(written == static_cast<ssize_t>(sizeof m) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    Measurement m;
    ssize_t const got = ::read(pipe_fds[0], &m, sizeof m);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof m))
        fail(m, "the measuring process died");
    return m;
}

void report(char const* what, std::uint64_t size, Measurement const& m)
{
    double const mib = static_cast<double>(size) / (1 << 20);
    double const peak_mib = static_cast<double>(m.peak_kib) / 1024;
    if (!m.ok) {
        std::printf("  %-11s FAILED: %s\n", what, m.message);
        return;
    }
    std::printf("  %-11s %7.2f s  %7.1f MB/s  peak %7.1f MiB (%.2f x file)  %s\n", what, m.seconds,
                static_cast<double>(size) / 1e6 / m.seconds, peak_mib, peak_mib / mib, m.message);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path work = std::filesystem::temp_directory_path();
    int runs = 1;
    std::string only;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "--work" && i + 1 < argc)
            work = argv[++i];
        else if (option == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (option == "--only" && i + 1 < argc &&
                 (std::string(argv[i + 1]) == "read+parse" || std::string(argv[i + 1]) == "import"))
            only = argv[++i];
        else
            files.emplace_back(option);
    }
    if (files.empty()) {
        std::cerr
            << "usage: nessus-bench-import [--work DIR] [--runs N] [--only read+parse|import] FILE...\n";
        return 2;
    }
    bool all_ok = true;
    for (auto const& file : files) {
        std::error_code error;
        auto const size = std::filesystem::file_size(file, error);
        std::printf("%s: %ju bytes (%.1f MiB)\n", file.c_str(), static_cast<std::uintmax_t>(size),
                    static_cast<double>(size) / (1 << 20));
        for (int run = 0; run < runs; ++run) {
            if (only != "import") {
                auto const parsed = in_child([&] { return read_and_parse(file); });
                report("read+parse", size, parsed);
                all_ok = all_ok && parsed.ok;
            }
            if (only != "read+parse") {
                auto const imported = in_child([&] { return full_import(file, work); });
                report("import", size, imported);
                all_ok = all_ok && imported.ok;
            }
        }
    }
    return all_ok ? 0 : 1;
}

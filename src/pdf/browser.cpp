#include "pdf/browser.hpp"

#include "core/file_io.hpp"
#include "core/os_error.hpp"
#include "core/utf8.hpp"
#include "logging/logger.hpp"
#include "pdf/child_process.hpp"
#include "pdf/devtools_print.hpp"
#include "pdf/pdf_join.hpp"
#include "pdf/scratch.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/un.h>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

std::array<std::filesystem::path, 7> const system_candidates{
    "/usr/bin/chromium",
    "/usr/bin/chromium-browser",
    "/usr/bin/google-chrome-stable",
    "/usr/bin/google-chrome",
    "/opt/google/chrome/chrome",
    "/usr/bin/microsoft-edge-stable",
    "/opt/microsoft/msedge/msedge",
};

constexpr char const* target_pdf = "orvanta_report_lib::pdf";

constexpr std::string_view pdf_signature = "%PDF-";
// The end of a finished PDF ("startxref", the offset, "%%EOF") lies within its last kilobyte.
constexpr std::size_t pdf_tail_size = 1024;

// The profile's preferences: scripts off for every page (Blink's own scriptEnabled switch would do
// the same, but the headless print then never happens), and no connection opened ahead of a page the
// document points at: a refresh to another address is refused, but the browser's network prediction
// would already have connected to it.
constexpr std::string_view profile_preferences =
    R"({"profile":{"default_content_setting_values":{"javascript":2}},"net":{"network_prediction_options":2}})";

bool is_pdf_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// Up to `size` bytes at `offset`; fewer only at the end of the file.
Result<std::string> read_at(int fd, off_t offset, std::size_t size)
{
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        auto const read = ::pread(fd, bytes.data() + got, size - got, offset + static_cast<off_t>(got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return Error(os_error_text(errno));
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    bytes.resize(got);
    return bytes;
}

enum class PdfState { NotPdf, Incomplete, Complete };

// Skips a run of digits and the white space after it; false unless both were there.
bool skip_number_and_space(std::string_view& text)
{
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    std::size_t end = digits;
    while (end < text.size() && is_pdf_white_space(text[end]))
        ++end;
    text.remove_prefix(end);
    return digits > 0 && end > digits;
}

// Whether what the browser handed over is a PDF, and all of it: a browser that fails can hand over
// anything, or a PDF that starts right and stops short. A complete file ends with
// "startxref", the offset of its last cross-reference section and "%%EOF", and that offset points
// inside the file at the section ("xref", or the "N G obj" of a cross-reference stream).
PdfState pdf_state(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return PdfState::NotPdf;
    auto const size = static_cast<std::size_t>(info.st_size);
    auto const start = read_at(fd, 0, pdf_signature.size());
    if (!start || *start != pdf_signature)
        return PdfState::NotPdf;

    auto const tail_offset = size > pdf_tail_size ? size - pdf_tail_size : 0;
    auto const tail_read = read_at(fd, static_cast<off_t>(tail_offset), size - tail_offset);
    if (!tail_read)
        return PdfState::Incomplete;
    std::string_view tail = *tail_read;
    while (!tail.empty() && is_pdf_white_space(tail.back()))
        tail.remove_suffix(1);
    constexpr std::string_view end_marker = "%%EOF";
    constexpr std::string_view startxref = "startxref";
    if (!tail.ends_with(end_marker))
        return PdfState::Incomplete;
    tail.remove_suffix(end_marker.size());
    auto const keyword = tail.rfind(startxref);
    if (keyword == std::string_view::npos)
        return PdfState::Incomplete;
    auto number = tail.substr(keyword + startxref.size());
    while (!number.empty() && is_pdf_white_space(number.front()))
        number.remove_prefix(1);
    while (!number.empty() && is_pdf_white_space(number.back()))
        number.remove_suffix(1);
    std::size_t offset = 0;
    auto const [rest, error] = std::from_chars(number.data(), number.data() + number.size(), offset);
    if (number.empty() || error != std::errc() || rest != number.data() + number.size() || offset == 0 ||
        offset >= tail_offset + keyword)
        return PdfState::Incomplete;

    auto const section_read = read_at(fd, static_cast<off_t>(offset), 32);
    if (!section_read)
        return PdfState::Incomplete;
    std::string_view section = *section_read;
    if (section.starts_with("xref"))
        return PdfState::Complete;
    return skip_number_and_space(section) && skip_number_and_space(section) && section.starts_with("obj")
               ? PdfState::Complete
               : PdfState::Incomplete;
}

std::string browser_failure(ChildOutcome const& outcome)
{
    if (!outcome.err.empty())
        return replace_invalid_utf8(outcome.err);
    // Said in words only when the browser said nothing itself.
    if (outcome.ending == ChildOutcome::Ending::Signalled)
        return "the browser was ended by signal " + std::to_string(outcome.code);
    return "the browser exited with code " + std::to_string(outcome.code);
}

PrintError failed(PrintFailure kind, std::string message, std::string detail = {})
{
    return PrintError{kind, Error(std::move(message), std::move(detail))};
}

PrintError failed(PrintFailure kind, std::string_view context, Error const& reason)
{
    return PrintError{kind, with_context(context, reason)};
}

// The folder the browser works in: its profile (--user-data-dir), and a home, the desktop's per-user
// folders and a temporary folder of its own, so that what it and its libraries write of their own accord
// (crash-report settings, the desktop settings' cache, its single-instance lock and socket) goes there
// and is removed with it, even after a browser killed at the time limit.
struct BrowserFolder {
    ScratchFolder folder;
    std::filesystem::path profile() const { return folder.path() / "profile"; }
};

// The longest path a local socket may have (the size of sun_path, less its closing NUL).
constexpr std::size_t longest_socket_path = sizeof(sockaddr_un::sun_path) - 1;
// Room for the browser's single-instance socket below its TMPDIR: a folder named after the browser and
// six random characters ("com.microsoft.Edge.XXXXXX", the longest), then "SingletonSocket".
constexpr std::size_t browser_socket_room = 48;
constexpr std::string_view browser_temporary_folder = "tmp";
// So long a path may the browser's folder have, for its socket to fit.
constexpr std::size_t longest_browser_folder =
    longest_socket_path - browser_socket_room - browser_temporary_folder.size() - 1;

Result<BrowserFolder> make_browser_folder()
{
    BrowserFolder made{TRY(ScratchFolder::create("orvanta-print-", longest_browser_folder))};
    for (auto const* name : {"profile", "profile/Default", "home", "run", "tmp"})
        if (::mkdir((made.folder.path() / name).c_str(), 0700) != 0)
            return Error(os_error_text(errno));
    // The fresh profile's settings, in place before the browser first reads them.
    TRY(made.folder.write_file("profile/Default/Preferences", profile_preferences));
    return made;
}

// The browser's environment: its folders inside `folder`; both D-Bus buses at an address in it where
// nothing listens (left unset, the libraries would find the user's session bus, start one, or take the
// system bus's well-known path); and no display to connect to, headless as it is.
std::vector<EnvironmentChange> browser_environment(std::filesystem::path const& folder)
{
    auto const home = folder / "home";
    auto const no_bus = "unix:path=" + (folder / "no-bus").string();
    return {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_DATA_HOME", (home / ".local").string()},
        {"XDG_STATE_HOME", (home / ".state").string()},
        {"XDG_RUNTIME_DIR", (folder / "run").string()},
        {"TMPDIR", (folder / browser_temporary_folder).string()},
        {"DBUS_SESSION_BUS_ADDRESS", no_bus},
        {"DBUS_SYSTEM_BUS_ADDRESS", no_bus},
        {"DBUS_STARTER_ADDRESS", no_bus},
        {"AT_SPI_BUS_ADDRESS", no_bus},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
    };
}

// The process's file size limit, when it has one: the browser inherits it, and its print needs several
// times the PDF's size in shared memory, which counts against it.
std::optional<std::uintmax_t> file_size_limit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::uintmax_t>(limit.rlim_cur);
}

// Whether the file at `path` has reached `limit` bytes.
bool reached(std::filesystem::path const& path, std::uintmax_t limit)
{
    std::error_code error;
    auto const size = std::filesystem::file_size(path, error);
    return !error && size >= limit;
}

// How much shared memory the system can give at most: its memory and its swap.
std::uintmax_t system_memory()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return std::numeric_limits<std::uintmax_t>::max();
    return (static_cast<std::uintmax_t>(info.totalram) + info.totalswap) * info.mem_unit;
}

// Whether the process's file size limit caused a failure of the browser's, or of writing what it
// handed over or the joined parts: a write past the limit was refused (EFBIG), which leaves the file it
// went to at the limit (the output, or a part); the browser was ended by the signal such a write raises;
// or the browser failed the print itself under a limit below the system's memory, as the print is made
// in shared memory, which counts against the limit (above the system's memory, shared memory cannot
// reach it). A failure for any other reason keeps its own, whatever the limit.
bool file_size_limit_explains(PrintFailure kind, int output, DevToolsPrint const& conversation,
                              ChildOutcome const& outcome)
{
    if (kind != PrintFailure::BrowserFailed && kind != PrintFailure::PrintRefused &&
        kind != PrintFailure::NotCreated && kind != PrintFailure::Incomplete &&
        kind != PrintFailure::NotSaved)
        return false;
    auto const limit = file_size_limit();
    if (!limit)
        return false;
    struct stat info {};
    if (::fstat(output, &info) == 0 && static_cast<std::uintmax_t>(info.st_size) >= *limit)
        return true;
    for (auto const& part : conversation.parts())
        if (reached(part, *limit))
            return true;
    if (outcome.ending == ChildOutcome::Ending::Signalled && outcome.code == SIGXFSZ)
        return true;
    return conversation.print_failed_in_browser() && *limit < system_memory();
}

// What the browser's run came to, before its PDF is looked at: a failure, or none.
std::optional<PrintError> run_failure(ChildOutcome const& outcome, DevToolsPrint const& conversation,
                                      PrintOptions const& options)
{
    switch (outcome.ending) {
    case ChildOutcome::Ending::Stopped:
        return failed(PrintFailure::Cancelled, pdf_export_cancelled_text);
    case ChildOutcome::Ending::TimedOut:
        return failed(PrintFailure::PrintTimedOut, print_time_out_text(options.time_limit));
    case ChildOutcome::Ending::OutOfTime:
        return failed(PrintFailure::ExportTimedOut, export_time_out_text(options.export_limit));
    case ChildOutcome::Ending::Exited:
    case ChildOutcome::Ending::Signalled:
    case ChildOutcome::Ending::Dismissed:
        break;
    }
    auto const said = replace_invalid_utf8(outcome.err);
    if (conversation.failure())
        return failed(PrintFailure::PrintRefused, "PDF export failed: " + *conversation.failure(), said);
    // Once the whole PDF is read, how the browser ends no longer matters.
    if (conversation.finished())
        return std::nullopt;
    if (outcome.ending == ChildOutcome::Ending::Exited && outcome.code == 0)
        return failed(PrintFailure::NotCreated, pdf_not_created_text, said);
    // The browser's own words for a system that gives it no sandbox (no user namespace to be had and no
    // sandbox helper installed).
    if (said.find("No usable sandbox") != std::string::npos)
        return failed(PrintFailure::NoSandbox, no_sandbox_text, said);
    return failed(PrintFailure::BrowserFailed, "PDF export failed: " + browser_failure(outcome), said);
}

// The parts joined into the output: a failure, or none.
std::optional<PrintError> join_failure(DevToolsPrint const& conversation, int output,
                                       std::chrono::steady_clock::time_point end_of_export,
                                       PrintOptions const& options)
{
    if (options.stop.stop_requested())
        return failed(PrintFailure::Cancelled, pdf_export_cancelled_text);
    auto const joined = join_pdfs(conversation.parts(), output, options.stop, end_of_export);
    if (joined)
        return std::nullopt;
    if (options.stop.stop_requested())
        return failed(PrintFailure::Cancelled, pdf_export_cancelled_text);
    if (std::chrono::steady_clock::now() >= end_of_export)
        return failed(PrintFailure::ExportTimedOut, export_time_out_text(options.export_limit));
    return failed(PrintFailure::NotSaved, "PDF export failed: ", joined.error());
}

// Whether the output holds a complete PDF: a failure, or none.
std::optional<PrintError> output_failure(int output)
{
    switch (pdf_state(output)) {
    case PdfState::NotPdf:
        return failed(PrintFailure::NotCreated, pdf_not_created_text);
    case PdfState::Incomplete:
        return failed(PrintFailure::Incomplete, pdf_incomplete_text);
    case PdfState::Complete:
        break;
    }
    return std::nullopt;
}

} // namespace

std::string print_time_out_text(std::chrono::milliseconds limit)
{
    return "PDF export failed: the browser did not finish within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds";
}

std::string export_time_out_text(std::chrono::milliseconds limit)
{
    auto const minutes = std::chrono::duration_cast<std::chrono::minutes>(limit);
    std::string const span =
        minutes.count() > 0 && minutes == limit
            ? std::to_string(minutes.count()) + (minutes.count() == 1 ? " minute" : " minutes")
            : std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds";
    return "PDF export failed: the export did not finish within " + span;
}

std::span<std::filesystem::path const> system_browser_candidates()
{
    return system_candidates;
}

std::optional<std::filesystem::path>
find_browser_executable(std::span<std::filesystem::path const> candidates)
{
    for (auto const& candidate : candidates) {
        if (!candidate.is_absolute())
            continue;
        std::error_code error;
        // Links are followed: /usr/bin/chromium is often one.
        if (std::filesystem::exists(candidate, error) && !error)
            return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> print_arguments(std::filesystem::path const& profile_folder, bool as_root)
{
    std::vector<std::string> arguments{
        "--headless=new",
        "--disable-gpu",
        "--disable-extensions",
        "--disable-background-networking",
        // No name lookup at all: on its own the browser looks up its maker's update, component and
        // optimisation services and its search engine on every start.
        "--host-resolver-rules=MAP * ~NOTFOUND",
        // Its own services off, the ones it would reach out to without a name lookup too: component
        // updates, field trials, domain reliability reports, sync, the default apps, the optimisation
        // hints, and metrics kept at home.
        "--disable-component-update",
        "--disable-field-trial-config",
        "--disable-domain-reliability",
        "--disable-sync",
        "--disable-default-apps",
        "--metrics-recording-only",
        "--disable-features=OptimizationHints",
        // A profile of its own: the user's browser profile is neither read nor locked.
        "--user-data-dir=" + profile_folder.string(),
        // The print is asked for over descriptors 3 and 4; no port is opened.
        "--remote-debugging-pipe",
    };
    if (as_root)
        arguments.emplace_back("--no-sandbox");
    return arguments;
}

char const* const no_sandbox_text =
    "PDF export failed: the browser cannot run its sandbox here, because this system gives this user no user "
    "namespaces and the browser's sandbox helper is not installed; allowing unprivileged user namespaces, or "
    "installing that helper, would let the export run";

std::string file_too_large_text(std::uintmax_t limit)
{
    return "PDF export failed: the PDF could not be written: the file size limit set for this program (" +
           std::to_string(limit) + " bytes) is too small for this report";
}

PrintResult print_pdf(std::filesystem::path const& browser, std::filesystem::path const& document,
                      std::filesystem::path const& target, PrintOptions const& options)
{
    auto const end_of_export = std::chrono::steady_clock::now() + options.export_limit;
    auto folder = make_browser_folder();
    if (!folder)
        return failed(PrintFailure::NotStarted, "Failed to launch browser: ", folder.error());
    auto parts_folder = ScratchFolder::create("orvanta-parts-");
    if (!parts_folder)
        return failed(PrintFailure::NotSaved, "PDF export failed: ", parts_folder.error());
    auto output = AtomicFile::create(target, 0600, Leftovers::RemovedAtNextStart);
    if (!output)
        return failed(PrintFailure::NotSaved, "PDF export failed: ", output.error());

    DevToolsPrint conversation(file_url(document), output->fd(),
                               PrintInParts{options.elements_per_part, parts_folder->path(), pdf_sheet_count},
                               options.decoration);
    auto const outcome = run_child_process(browser, print_arguments(folder->profile(), ::geteuid() == 0),
                                           {.time_limit = options.time_limit,
                                            .stop = options.stop,
                                            .conversation = &conversation,
                                            .environment = browser_environment(folder->folder.path()),
                                            .network = ChildNetwork::None,
                                            .end_of_run = end_of_export});
    if (!outcome)
        return failed(PrintFailure::NotStarted, "Failed to launch browser: ", outcome.error());
    if (!outcome->own_network)
        log_event(LogLevel::Warn, target_pdf, "The browser ran without a network namespace of its own",
                  {field("reason", os_error_text(outcome->network_refusal))});

    auto failure = run_failure(*outcome, conversation, options);
    if (!failure && !conversation.parts().empty())
        failure = join_failure(conversation, output->fd(), end_of_export, options);
    if (!failure)
        failure = output_failure(output->fd());
    if (failure && file_size_limit_explains(failure->kind, output->fd(), conversation, *outcome))
        return failed(PrintFailure::FileTooLarge, file_too_large_text(*file_size_limit()),
                      failure->error.message + "\n" + failure->error.detail);
    if (failure)
        return std::move(*failure);
    // A cancel that comes while the output is checked still counts: the target stays as it was.
    if (options.stop.stop_requested())
        return failed(PrintFailure::Cancelled, pdf_export_cancelled_text);
    if (auto committed = output->commit(); !committed)
        return failed(PrintFailure::NotSaved,
                      "PDF export failed: the PDF could not be saved: ", committed.error());
    return std::max<std::size_t>(conversation.parts().size(), 1);
}

} // namespace orvanta

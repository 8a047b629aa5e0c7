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
#include <sys/stat.h>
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

// The fresh profile's settings, in place before the browser first reads them.
Result<void> write_profile_preferences(std::filesystem::path const& profile)
{
    auto const folder = profile / "Default";
    if (::mkdir(folder.c_str(), 0700) != 0)
        return Error(os_error_text(errno));
    return write_file_atomically(folder / "Preferences", profile_preferences);
}

// A home, the desktop's per-user folders and a temporary folder for the browser inside its profile
// folder: what it and its libraries write of their own accord (crash-report settings, the desktop
// settings' cache, its single-instance lock) goes there and is removed with the profile, even after a
// browser killed at the time limit.
Result<std::vector<std::pair<std::string, std::string>>>
private_environment(std::filesystem::path const& profile)
{
    std::vector<std::pair<std::string, std::string>> changes{
        {"HOME", (profile / "home").string()},
        {"XDG_CONFIG_HOME", (profile / "home" / ".config").string()},
        {"XDG_CACHE_HOME", (profile / "home" / ".cache").string()},
        {"XDG_DATA_HOME", (profile / "home" / ".local").string()},
        {"XDG_STATE_HOME", (profile / "home" / ".state").string()},
        {"XDG_RUNTIME_DIR", (profile / "run").string()},
        {"TMPDIR", (profile / "tmp").string()},
    };
    for (auto const& [name, folder] : changes)
        if (::mkdir(folder.c_str(), 0700) != 0)
            return Error(os_error_text(errno));
    return changes;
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

Result<std::size_t> print_pdf(std::filesystem::path const& browser, std::filesystem::path const& document,
                              std::filesystem::path const& target, std::chrono::milliseconds time_limit,
                              std::stop_token stop, std::size_t elements_per_part,
                              std::chrono::milliseconds export_limit, std::string decoration)
{
    auto const end_of_export = std::chrono::steady_clock::now() + export_limit;
    auto profile = ScratchFolder::create("orvanta-browser-");
    if (!profile)
        return with_context("Failed to launch browser: ", profile.error());
    if (auto written = write_profile_preferences(profile->path()); !written)
        return with_context("Failed to launch browser: ", written.error());
    auto const environment = private_environment(profile->path());
    if (!environment)
        return with_context("Failed to launch browser: ", environment.error());
    auto parts_folder = ScratchFolder::create("orvanta-parts-");
    if (!parts_folder)
        return with_context("PDF export failed: ", parts_folder.error());
    auto output = AtomicFile::create(target);
    if (!output)
        return with_context("PDF export failed: ", output.error());

    DevToolsPrint conversation(file_url(document), output->fd(),
                               PrintInParts{elements_per_part, parts_folder->path(), pdf_sheet_count},
                               std::move(decoration));
    auto const outcome =
        run_child_process(browser, print_arguments(profile->path(), ::geteuid() == 0), time_limit, stop,
                          &conversation, *environment, ChildNetwork::None, end_of_export);
    if (!outcome)
        return with_context("Failed to launch browser: ", outcome.error());
    if (!outcome->own_network)
        log_event(LogLevel::Warn, target_pdf, "The browser ran without a network namespace of its own",
                  {field("reason", os_error_text(outcome->network_refusal))});
    if (outcome->ending == ChildOutcome::Ending::Stopped)
        return Error(pdf_export_cancelled_text);
    if (outcome->ending == ChildOutcome::Ending::TimedOut)
        return Error(print_time_out_text(time_limit));
    if (outcome->ending == ChildOutcome::Ending::OutOfTime)
        return Error(export_time_out_text(export_limit));
    if (conversation.failure())
        return Error("PDF export failed: " + *conversation.failure());
    // Once the whole PDF is read, how the browser ends no longer matters.
    if (!conversation.finished()) {
        if (outcome->ending != ChildOutcome::Ending::Exited || outcome->code != 0)
            return Error("PDF export failed: " + browser_failure(*outcome));
        return Error(pdf_not_created_text);
    }
    if (!conversation.parts().empty()) {
        if (stop.stop_requested())
            return Error(pdf_export_cancelled_text);
        if (auto joined = join_pdfs(conversation.parts(), output->fd(), stop, end_of_export); !joined) {
            if (stop.stop_requested())
                return Error(pdf_export_cancelled_text);
            if (std::chrono::steady_clock::now() >= end_of_export)
                return Error(export_time_out_text(export_limit));
            return with_context("PDF export failed: ", joined.error());
        }
    }
    switch (pdf_state(output->fd())) {
    case PdfState::NotPdf:
        return Error(pdf_not_created_text);
    case PdfState::Incomplete:
        return Error(pdf_incomplete_text);
    case PdfState::Complete:
        break;
    }
    // A cancel that comes while the output is checked still counts: the target stays as it was.
    if (stop.stop_requested())
        return Error(pdf_export_cancelled_text);
    if (auto committed = output->commit(); !committed)
        return with_context("PDF export failed: the PDF could not be saved: ", committed.error());
    return std::max<std::size_t>(conversation.parts().size(), 1);
}

} // namespace orvanta

#include "pdf/browser.hpp"

#include "core/file_io.hpp"
#include "core/utf8.hpp"
#include "pdf/child_process.hpp"
#include "pdf/scratch.hpp"

#include <array>
#include <string_view>
#include <unistd.h>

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

constexpr std::string_view pdf_signature = "%PDF-";

// Whether the browser really wrote a PDF there: it exits with 0 also when it wrote nothing.
bool holds_pdf(std::filesystem::path const& file)
{
    auto opened = open_regular_file(file, FinalLink::Refuse);
    if (!opened)
        return false;
    std::array<char, pdf_signature.size()> start{};
    std::size_t got = 0;
    while (got < start.size()) {
        auto const read = read_some(opened->get(), std::span<char>(start.data() + got, start.size() - got));
        if (!read || *read == 0)
            return false;
        got += *read;
    }
    return std::string_view(start.data(), start.size()) == pdf_signature;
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

} // namespace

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

std::vector<std::string> print_arguments(std::string const& document_url,
                                         std::filesystem::path const& pdf_path,
                                         std::filesystem::path const& profile_folder, bool as_root)
{
    std::vector<std::string> arguments{
        "--headless=new",
        "--disable-gpu",
        "--disable-extensions",
        "--disable-background-networking",
        "--run-all-compositor-stages-before-draw",
        "--no-pdf-header-footer",
        "--print-to-pdf-no-header",
        "--virtual-time-budget=2000",
        // A profile of its own: the user's browser profile is neither read nor locked.
        "--user-data-dir=" + profile_folder.string(),
    };
    if (as_root)
        arguments.emplace_back("--no-sandbox");
    arguments.push_back("--print-to-pdf=" + pdf_path.string());
    arguments.push_back(document_url);
    return arguments;
}

Result<void> print_pdf(std::filesystem::path const& browser, std::filesystem::path const& document,
                       std::filesystem::path const& target, std::chrono::milliseconds time_limit)
{
    auto profile = ScratchFolder::create("orvanta-browser-");
    if (!profile)
        return with_context("Failed to launch browser: ", profile.error());
    auto output = AtomicFile::create(target);
    if (!output)
        return with_context("PDF export failed: ", output.error());
    auto const output_path = target.parent_path() / output->temporary_name();

    auto const outcome = run_child_process(
        browser, print_arguments(file_url(document), output_path, profile->path(), ::geteuid() == 0),
        time_limit);
    if (!outcome)
        return with_context("Failed to launch browser: ", outcome.error());
    if (outcome->ending == ChildOutcome::Ending::TimedOut)
        return Error("PDF export failed: the browser did not finish within " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time_limit).count()) +
                     " seconds");
    if (outcome->ending != ChildOutcome::Ending::Exited || outcome->code != 0)
        return Error("PDF export failed: " + browser_failure(*outcome));
    if (!holds_pdf(output_path))
        return Error(pdf_not_created_text);
    if (auto committed = output->commit(); !committed)
        return with_context("PDF export failed: ", committed.error());
    return {};
}

} // namespace orvanta

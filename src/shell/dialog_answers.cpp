/*
 * Answers file dialogs from a queue kept in a text file, one line per dialog. take_dialog_answer()
 * reads the whole file, writes back everything after the first line, and only then interprets that
 * line. Each call therefore moves the queue on, and the next dialog sees the next line.
 */
#include "shell/dialog_answers.hpp"

#include "core/file_io.hpp"
#include "logging/logger.hpp"

#include <cerrno>

namespace orvanta {
namespace {

constexpr char const* target_dialogs = "orvanta_report_lib::shell::dialogs";

// The setter and the getter share this one path; as a local static it is constructed on first use,
// whatever the initialisation order of other files.
std::filesystem::path& answers_file()
{
    static std::filesystem::path file;
    return file;
}

void warn(std::string const& message, std::string const& detail)
{
    log_event(LogLevel::Warn, target_dialogs, message, {field("detail", detail)});
}

} // namespace

void set_dialog_answers_file(std::filesystem::path file)
{
    answers_file() = std::move(file);
}

std::filesystem::path const& dialog_answers_file()
{
    return answers_file();
}

FileDialogResult take_dialog_answer(std::filesystem::path const& file)
{
    std::string text;
    if (auto opened = open_regular_file(file)) {
        auto read = read_all(opened.value().get());
        if (!read) {
            warn("Could not read the dialog answers; answering cancel", read.error().message);
            return std::nullopt;
        }
        text = std::move(read).value();
    } else {
        // Any failure to open counts as an empty queue and is not logged, unlike a failed read.
        return std::nullopt; // no answers queued
    }
    if (text.empty())
        return std::nullopt;

    // "/a\n/b\n" gives the line "/a" and the rest "/b\n"; without a newline the whole text is the
    // line and the rest is empty.
    auto const end = text.find('\n');
    std::string line = text.substr(0, end);
    std::string const rest = end == std::string::npos ? std::string() : text.substr(end + 1);
    // Written before the line is checked, so a cancel or a malformed line is used up too. If
    // writing fails, the answer still counts.
    if (auto written = write_file_atomically(file, rest); !written)
        warn("Could not write the remaining dialog answers back", written.error().message);

    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty() || line == "cancel")
        return std::nullopt;
    std::vector<std::string> paths;
    // Empty pieces are kept: "/a\t" splits into "/a" and "", and the check below then cancels the
    // whole answer.
    for (std::size_t start = 0;;) {
        auto const tab = line.find('\t', start);
        paths.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    for (auto const& path : paths) {
        if (path.empty() || path.front() != '/') {
            warn("A dialog answer is not an absolute path; answering cancel", line);
            return std::nullopt;
        }
    }
    return paths;
}

} // namespace orvanta

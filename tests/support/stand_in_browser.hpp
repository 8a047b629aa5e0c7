#pragma once

// Small shell scripts that stand in for the browser in tests of the print run, and what tests check
// after one: which files are left and which processes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace orvanta::testing {

// Writes an executable "browser" into `folder`: a bash script that answers the print's requests on its
// DevTools pipe (descriptors 3 and 4) as the browser does. Once the document is opened (its URL in
// $doc) it runs `body`; whatever `body` wrote to $out is then handed over as the printed PDF. Asked to
// close, it runs `at_close`.
inline std::filesystem::path write_stand_in_browser(std::filesystem::path const& folder,
                                                    std::string const& body,
                                                    std::string const& at_close = "exit 0")
{
    // Up to the document's load, then `body`.
    constexpr char const* opening = R"SH(rm -f "$out"
say() { printf '%s\0' "$1" >&4; }
next() {
  IFS= read -r -d '' msg <&3 || exit 0
  [[ $msg =~ \"id\":([0-9]+) ]] && id=${BASH_REMATCH[1]}
}
next; say "{\"id\":$id,\"result\":{\"targetId\":\"T1\"}}"
next; say "{\"id\":$id,\"result\":{\"sessionId\":\"S1\"}}"
next; say "{\"id\":$id,\"result\":{},\"sessionId\":\"S1\"}"
next; say "{\"id\":$id,\"result\":{},\"sessionId\":\"S1\"}"
next; [[ $msg =~ \"url\":\"([^\"]*)\" ]] && doc=${BASH_REMATCH[1]}
say "{\"id\":$id,\"result\":{\"frameId\":\"F1\"},\"sessionId\":\"S1\"}"
say '{"method":"Page.loadEventFired","params":{},"sessionId":"S1"}'
)SH";
    // Every evaluation in the page (the decoration; how many parts the document is printed in) answers
    // 1: decorated, and printed whole. The print as one piece of stream, then the request to close.
    constexpr char const* printing = R"SH(
next
while [[ $msg == *'"method":"Runtime.evaluate"'* ]]; do
  say "{\"id\":$id,\"result\":{\"result\":{\"type\":\"number\",\"value\":1}},\"sessionId\":\"S1\"}"
  next
done
say "{\"id\":$id,\"result\":{\"stream\":\"1\"},\"sessionId\":\"S1\"}"
data=; [ -e "$out" ] && data=$(base64 -w0 "$out")
next; say "{\"id\":$id,\"result\":{\"base64Encoded\":true,\"data\":\"$data\",\"eof\":true},\"sessionId\":\"S1\"}"
next
)SH";
    auto const script = folder / "browser";
    std::ofstream(script, std::ios::binary | std::ios::trunc)
        << "#!/bin/bash\nout='" << (folder / "printed.pdf").string() << "'\n"
        << opening << body << printing << at_close << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// The smallest complete PDF, carrying `note` in a comment so tests can tell one print from another:
// the header, one object, the cross-reference section and the trailer whose startxref points at it.
inline std::string complete_pdf(std::string const& note)
{
    std::string pdf = "%PDF-1.4\n%" + note + "\n";
    auto const object = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    auto const xref = pdf.size();
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
    pdf += "xref\n0 2\n0000000000 65535 f \n" + std::string(entry);
    pdf += "trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A line of script that writes `content` to the print target: it is kept in a file beside the
// stand-in, since a PDF's bytes do not go through printf unharmed.
inline std::string write_output_script(std::filesystem::path const& folder, std::string const& content)
{
    static int made = 0;
    auto const file = folder / ("output-" + std::to_string(++made) + ".bin");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    return "cat '" + file.string() + "' > \"$out\"";
}

// A line of script that writes each argument on a line of its own to `file`.
inline std::string record_arguments_script(std::filesystem::path const& file)
{
    return "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + file.string() + "'\n";
}

// The names in a folder, sorted.
inline std::vector<std::string> entries_of(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the process has ended (gone, or a zombie that nobody has reaped yet), waiting up to two
// seconds for a kill that was already sent to take effect.
inline bool process_is_gone(pid_t pid)
{
    auto const stat_file = "/proc/" + std::to_string(pid) + "/stat";
    for (int tries = 0; tries < 200; ++tries) {
        std::ifstream in(stat_file);
        std::string stat;
        if (!in || !std::getline(in, stat))
            return true;
        // pid (name) state …: the state follows the last parenthesis.
        auto const close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() &&
            (stat[close + 2] == 'Z' || stat[close + 2] == 'X'))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace orvanta::testing

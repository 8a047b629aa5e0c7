#pragma once

// The Nessus XML export (.nessus) turned into plain records: one host per ReportHost element and one
// finding per plugin id, each finding listing every host, port and service it was reported on.
//
// The document is read with a streaming parser, so no tree of the file is ever built: a file can be fed
// in pieces as it is read, and memory stays at the size of the records kept.

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

inline constexpr char const* nessus_empty_file_text = "File is empty";
inline constexpr char const* nessus_no_report_text = "No Report element found";
inline constexpr char const* nessus_xml_error_prefix = "Failed to parse XML: ";
// The first item of this plugin only announces the scan's start; it is never a finding.
inline constexpr std::string_view nessus_scan_information_plugin = "19506";

// How much memory the parsed records of one file may take. A realistic export at the file size limit
// needs a small part of it; a crafted one whose records would dwarf the file (millions of empty hosts,
// say) is refused long before the process runs out of memory.
inline constexpr std::size_t nessus_parsed_size_budget = std::size_t{256} << 20;

// "Nessus file is too large to import: its parsed contents exceed 256 MiB"
std::string nessus_too_large_text(std::size_t budget);
// A size for an error text: "256 MiB" when it is a whole number of MiB, "1000 bytes" otherwise.
std::string nessus_size_text(std::size_t bytes);

struct ParsedHost {
    std::optional<std::string> ip_address;
    std::optional<std::string> hostname;
    std::optional<std::string> fqdn;
    std::optional<std::string> operating_system;
    std::optional<std::string> mac_address;
    std::optional<std::string> netbios_name;
    // The ReportHost's name attribute (empty when missing): the key that links findings to hosts.
    std::string report_name;

    bool operator==(ParsedHost const&) const = default;
};

struct AffectedHostEntry {
    std::string host; // the report name of the host
    std::string port;
    std::string protocol;
    std::string service;

    bool operator==(AffectedHostEntry const&) const = default;
};

struct ParsedFinding {
    std::string plugin_id;
    std::string plugin_name;
    std::int32_t severity = 0;
    std::string description;
    std::string solution;
    std::optional<std::string> plugin_output;
    std::optional<double> cvss_score;
    std::optional<std::string> cvss_vector;
    std::vector<std::string> cve_references;
    std::vector<std::string> see_also;
    std::vector<AffectedHostEntry> affected_hosts;
};

struct ParsedNessusScan {
    std::string scan_name;
    std::vector<ParsedHost> hosts;
    // Highest severity first; among equal severities the order is not part of the contract.
    std::vector<ParsedFinding> findings;
};

// Told of the records while the document is still being read, so that a caller can store them as they
// complete instead of after the whole file. Called on the parsing thread, in document order, and never
// again once the parse has failed; the references live only for the call. The parse result is the same
// with a listener as without.
class NessusRecordListener {
public:
    virtual ~NessusRecordListener() = default;
    // A ReportItem of the host being read (never the scan-information item): the finding it belongs to,
    // numbered in the order in which findings first appear (0, 1, ...: a number not seen before is the
    // next one), that finding's plugin id and the entry the item adds to its affected hosts.
    virtual void item_read(std::size_t finding, std::string const& plugin_id,
                           AffectedHostEntry const& entry) = 0;
    // A ReportHost element has ended: every item since the previous host ended was this host's own.
    virtual void host_read(ParsedHost const& host) = 0;
};

// Parses a document handed over in pieces, in order. The pieces may be cut anywhere, even inside a
// UTF-8 sequence or a tag. A document type declaration is refused as soon as it starts, before any
// entity could be declared; no external entity is ever loaded.
//
// The memory the records take is counted as they are built (their blocks, as the heap hands them out)
// and may not pass `budget`; neither may a text being read, nor a token that has not ended yet (expat
// keeps it whole). Past the budget the parse fails with nessus_too_large_text.
class NessusParser {
public:
    explicit NessusParser(std::size_t budget = nessus_parsed_size_budget,
                          NessusRecordListener* listener = nullptr);
    ~NessusParser();
    NessusParser(NessusParser const&) = delete;
    NessusParser& operator=(NessusParser const&) = delete;

    // After a failure the rest of the document is ignored; finish() answers the failure.
    void feed(std::string_view piece);
    bool failed() const;
    // Counts the parser's callbacks so far. A reader can tell from it whether the last piece ended
    // inside one long token (no callback at all), and hand over larger pieces.
    std::uint64_t events() const;
    // The most memory the records took at any point so far, as counted against the budget: a budget
    // of this size (and not one byte less) lets the same document through.
    std::size_t peak_parsed_size() const;

    // Ends the document: "File is empty" when nothing was fed, "Failed to parse XML: …" for a document
    // that is not well-formed, "No Report element found" when the root has no Report child.
    Result<ParsedNessusScan> finish();

    // The parse in progress; known to the source file only (the expat callbacks reach it).
    struct State;

private:
    std::unique_ptr<State> state_;
};

// The whole document at once.
Result<ParsedNessusScan> parse_nessus_xml(std::string_view text,
                                          std::size_t budget = nessus_parsed_size_budget);

// Exposed for tests: the reading rules for numbers and addresses.
std::int32_t parse_nessus_severity(std::string_view text);
std::optional<double> parse_nessus_score(std::string_view text);
bool is_ip_address_literal(std::string const& text);
// Removes leading and trailing white space in the Unicode sense (not only ASCII).
std::string_view trim_unicode_whitespace(std::string_view text);

} // namespace orvanta

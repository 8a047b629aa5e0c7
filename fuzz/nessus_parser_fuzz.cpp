// libFuzzer target for the Nessus parser. Besides surviving any input under the sanitizers, the parser
// must give the same answer however the document is cut into pieces, and its records must keep the
// rules that the import relies on.

#include "nessus/nessus_parser.hpp"
#include "core/utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

using namespace orvanta;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool same_findings(ParsedFinding const& a, ParsedFinding const& b)
{
    bool const same_score = a.cvss_score.has_value() == b.cvss_score.has_value() &&
                            (!a.cvss_score || *a.cvss_score == *b.cvss_score ||
                             (*a.cvss_score != *a.cvss_score && *b.cvss_score != *b.cvss_score));
    return a.plugin_id == b.plugin_id && a.plugin_name == b.plugin_name && a.severity == b.severity &&
           a.description == b.description && a.solution == b.solution && a.plugin_output == b.plugin_output &&
           same_score && a.cvss_vector == b.cvss_vector && a.cve_references == b.cve_references &&
           a.see_also == b.see_also && a.affected_hosts == b.affected_hosts;
}

// expat may word a fault differently, or place it elsewhere, when the document is cut near it; which of
// the parser's failures it is may not change.
std::string failure_kind(std::string const& message)
{
    return message.rfind(nessus_xml_error_prefix, 0) == 0 ? std::string(nessus_xml_error_prefix) : message;
}

void check_records(ParsedNessusScan const& scan)
{
    std::set<std::string> names;
    for (auto const& host : scan.hosts) {
        names.insert(host.report_name);
        require(host.ip_address.has_value() != host.hostname.has_value());
    }
    std::set<std::string> plugins;
    for (std::size_t i = 0; i < scan.findings.size(); ++i) {
        auto const& finding = scan.findings[i];
        require(plugins.insert(finding.plugin_id).second);
        require(finding.plugin_id != nessus_scan_information_plugin);
        require(i == 0 || scan.findings[i - 1].severity >= finding.severity);
        require(trim_unicode_whitespace(finding.description) == finding.description);
        require(trim_unicode_whitespace(finding.solution) == finding.solution);
        require(!finding.plugin_output ||
                (!finding.plugin_output->empty() &&
                 trim_unicode_whitespace(*finding.plugin_output) == *finding.plugin_output));
        require(!finding.affected_hosts.empty());
        for (auto const& entry : finding.affected_hosts)
            require(names.contains(entry.host));
        for (auto const& cve : finding.cve_references)
            require(!cve.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto const whole = parse_nessus_xml(text);
    if (whole)
        check_records(*whole);

    // The same document in three pieces, cut where the input's first bytes say.
    std::size_t const first = size > 0 ? data[0] % (size + 1) : 0;
    std::size_t const second = size > 1 ? first + (data[1] * 7919u) % (size - first + 1) : first;
    NessusParser parser;
    parser.feed(text.substr(0, first));
    parser.feed(text.substr(first, second - first));
    parser.feed(text.substr(second));
    auto const pieces = parser.finish();

    require(whole.ok() == pieces.ok());
    if (!whole.ok()) {
        require(failure_kind(whole.error().message) == failure_kind(pieces.error().message));
    } else {
        require(whole->scan_name == pieces->scan_name);
        require(whole->hosts == pieces->hosts);
        require(whole->findings.size() == pieces->findings.size());
        for (std::size_t i = 0; i < whole->findings.size(); ++i)
            require(same_findings(whole->findings[i], pieces->findings[i]));
    }

    Utf8Checker checker;
    bool const split_valid =
        checker.feed(text.substr(0, first)) && checker.feed(text.substr(first)) && checker.finish();
    require(split_valid == is_valid_utf8(text));
    return 0;
}

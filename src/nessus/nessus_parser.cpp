#include "nessus/nessus_parser.hpp"

#include <expat.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <unordered_map>
#include <utility>

namespace orvanta {

namespace {

// Expanded names come as "namespace-uri|local-name"; '|' cannot occur in a name, so the local name is
// whatever follows the last one.
constexpr XML_Char namespace_separator = '|';

std::string_view local_name(XML_Char const* name)
{
    std::string_view const full(name);
    auto const cut = full.rfind(namespace_separator);
    return cut == std::string_view::npos ? full : full.substr(cut + 1);
}

// An attribute without a namespace prefix keeps its plain name in the expanded form.
XML_Char const* find_attribute(XML_Char const** attributes, std::string_view wanted)
{
    for (XML_Char const** at = attributes; *at != nullptr; at += 2) {
        if (wanted == *at)
            return at[1];
    }
    return nullptr;
}

std::string attribute_or(XML_Char const** attributes, std::string_view wanted, char const* fallback)
{
    XML_Char const* value = find_attribute(attributes, wanted);
    return value != nullptr ? std::string(value) : std::string(fallback);
}

// The element children whose first text the parser keeps.
enum class Slot {
    HostTag,
    Description,
    Solution,
    PluginOutput,
    Cvss3Score,
    Cvss2Score,
    Cvss3Vector,
    Cvss2Vector,
    Cve,
    SeeAlso,
};
constexpr std::size_t single_slot_count = 7; // Description … Cvss2Vector

struct ItemChildName {
    std::string_view name;
    Slot slot;
};
constexpr std::array item_children{
    ItemChildName{"description", Slot::Description},    ItemChildName{"solution", Slot::Solution},
    ItemChildName{"plugin_output", Slot::PluginOutput}, ItemChildName{"cvss3_base_score", Slot::Cvss3Score},
    ItemChildName{"cvss_base_score", Slot::Cvss2Score}, ItemChildName{"cvss3_vector", Slot::Cvss3Vector},
    ItemChildName{"cvss_vector", Slot::Cvss2Vector},    ItemChildName{"cve", Slot::Cve},
    ItemChildName{"see_also", Slot::SeeAlso},
};

std::size_t single_index(Slot slot)
{
    return static_cast<std::size_t>(slot) - static_cast<std::size_t>(Slot::Description);
}

// The first child of a single-valued item element: whether the item had one, and its text.
struct SingleChild {
    bool present = false;
    std::optional<std::string> text;
};

// What the heap spends on one block of `bytes`: glibc adds an 8-byte header and rounds up to 16.
std::size_t allocation_cost(std::size_t bytes)
{
    return bytes == 0 ? 0 : (bytes + 8 + 15) / 16 * 16;
}

// A short text lives inside its std::string; a longer one has a block of its own.
std::size_t heap_cost(std::string const& text)
{
    static std::size_t const inline_capacity = std::string().capacity();
    return text.capacity() > inline_capacity ? allocation_cost(text.capacity() + 1) : 0;
}

std::size_t heap_cost(std::optional<std::string> const& text)
{
    return text ? heap_cost(*text) : 0;
}

template <class T>
std::size_t block_cost(std::vector<T> const& list)
{
    return allocation_cost(list.capacity() * sizeof(T));
}

// One entry of the map from plugin id to finding: its node (key, index, link and cached hash), about
// two bucket pointers, and the key's text.
std::size_t map_entry_cost(std::string const& key)
{
    return allocation_cost(sizeof(std::string) + 3 * sizeof(void*)) + 2 * sizeof(void*) + heap_cost(key);
}

// The depths of the elements the parser looks at: the root is 1.
constexpr int report_depth = 2;
constexpr int host_depth = 3;
constexpr int host_child_depth = 4;
constexpr int field_depth = 5;

} // namespace

struct NessusParser::State {
    State(std::size_t parsed_size_budget, NessusRecordListener* record_listener)
        : budget(parsed_size_budget), listener(record_listener)
    {
    }

    XML_Parser parser = nullptr;
    std::uint64_t bytes_fed = 0;
    std::uint64_t events = 0;
    std::optional<std::string> error;

    std::size_t budget;
    NessusRecordListener* listener;
    std::size_t used = 0; // what the records (and the texts waiting for their item's end) take
    std::size_t peak = 0;

    int depth = 0;
    bool report_seen = false;
    bool in_report = false;
    bool in_host = false;
    bool host_properties_seen = false;
    bool in_host_properties = false;
    bool in_item = false;
    // Only the first item of a plugin has its children read; later ones add an affected host.
    std::optional<std::size_t> new_finding;

    // The text of an element is its first child node when that node is character data: collect
    // character data from the element's start until a child element, comment or processing instruction
    // appears, or the element ends.
    bool capturing = false;
    bool capture_open = false;
    Slot capture_slot = Slot::HostTag;
    std::string captured;

    std::optional<std::string> tag_name;
    std::optional<std::string> host_ip;
    std::array<SingleChild, single_slot_count> single{};

    ParsedNessusScan scan;
    std::unordered_map<std::string, std::size_t> finding_index;
    std::vector<ParsedFinding> findings; // document order of first appearance

    void fail_with(std::string message)
    {
        if (!error)
            error = std::move(message);
    }

    // Called from the callbacks only: expat may be stopped from inside them alone.
    void fail_too_large()
    {
        fail_with(nessus_too_large_text(budget));
        XML_StopParser(parser, XML_FALSE);
    }

    // Counts `bytes` more against the budget; past it the parse fails and stops.
    bool charge(std::size_t bytes)
    {
        if (bytes > budget - used) {
            fail_too_large();
            return false;
        }
        used += bytes;
        peak = std::max(peak, used);
        return true;
    }

    void refund(std::size_t bytes) { used -= std::min(bytes, used); }

    // Room for one more element. The list grows by half rather than doubling, so that little of the
    // budget goes to room never used; the new block is counted before the old one is given back, as
    // both exist while the elements move over.
    template <class T>
    bool make_room(std::vector<T>& list)
    {
        if (list.size() < list.capacity())
            return true;
        std::size_t const grown = std::max(list.capacity() + list.capacity() / 2, list.capacity() + 1);
        if (!charge(allocation_cost(grown * sizeof(T))))
            return false;
        refund(block_cost(list));
        list.reserve(grown);
        return true;
    }

    // Puts a text into a field, giving back what the field held. The old string is destroyed first:
    // assigning over it could keep its old, larger block.
    bool store(std::optional<std::string>& field, std::string value)
    {
        if (!charge(heap_cost(value)))
            return false;
        refund(heap_cost(field));
        field.reset();
        field.emplace(std::move(value));
        return true;
    }

    void start_capture(Slot slot)
    {
        capturing = true;
        capture_open = true;
        capture_slot = slot;
        captured.clear();
    }

    // No characters at all counts as no text: an element without children and one holding only an
    // empty CDATA section read the same.
    std::optional<std::string> take_capture()
    {
        capturing = false;
        if (captured.empty())
            return std::nullopt;
        return std::move(captured);
    }

    void start_element(XML_Char const* name, XML_Char const** attributes)
    {
        ++events;
        ++depth;
        if (capturing && depth == field_depth + 1)
            capture_open = false; // the captured element has a child element now
        switch (depth) {
        case report_depth:
            if (!report_seen && local_name(name) == "Report") {
                report_seen = true;
                in_report = true;
                scan.scan_name = attribute_or(attributes, "name", "Unnamed Scan");
                charge(heap_cost(scan.scan_name));
            }
            break;
        case host_depth:
            if (in_report && local_name(name) == "ReportHost")
                start_host(attributes);
            break;
        case host_child_depth:
            if (!in_host)
                break;
            if (auto const local = local_name(name); local == "HostProperties") {
                if (!host_properties_seen) {
                    host_properties_seen = true;
                    in_host_properties = true;
                }
            } else if (local == "ReportItem") {
                start_item(attributes);
            }
            break;
        case field_depth:
            start_field(name, attributes);
            break;
        default:
            break;
        }
    }

    void start_field(XML_Char const* name, XML_Char const** attributes)
    {
        auto const local = local_name(name);
        if (in_host_properties) {
            if (local == "tag") {
                XML_Char const* property = find_attribute(attributes, "name");
                tag_name = property != nullptr ? std::optional<std::string>(property) : std::nullopt;
                start_capture(Slot::HostTag);
            }
            return;
        }
        if (!new_finding)
            return;
        for (auto const& child : item_children) {
            if (child.name != local)
                continue;
            if (child.slot == Slot::Cve || child.slot == Slot::SeeAlso) {
                start_capture(child.slot);
            } else if (!single[single_index(child.slot)].present) {
                single[single_index(child.slot)].present = true;
                start_capture(child.slot);
            }
            return;
        }
    }

    void end_element()
    {
        ++events;
        switch (depth) {
        case report_depth:
            in_report = false;
            break;
        case host_depth:
            if (in_host)
                finish_host();
            break;
        case host_child_depth:
            in_host_properties = false;
            if (in_item)
                finish_item();
            break;
        case field_depth:
            if (capturing)
                finish_field();
            break;
        default:
            break;
        }
        --depth;
    }

    void character_data(XML_Char const* text, int length)
    {
        ++events;
        if (capturing && capture_open && depth == field_depth) {
            // A text counts against the budget while it is still being read.
            auto const size = static_cast<std::size_t>(length);
            std::size_t const room = budget - used;
            if (size > room || captured.size() > room - size) {
                fail_too_large();
                return;
            }
            captured.append(text, size);
        }
    }

    // Comments and processing instructions are nodes too: one ends the element's first text.
    void other_node()
    {
        ++events;
        if (capturing && depth == field_depth)
            capture_open = false;
    }

    void start_host(XML_Char const** attributes)
    {
        in_host = true;
        host_properties_seen = false;
        host_ip.reset();
        if (!make_room(scan.hosts))
            return;
        ParsedHost host;
        host.report_name = attribute_or(attributes, "name", "");
        if (!charge(heap_cost(host.report_name)))
            return;
        scan.hosts.push_back(std::move(host));
    }

    // The host-ip value has been counted already, when it was read.
    void finish_host()
    {
        in_host = false;
        in_host_properties = false;
        ParsedHost& host = scan.hosts.back();
        if (host_ip) {
            host.ip_address = std::move(host_ip);
        } else if (is_ip_address_literal(host.report_name)) {
            host.ip_address = host.report_name;
            charge(heap_cost(host.ip_address));
        } else {
            host.hostname = host.report_name;
            charge(heap_cost(host.hostname));
        }
        host_ip.reset();
        if (listener != nullptr && !error)
            listener->host_read(host);
    }

    void start_item(XML_Char const** attributes)
    {
        std::string plugin_id;
        std::string plugin_name;
        std::string severity = "0";
        std::string port = "0";
        std::string protocol = "tcp";
        std::string service;
        for (XML_Char const** at = attributes; *at != nullptr; at += 2) {
            std::string_view const key(at[0]);
            if (key == "pluginID")
                plugin_id = at[1];
            else if (key == "pluginName")
                plugin_name = at[1];
            else if (key == "severity")
                severity = at[1];
            else if (key == "port")
                port = at[1];
            else if (key == "protocol")
                protocol = at[1];
            else if (key == "svc_name")
                service = at[1];
        }
        if (plugin_id == nessus_scan_information_plugin)
            return;

        in_item = true;
        AffectedHostEntry entry{scan.hosts.back().report_name, std::move(port), std::move(protocol),
                                std::move(service)};
        std::size_t const entry_cost = heap_cost(entry.host) + heap_cost(entry.port) +
                                       heap_cost(entry.protocol) + heap_cost(entry.service);
        if (auto const known = finding_index.find(plugin_id); known != finding_index.end()) {
            auto& finding = findings[known->second];
            if (charge(entry_cost) && make_room(finding.affected_hosts)) {
                finding.affected_hosts.push_back(std::move(entry));
                if (listener != nullptr)
                    listener->item_read(known->second, finding.plugin_id, finding.affected_hosts.back());
            }
            return;
        }
        if (!charge(entry_cost + map_entry_cost(plugin_id) + heap_cost(plugin_id) + heap_cost(plugin_name)) ||
            !make_room(findings))
            return;
        finding_index.emplace(plugin_id, findings.size());
        ParsedFinding finding;
        finding.plugin_id = std::move(plugin_id);
        finding.plugin_name = std::move(plugin_name);
        finding.severity = parse_nessus_severity(severity);
        if (!make_room(finding.affected_hosts))
            return;
        finding.affected_hosts.push_back(std::move(entry));
        findings.push_back(std::move(finding));
        new_finding = findings.size() - 1;
        single = {};
        if (listener != nullptr)
            listener->item_read(*new_finding, findings.back().plugin_id,
                                findings.back().affected_hosts.back());
    }

    bool append_text(std::vector<std::string>& list, std::string text)
    {
        if (!charge(heap_cost(text)) || !make_room(list))
            return false;
        list.push_back(std::move(text));
        return true;
    }

    void finish_field()
    {
        Slot const slot = capture_slot;
        std::optional<std::string> text = take_capture();
        if (slot == Slot::HostTag) {
            apply_host_property(text ? std::move(*text) : std::string());
        } else if (slot == Slot::Cve) {
            if (text)
                append_text(findings[*new_finding].cve_references, std::move(*text));
        } else if (slot == Slot::SeeAlso) {
            if (text)
                append_text(findings[*new_finding].see_also, std::move(*text));
        } else if (charge(heap_cost(text))) {
            // Counted until the item ends, when the finding's own texts take its place.
            single[single_index(slot)].text = std::move(text);
        }
    }

    void apply_host_property(std::string value)
    {
        if (!tag_name)
            return;
        ParsedHost& host = scan.hosts.back();
        std::string const& property = *tag_name;
        if (property == "host-ip")
            store(host_ip, std::move(value));
        else if (property == "host-fqdn")
            store(host.fqdn, std::move(value));
        else if (property == "operating-system")
            store(host.operating_system, std::move(value));
        else if (property == "mac-address")
            store(host.mac_address, std::move(value));
        else if (property == "netbios-name")
            store(host.netbios_name, std::move(value));
    }

    std::string trimmed_single(Slot slot) const
    {
        auto const& text = single[single_index(slot)].text;
        return text ? std::string(trim_unicode_whitespace(*text)) : std::string();
    }

    void finish_item()
    {
        in_item = false;
        auto const index = std::exchange(new_finding, std::nullopt);
        if (!index)
            return;
        ParsedFinding* finding = &findings[*index];
        std::size_t pending = 0;
        for (auto const& child : single)
            pending += heap_cost(child.text);
        refund(pending);
        finding->description = trimmed_single(Slot::Description);
        finding->solution = trimmed_single(Slot::Solution);
        if (std::string output = trimmed_single(Slot::PluginOutput); !output.empty())
            finding->plugin_output = std::move(output);

        // A CVSS v3 element decides the score alone, even when its text is no number.
        auto const& v3 = single[single_index(Slot::Cvss3Score)];
        auto const& score = v3.present ? v3 : single[single_index(Slot::Cvss2Score)];
        if (score.text)
            finding->cvss_score = parse_nessus_score(*score.text);

        auto& v3_vector = single[single_index(Slot::Cvss3Vector)];
        auto& vector = v3_vector.present ? v3_vector : single[single_index(Slot::Cvss2Vector)];
        finding->cvss_vector = std::move(vector.text);
        single = {};
        charge(heap_cost(finding->description) + heap_cost(finding->solution) +
               heap_cost(finding->plugin_output) + heap_cost(finding->cvss_vector));
    }
};

namespace {

NessusParser::State& state_of(void* user_data)
{
    return *static_cast<NessusParser::State*>(user_data);
}

// A stopped parser may still deliver a callback or two (the end of an empty element, say); after a
// failure they must not touch records that were never made.
extern "C" void on_start_element(void* user_data, XML_Char const* name, XML_Char const** attributes)
{
    if (auto& state = state_of(user_data); !state.error)
        state.start_element(name, attributes);
}

extern "C" void on_end_element(void* user_data, XML_Char const*)
{
    if (auto& state = state_of(user_data); !state.error)
        state.end_element();
}

extern "C" void on_character_data(void* user_data, XML_Char const* text, int length)
{
    if (auto& state = state_of(user_data); !state.error)
        state.character_data(text, length);
}

extern "C" void on_comment(void* user_data, XML_Char const*)
{
    if (auto& state = state_of(user_data); !state.error)
        state.other_node();
}

extern "C" void on_processing_instruction(void* user_data, XML_Char const*, XML_Char const*)
{
    if (auto& state = state_of(user_data); !state.error)
        state.other_node();
}

std::string position_text(XML_Parser parser)
{
    return " (line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser) + 1) + ")";
}

// Stops before the internal subset is read, so not one entity is ever declared.
extern "C" void on_doctype(void* user_data, XML_Char const*, XML_Char const*, XML_Char const*, int)
{
    auto& state = state_of(user_data);
    state.fail_with(std::string(nessus_xml_error_prefix) + "document type declarations are not allowed" +
                    position_text(state.parser));
    XML_StopParser(state.parser, XML_FALSE);
}

// Entity declarations only occur inside a document type declaration, which is refused above; this
// keeps the refusal even if that ever changed.
extern "C" void on_entity_declaration(void* user_data, XML_Char const*, int, XML_Char const*, int,
                                      XML_Char const*, XML_Char const*, XML_Char const*, XML_Char const*)
{
    auto& state = state_of(user_data);
    state.fail_with(std::string(nessus_xml_error_prefix) + "entity declarations are not allowed" +
                    position_text(state.parser));
    XML_StopParser(state.parser, XML_FALSE);
}

// Unicode's White_Space property.
bool is_unicode_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the code point that starts at `pos` of well-formed UTF-8 (the parser only hands out such
// text); answers its length in bytes.
std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& out)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(pos);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (pos + length > text.size())
        length = 1;
    char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (byte(pos + i) & 0x3F);
    out = value;
    return length;
}

} // namespace

std::string nessus_size_text(std::size_t bytes)
{
    constexpr std::size_t mib = std::size_t{1} << 20;
    return bytes % mib == 0 ? std::to_string(bytes / mib) + " MiB" : std::to_string(bytes) + " bytes";
}

std::string nessus_too_large_text(std::size_t budget)
{
    return "Nessus file is too large to import: its parsed contents exceed " + nessus_size_text(budget);
}

std::string_view trim_unicode_whitespace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        std::size_t const length = decode_at(text, begin, c);
        if (!is_unicode_space(c))
            break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t c = 0;
        decode_at(text, start, c);
        if (!is_unicode_space(c))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::int32_t parse_nessus_severity(std::string_view text)
{
    std::size_t digits = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        digits = 1;
    }
    if (digits == text.size())
        return 0;
    std::int64_t value = 0;
    for (std::size_t i = digits; i < text.size(); ++i) {
        char const c = text[i];
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
        if (value > static_cast<std::int64_t>(INT32_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<std::int32_t>(value);
}

namespace {

bool equals_ignoring_case(std::string_view text, std::string_view lower_word)
{
    if (text.size() != lower_word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i])
            return false;
    }
    return true;
}

// Digits with at most one point and at least one digit, then an optional exponent with digits.
bool is_decimal_number(std::string_view text)
{
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++mantissa_digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++mantissa_digits;
        }
    }
    if (mantissa_digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++exponent_digits;
        }
        if (exponent_digits == 0)
            return false;
    }
    return i == text.size();
}

} // namespace

std::optional<double> parse_nessus_score(std::string_view text)
{
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    double value = 0;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        value = HUGE_VAL;
    } else if (equals_ignoring_case(body, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (is_decimal_number(body)) {
        // strtod in the C locale: the process locale may use a comma as its decimal point. It rounds
        // correctly and turns overflow into infinity and underflow into zero or a subnormal.
        static locale_t const c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
        std::string const copy(body);
        value = c_locale != nullptr ? strtod_l(copy.c_str(), nullptr, c_locale)
                                    : std::strtod(copy.c_str(), nullptr);
    } else {
        return std::nullopt;
    }
    return negative ? -value : value;
}

bool is_ip_address_literal(std::string const& text)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

NessusParser::NessusParser(std::size_t budget, NessusRecordListener* listener)
    : state_(std::make_unique<State>(budget, listener))
{
    // UTF-8 is imposed: the text has been checked as UTF-8 already, whatever its declaration says.
    state_->parser = XML_ParserCreateNS("UTF-8", namespace_separator);
    if (state_->parser == nullptr) {
        state_->fail_with(std::string(nessus_xml_error_prefix) + "out of memory");
        return;
    }
    XML_SetUserData(state_->parser, state_.get());
    XML_SetElementHandler(state_->parser, on_start_element, on_end_element);
    XML_SetCharacterDataHandler(state_->parser, on_character_data);
    XML_SetCommentHandler(state_->parser, on_comment);
    XML_SetProcessingInstructionHandler(state_->parser, on_processing_instruction);
    XML_SetStartDoctypeDeclHandler(state_->parser, on_doctype);
    XML_SetEntityDeclHandler(state_->parser, on_entity_declaration);
    XML_SetParamEntityParsing(state_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

NessusParser::~NessusParser()
{
    if (state_->parser != nullptr)
        XML_ParserFree(state_->parser);
}

bool NessusParser::failed() const
{
    return state_->error.has_value();
}

std::uint64_t NessusParser::events() const
{
    return state_->events;
}

std::size_t NessusParser::peak_parsed_size() const
{
    return state_->peak;
}

namespace {

bool parse_piece(NessusParser::State& state, char const* data, std::size_t size, bool final)
{
    // expat takes an int length.
    constexpr std::size_t max_piece = 1u << 30;
    do {
        std::size_t const length = std::min(size, max_piece);
        bool const last = final && length == size;
        if (XML_Parse(state.parser, data, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            // A refusal of our own has already recorded its text.
            state.fail_with(std::string(nessus_xml_error_prefix) +
                            XML_ErrorString(XML_GetErrorCode(state.parser)) + position_text(state.parser));
            return false;
        }
        data += length;
        size -= length;
    } while (size > 0);
    return true;
}

} // namespace

void NessusParser::feed(std::string_view piece)
{
    State& state = *state_;
    if (state.error || piece.empty())
        return;
    state.bytes_fed += piece.size();
    if (!parse_piece(state, piece.data(), piece.size(), false))
        return;
    // Between calls expat reports where the token it has not finished yet begins; it keeps that token
    // whole, however long it grows.
    XML_Index const position = XML_GetCurrentByteIndex(state.parser);
    std::uint64_t const held =
        position < 0 ? state.bytes_fed : state.bytes_fed - static_cast<std::uint64_t>(position);
    if (held > state.budget)
        state.fail_with(nessus_too_large_text(state.budget));
}

Result<ParsedNessusScan> NessusParser::finish()
{
    State& state = *state_;
    if (!state.error && state.bytes_fed == 0)
        return Error(nessus_empty_file_text);
    if (!state.error)
        parse_piece(state, "", 0, true);
    if (state.error)
        return Error(*state.error);
    if (!state.report_seen)
        return Error(nessus_no_report_text);

    std::stable_sort(state.findings.begin(), state.findings.end(),
                     [](ParsedFinding const& a, ParsedFinding const& b) { return a.severity > b.severity; });
    // The lists of one finding are small beside the whole, so giving back their spare room costs little.
    for (auto& finding : state.findings) {
        finding.affected_hosts.shrink_to_fit();
        finding.cve_references.shrink_to_fit();
        finding.see_also.shrink_to_fit();
    }
    ParsedNessusScan scan = std::move(state.scan);
    scan.findings = std::move(state.findings);
    return scan;
}

Result<ParsedNessusScan> parse_nessus_xml(std::string_view text, std::size_t budget)
{
    NessusParser parser(budget);
    parser.feed(text);
    return parser.finish();
}

} // namespace orvanta

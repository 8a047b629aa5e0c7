// nessus-bench-generate: writes a synthetic .nessus export of a given size for the import benchmark.
//
//   nessus-bench-generate OUTPUT SIZE [--plugins N] [--seed N]
//
// SIZE is a byte count, with an optional suffix MiB or KiB (for example 100MiB); the file comes out at
// exactly that size, padded with white space after the report. Every host has its properties, the scan-
// information item and about 60 findings drawn from a pool of plugin ids (3,000 by default); a plugin's
// texts are the same on every host, as in real exports, and its output differs per host and sits in a
// CDATA section.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every machine, so a seed always gives the same file.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // Each call moves the state on by one step, so what a caller gets depends on how many draws
    // came before it. An added or removed draw anywhere changes everything generated after it.
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1; bound must not be 0, since it is the divisor.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }

private:
    std::uint64_t state_;
};

// These words go into attributes and elements unescaped, so none may hold a quote, an ampersand or
// an angle bracket.
std::string const words[] = {"remote", "host",    "service", "version",  "affected", "vulnerable", "server",
                             "client", "request", "allows",  "attacker", "execute",  "arbitrary",  "code",
                             "denial", "through", "crafted", "packet",   "update",   "patch",      "TLS",
                             "cipher", "weak",    "exposed", "default",  "password", "protocol",   "header"};

// Adds whole words until the text has at least `length` characters, then a full stop, so the
// result runs over: with the longest word at 10 letters, a length of 30 gives 31 to 41 characters.
// The number of draws depends on which words come up.
std::string sentence(Random& random, std::size_t length)
{
    std::string text;
    while (text.size() < length) {
        if (!text.empty())
            text += ' ';
        text += words[random.below(std::size(words))];
    }
    return text + '.';
}

struct Plugin {
    std::string id;
    std::string name;
    int severity;
    std::string port;
    std::string service;
    std::string protocol;
    std::string body; // every child element but the output
};

// Settles all that stays the same for a plugin on whichever host it turns up. The body is finished
// XML, which host_text pastes in unchanged.
Plugin make_plugin(Random& random, std::size_t index)
{
    static char const* const services[][2] = {{"443", "www"},  {"80", "www"},     {"22", "ssh"},
                                              {"445", "cifs"}, {"3389", "msrdp"}, {"25", "smtp"},
                                              {"161", "snmp"}, {"0", "general"}};
    Plugin plugin;
    // The step of 7 leaves gaps between the ids while keeping them distinct within the pool: index
    // 0 gives 10000, index 2999 gives 30993.
    plugin.id = std::to_string(10000 + index * 7);
    plugin.name = "Synthetic check " + std::to_string(index) + ": " + sentence(random, 30);
    int const roll = static_cast<int>(random.below(100));
    // Out of 100 rolls, 55 give severity 0, 15 each give 1 and 2, 10 give 3 and 5 give 4; a roll
    // of 84 is still 2, and 85 is 3.
    plugin.severity = roll < 55 ? 0 : roll < 70 ? 1 : roll < 85 ? 2 : roll < 95 ? 3 : 4;
    auto const& service = services[random.below(std::size(services))];
    plugin.port = service[0];
    plugin.service = service[1];
    plugin.protocol = plugin.port == "161" ? "udp" : "tcp";

    std::string& body = plugin.body;
    // Severity 0 gets no scores. For the others the score follows the severity: 3 gives 6.5 for
    // CVSS 3 and 6.0 for CVSS 2.
    if (plugin.severity > 0) {
        body += "<cvss3_base_score>" + std::to_string(plugin.severity * 2) + ".5</cvss3_base_score>\n";
        body += "<cvss3_vector>CVSS:3.0/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:N/A:N</cvss3_vector>\n";
        body += "<cvss_base_score>" + std::to_string(plugin.severity * 2) + ".0</cvss_base_score>\n";
        body += "<cvss_vector>CVSS2#AV:N/AC:L/Au:N/C:P/I:N/A:N</cvss_vector>\n";
    }
    body += "<description>" + sentence(random, 300 + random.below(900)) + "\n\n" + sentence(random, 120) +
            "</description>\n";
    body += "<fname>synthetic_" + plugin.id + ".nasl</fname>\n";
    body += "<plugin_modification_date>2024/05/01</plugin_modification_date>\n";
    body += "<plugin_name>" + plugin.name + "</plugin_name>\n";
    body += "<plugin_type>remote</plugin_type>\n";
    body += "<risk_factor>" + std::string(plugin.severity == 0 ? "None" : "Medium") + "</risk_factor>\n";
    body += "<solution>" + sentence(random, 80 + random.below(200)) + "</solution>\n";
    body += "<synopsis>" + sentence(random, 60) + "</synopsis>\n";
    // The count, 0 to 2, is drawn once in the loop's first clause; drawing it in the condition
    // would roll again on each pass.
    for (std::uint64_t i = 0, n = random.below(3); i < n; ++i)
        body += "<see_also>https://vendor.example/advisory/" + plugin.id + "/" + std::to_string(i) +
                "</see_also>\n";
    // Severity 0 has no CVEs, the others 0 to 4. The year part is 10 to 24, so it has two digits
    // and gives 2010 to 2024.
    for (std::uint64_t i = 0, n = plugin.severity > 0 ? random.below(5) : 0; i < n; ++i)
        body += "<cve>CVE-20" + std::to_string(10 + random.below(15)) + "-" +
                std::to_string(1000 + random.below(40000)) + "</cve>\n";
    return plugin;
}

std::string host_text(Random& random, std::vector<Plugin> const& plugins, std::uint64_t number)
{
    std::string const ip = "10." + std::to_string((number >> 16) & 255) + "." +
                           std::to_string((number >> 8) & 255) + "." + std::to_string(number & 255);
    std::string const name = "host" + std::to_string(number) + ".corp.example";
    std::string text = "<ReportHost name=\"" + ip + "\"><HostProperties>\n";
    text += "<tag name=\"HOST_END\">Mon May  6 10:20:31 2024</tag>\n";
    text += "<tag name=\"operating-system\">Microsoft Windows Server 2019 Standard</tag>\n";
    // The range 10 to 98 keeps this part of the address at two digits.
    text += "<tag name=\"mac-address\">00:50:56:" + std::to_string(10 + random.below(89)) + ":aa:bb</tag>\n";
    text += "<tag name=\"host-fqdn\">" + name + "</tag>\n";
    text += "<tag name=\"netbios-name\">HOST" + std::to_string(number) + "</tag>\n";
    text += "<tag name=\"host-ip\">" + ip + "</tag>\n";
    text += "<tag name=\"HOST_START\">Mon May  6 10:02:11 2024</tag>\n";
    text += "</HostProperties>\n";
    text += "<ReportItem port=\"0\" svc_name=\"general\" protocol=\"tcp\" severity=\"0\" pluginID=\"19506\" "
            "pluginName=\"Nessus Scan Information\">\n<plugin_output>Scan information for " +
            ip + "</plugin_output>\n</ReportItem>\n";
    // 50 to 70 items, on top of the scan-information item above.
    std::uint64_t const items = 50 + random.below(21);
    for (std::uint64_t i = 0; i < items; ++i) {
        // Drawn with replacement, so a host can list the same plugin more than once, on the same
        // port each time.
        Plugin const& plugin = plugins[random.below(plugins.size())];
        text += "<ReportItem port=\"" + plugin.port + "\" svc_name=\"" + plugin.service + "\" protocol=\"" +
                plugin.protocol + "\" severity=\"" + std::to_string(plugin.severity) + "\" pluginID=\"" +
                plugin.id + "\" pluginName=\"" + plugin.name + "\">\n" + plugin.body;
        // The banner tag is never closed; only the CDATA section makes it plain text and keeps the
        // document well formed.
        text += "<plugin_output><![CDATA[\nHost " + ip + " answered on port " + plugin.port +
                ":\n  <banner> " + sentence(random, 40 + random.below(600)) +
                "\n]]></plugin_output>\n</ReportItem>\n";
    }
    return text + "</ReportHost>\n";
}

// The number ends at the first character that is not a digit and the rest must match a unit
// exactly, case included: 100MiB gives 100 << 20 = 104857600, while 100mb ends the program with
// status 2.
std::uint64_t parse_size(std::string const& text)
{
    char* end = nullptr;
    std::uint64_t const number = std::strtoull(text.c_str(), &end, 10);
    std::string const unit = end;
    if (unit == "MiB")
        return number << 20;
    if (unit == "KiB")
        return number << 10;
    if (unit.empty())
        return number;
    std::cerr << "unknown size unit: " << unit << "\n";
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: nessus-bench-generate OUTPUT SIZE[MiB|KiB] [--plugins N] [--seed N]\n";
        return 2;
    }
    std::string const output = argv[1];
    std::uint64_t const size = parse_size(argv[2]);
    std::size_t plugin_count = 3000;
    std::uint64_t seed = 1;
    // Options are read as name and value pairs; an unknown name is passed over together with its
    // value.
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string const option = argv[i];
        if (option == "--plugins")
            plugin_count = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--seed")
            seed = std::strtoull(argv[i + 1], nullptr, 10);
    }

    // The pool and the hosts draw from this one generator, pool first, so another --plugins value
    // changes the hosts as well.
    Random random(seed);
    std::vector<Plugin> plugins;
    for (std::size_t i = 0; i < plugin_count; ++i)
        plugins.push_back(make_plugin(random, i));

    std::string const head = "<?xml version=\"1.0\" ?>\n<NessusClientData_v2>\n<Policy><policyName>Synthetic"
                             "</policyName></Policy>\n<Report name=\"Synthetic benchmark scan\" "
                             "xmlns:cm=\"http://www.nessus.org/cm\">\n";
    // Kept apart from the root's closing tag because the padding goes between the two.
    std::string const tail = "</Report>\n";
    std::string const end = "</NessusClientData_v2>\n";
    // Binary mode keeps line ends as single bytes, so the string lengths added to `written` match
    // the bytes in the file.
    std::ofstream out(output, std::ios::binary);
    out << head;
    std::uint64_t written = head.size();
    std::uint64_t hosts = 0;
    for (;;) {
        std::string const host = host_text(random, plugins, hosts + 1);
        // A host goes in only if both closing tags still fit after it. The first that does not fit
        // is dropped, and padding fills the space it would have begun in.
        if (written + host.size() + tail.size() + end.size() > size)
            break;
        out << host;
        written += host.size();
        ++hosts;
    }
    out << tail;
    written += tail.size();
    // True only when the size cannot hold even the opening and closing parts, as the loop reserved
    // room for both tags with each host. It also keeps the unsigned subtraction below from
    // wrapping.
    if (written + end.size() > size) {
        std::cerr << "size too small for a document\n";
        return 1;
    }
    // White space between the report and the end of the root is allowed and brings the file to size.
    std::string const padding(size - written - end.size(), '\n');
    // The end tag takes 23 bytes, so with a size of 1048576 and 1040000 written, the padding is
    // 8553 line feeds.
    out << padding << end;
    // Closing writes out what is still buffered, so the check has to come after it to catch a
    // failure there, such as a full disk.
    out.close();
    if (!out) {
        std::cerr << "could not write " << output << "\n";
        return 1;
    }
    std::cout << output << ": " << size << " bytes, " << hosts << " hosts, " << plugins.size()
              << " plugin ids\n";
    return 0;
}

/*
 * Checks what the parser makes of a .nessus document: its hosts, its findings grouped by plugin,
 * the links between them, and its refusals. Helpers nest small pieces of markup into a full
 * document, parse it and hand back the one part a test looks at, so most tests are tables of input
 * and expected value. The number and trimming functions are also called directly. Two tests drive
 * the parser object itself, feeding text, then calling finish, then in one of them reading the
 * peak size, to show that piece boundaries do not matter and that the budget is exact.
 */
#include "nessus/nessus_parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace orvanta;

namespace {

// A document whose Report holds the given hosts.
std::string report_of(std::string const& hosts)
{
    // The text is pasted in as markup without escaping, so a caller can place ill-formed XML here
    // on purpose. The Report is a direct child of the root, which is where the parser looks for
    // it.
    return "<?xml version=\"1.0\"?>\n<NessusClientData_v2><Report name=\"Scan\">" + hosts +
           "</Report></NessusClientData_v2>";
}

// One host holding the given items, with a host name that is no address.
std::string host_of(std::string const& items, std::string const& name = "web01")
{
    // The name is pasted in unescaped too, so it must already be valid inside a quoted attribute.
    return "<ReportHost name=\"" + name + "\">" + items + "</ReportHost>";
}

// Gives an empty scan after a failed parse. ADD_FAILURE marks the test as failed but lets it run
// on, so a caller that indexes into the lists must check their size first.
ParsedNessusScan parse_ok(std::string const& text)
{
    auto parsed = parse_nessus_xml(text);
    if (!parsed)
        ADD_FAILURE() << "parse failed: " << parsed.error().message;
    return parsed ? std::move(parsed).release_value() : ParsedNessusScan{};
}

// Wraps one item in one host and expects a single finding. An empty list gives a default finding
// instead of reading past the end.
ParsedFinding only_finding(std::string const& item)
{
    auto scan = parse_ok(report_of(host_of(item)));
    EXPECT_EQ(scan.findings.size(), 1u);
    return scan.findings.empty() ? ParsedFinding{} : scan.findings.front();
}

// The counterpart for hosts: takes a whole ReportHost element, so a table row controls its
// attributes and properties.
ParsedHost only_host(std::string const& host)
{
    auto scan = parse_ok(report_of(host));
    EXPECT_EQ(scan.hosts.size(), 1u);
    return scan.hosts.empty() ? ParsedHost{} : scan.hosts.front();
}

std::string error_of(std::string const& text)
{
    auto parsed = parse_nessus_xml(text);
    return parsed ? "(parsed)" : parsed.error().message;
}

bool starts_with(std::string const& text, std::string const& prefix)
{
    // compare shortens the range to what the text holds, so a text shorter than the prefix is
    // simply unequal and nothing is thrown.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// Three kinds of refusal are kept apart: no bytes at all, XML that is not well formed, and
// well-formed XML without a Report directly under the root.
TEST(NessusParser, RefusesEmptyIllFormedAndReportlessDocuments)
{
    struct Case {
        char const* name;
        std::string text;
        std::string expected_prefix;
    };
    std::string const xml_error = nessus_xml_error_prefix;
    // Zero bytes have a message of their own, but a single space is already an XML error. In the
    // last two rows a Report exists at the wrong depth, once as a grandchild of the root and once
    // as the root itself, and neither counts.
    Case const cases[] = {
        {"zero bytes", "", "File is empty"},
        {"one space", " ", xml_error},
        {"duplicate attribute", report_of("<ReportHost name=\"a\" name=\"b\"/>"), xml_error},
        {"undefined entity", report_of(host_of("<ReportItem pluginID=\"&nope;\"/>")), xml_error},
        {"stray less-than",
         report_of(host_of("<ReportItem pluginID=\"1\"><description>a < b</description>"
                           "</ReportItem>")),
         xml_error},
        {"unclosed root", "<NessusClientData_v2><Report>", xml_error},
        {"text after the root", report_of("") + "trailing", xml_error},
        {"unbound namespace prefix", "<r><x:Report/></r>", xml_error},
        {"no Report at all", "<NessusClientData_v2><Policy/></NessusClientData_v2>", nessus_no_report_text},
        {"Report below a child of the root", "<r><Wrapper><Report name=\"deep\"/></Wrapper></r>",
         nessus_no_report_text},
        {"the root itself named Report", "<Report name=\"root\"/>", nessus_no_report_text},
    };
    // Only the start of the message is fixed for XML errors, since the rest comes from the XML
    // library.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const error = error_of(c.text);
        EXPECT_TRUE(starts_with(error, c.expected_prefix)) << error;
    }
    // The parser's own message follows the prefix.
    EXPECT_GT(error_of(" ").size(), xml_error.size());
}

TEST(NessusParser, RefusesEveryDocumentTypeDeclarationBeforeItsEntities)
{
    // Expanding these would take gigabytes; refusing the declaration means not one entity is defined.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 \"lol\">\n";
    // Each entity is ten references to the one before, so lol1 stands for 10 copies of "lol" and
    // lol9 for 10 to the power of 9, about 3 GB of text.
    for (int i = 1; i < 10; ++i) {
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            bomb += "&lol" + std::to_string(i - 1) + ";";
        bomb += "\">\n";
    }
    // The reference stands in the Report's name, an attribute the parser reads, so the entity
    // would be expanded if the declaration were accepted.
    bomb += "]>\n<NessusClientData_v2><Report name=\"&lol9;\"/></NessusClientData_v2>";

    struct Case {
        char const* name;
        std::string text;
    };
    // The last row declares no entity and names no external file, yet it is refused too: the
    // declaration itself is the ground, not its contents.
    Case const cases[] = {
        {"entity expansion bomb", bomb},
        {"external entity",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><Report name=\"&x;\"/></r>"},
        {"external subset only", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\"><r><Report/></r>"},
        {"empty declaration", "<!DOCTYPE r><r><Report/></r>"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const error = error_of(c.text);
        // The longer prefix matters, because a failure at the entity or some other syntax error
        // would also begin with the general XML prefix.
        EXPECT_TRUE(starts_with(error, std::string(nessus_xml_error_prefix) + "document type declarations"))
            << error;
    }
}

// Covers where the name comes from and the difference between a missing attribute and an empty
// one.
TEST(NessusParser, NamesTheScanFromTheFirstReportOfTheRoot)
{
    EXPECT_EQ(parse_ok("<r><Report name=\"Q3 &amp; more\"/></r>").scan_name, "Q3 & more");
    // A missing name attribute gets the default text, while an empty one in the next check is kept
    // as an empty name.
    EXPECT_EQ(parse_ok("<r><Report/></r>").scan_name, "Unnamed Scan");
    EXPECT_EQ(parse_ok("<r><Report name=\"\"/></r>").scan_name, "");
    // A second Report does not replace the name that the first one gave.
    EXPECT_EQ(parse_ok("<r><Report name=\"first\"/><Report name=\"second\"/></r>").scan_name, "first");
    // A namespace prefix on an element is ignored; one on an attribute makes it another attribute.
    EXPECT_EQ(parse_ok("<r xmlns:n=\"urn:n\"><n:Report name=\"prefixed\"/></r>").scan_name, "prefixed");
    // n:name is not name, so this Report counts as having no name at all and gets the default.
    EXPECT_EQ(parse_ok("<r xmlns:n=\"urn:n\"><Report n:name=\"x\"/></r>").scan_name, "Unnamed Scan");

    // A Report holding nothing but white space is a valid, empty scan and no error.
    auto const empty = parse_ok("<r>\n  <Report name=\"none\">  </Report></r>");
    EXPECT_TRUE(empty.hosts.empty());
    EXPECT_TRUE(empty.findings.empty());
}

// A host-ip property gives the address. Without one, the ReportHost name is the address if it
// reads as a full IPv4 or IPv6 address, and otherwise it becomes the host name.
TEST(NessusParser, ReadsHostPropertiesAndTheAddressRule)
{
    struct Case {
        char const* name;
        std::string host;
        ParsedHost expected;
    };
    // The property block is empty, so the form of the name alone decides between address and host
    // name.
    auto const named = [](std::string const& name) {
        return "<ReportHost name=\"" + name + "\"><HostProperties/></ReportHost>";
    };
    // In the expected values the first place is the address, the second the host name, the third
    // the host-fqdn, the fourth the operating system, and the last the ReportHost name as written.
    // Empty braces mean absent, while "" means present but empty: the empty mac-address tag gives
    // "", and a host without that tag gives nothing.
    Case const cases[] = {
        {"host-ip wins over the name",
         "<ReportHost name=\"web01.example\"><HostProperties><tag name=\"host-ip\">10.0.0.5</tag>"
         "</HostProperties></ReportHost>",
         {"10.0.0.5", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "web01.example"}},
        {"IPv4 name", named("10.0.0.7"), {"10.0.0.7", {}, {}, {}, {}, {}, "10.0.0.7"}},
        {"plain name", named("web01"), {{}, "web01", {}, {}, {}, {}, "web01"}},
        {"IPv6 loopback", named("::1"), {"::1", {}, {}, {}, {}, {}, "::1"}},
        {"IPv6 full form",
         named("2001:db8:0:0:1:0:0:1"),
         {"2001:db8:0:0:1:0:0:1", {}, {}, {}, {}, {}, "2001:db8:0:0:1:0:0:1"}},
        {"IPv6 with IPv4 tail",
         named("::ffff:10.1.2.3"),
         {"::ffff:10.1.2.3", {}, {}, {}, {}, {}, "::ffff:10.1.2.3"}},
        {"bracketed IPv6", named("[::1]"), {{}, "[::1]", {}, {}, {}, {}, "[::1]"}},
        {"IPv6 with a zone", named("fe80::1%eth0"), {{}, "fe80::1%eth0", {}, {}, {}, {}, "fe80::1%eth0"}},
        {"three octets", named("10.0.7"), {{}, "10.0.7", {}, {}, {}, {}, "10.0.7"}},
        {"octet with a leading zero", named("10.0.0.07"), {{}, "10.0.0.07", {}, {}, {}, {}, "10.0.0.07"}},
        {"octet over 255", named("10.0.0.256"), {{}, "10.0.0.256", {}, {}, {}, {}, "10.0.0.256"}},
        {"no name attribute", "<ReportHost/>", {{}, "", {}, {}, {}, {}, ""}},
        {"every property, last one wins, texts untrimmed",
         "<ReportHost name=\"10.9.9.9\"><HostProperties>"
         "<tag name=\"operating-system\">Linux</tag><tag name=\"operating-system\"><![CDATA[Debian "
         "12]]></tag>"
         "<tag name=\"host-fqdn\">  web01.example\n</tag><tag name=\"mac-address\"/>"
         "<tag name=\"netbios-name\"><!-- first child is a comment -->WEB01</tag>"
         "<tag>no name</tag><tag name=\"HOST-IP\">1.1.1.1</tag><tag name=\"system-type\">general</tag>"
         "</HostProperties></ReportHost>",
         {"10.9.9.9", {}, "  web01.example\n", "Debian 12", "", "", "10.9.9.9"}},
        {"an empty host-ip still counts",
         "<ReportHost name=\"web02\"><HostProperties><tag "
         "name=\"host-ip\"></tag></HostProperties></ReportHost>",
         {"", {}, {}, {}, {}, {}, "web02"}},
        {"only the first HostProperties, only direct tag children",
         "<ReportHost name=\"web03\"><HostProperties><group><tag name=\"host-fqdn\">deep</tag></group>"
         "</HostProperties><HostProperties><tag "
         "name=\"host-ip\">10.0.0.9</tag></HostProperties></ReportHost>",
         {{}, "web03", {}, {}, {}, {}, "web03"}},
        {"properties under a namespace prefix",
         "<ReportHost xmlns:p=\"urn:p\" name=\"web04\"><p:HostProperties><p:tag "
         "name=\"host-ip\">10.0.0.4</p:tag>"
         "</p:HostProperties></ReportHost>",
         {"10.0.0.4", {}, {}, {}, {}, {}, "web04"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole records are compared, so a property that lands in the wrong field fails the row as
        // well as one that is lost.
        EXPECT_EQ(only_host(c.host), c.expected);
    }
}

// Plugin 100 is reported three times on alpha and once on beta. The first report gives the name,
// severity and texts, and the later ones add only a link each.
TEST(NessusParser, GroupsItemsByPluginIdTheFirstItemWinning)
{
    auto const scan = parse_ok(report_of(
        host_of(
            "<ReportItem pluginID=\"19506\" pluginName=\"Nessus Scan Information\" severity=\"0\" "
            "port=\"0\"/>"
            "<ReportItem pluginID=\"100\" pluginName=\"First\" severity=\"2\" port=\"80\" protocol=\"tcp\" "
            "svc_name=\"www\"><description>first text</description><cvss_base_score>5.0</cvss_base_score>"
            "</ReportItem>"
            "<ReportItem pluginID=\"100\" pluginName=\"Second\" severity=\"4\" port=\"443\" protocol=\"tcp\" "
            "svc_name=\"https\"><description>dropped</description></ReportItem>"
            "<ReportItem pluginID=\"100\" port=\"443\" protocol=\"tcp\" svc_name=\"https\"/>",
            "alpha") +
        host_of("<ReportItem pluginID=\"100\" port=\"8080\" protocol=\"udp\"/><ReportItem pluginID=\"10\"/>",
                "beta") +
        host_of("", "gamma")));
    ASSERT_EQ(scan.hosts.size(), 3u); // the host of the skipped item is still listed
    // Two findings remain from seven items: 19506 is left out, the reports of 100 are merged, and
    // 10 stands alone.
    ASSERT_EQ(scan.findings.size(), 2u);
    // Plugin 100 comes first because its severity 2 ranks above the default 0 of plugin 10.
    auto const& grouped = scan.findings[0];
    EXPECT_EQ(grouped.plugin_id, "100");
    EXPECT_EQ(grouped.plugin_name, "First");
    // The second report has severity 4, so a result of 2 shows that the first report wins and not
    // the highest.
    EXPECT_EQ(grouped.severity, 2);
    EXPECT_EQ(grouped.description, "first text");
    EXPECT_EQ(grouped.cvss_score, 5.0);
    // Links keep the order of the document, and each carries the port, protocol and service of its
    // own item, not those of the first.
    std::vector<AffectedHostEntry> const expected{
        {"alpha", "80", "tcp", "www"},
        {"alpha", "443", "tcp", "https"},
        {"alpha", "443", "tcp", "https"}, // reported twice, kept twice
        {"beta", "8080", "udp", ""},
    };
    EXPECT_EQ(grouped.affected_hosts, expected);

    // Missing attributes take their defaults.
    auto const& bare = scan.findings[1];
    EXPECT_EQ(bare.plugin_id, "10");
    EXPECT_EQ(bare.plugin_name, "");
    EXPECT_EQ(bare.severity, 0);
    EXPECT_EQ(bare.affected_hosts, (std::vector<AffectedHostEntry>{{"beta", "0", "tcp", ""}}));

    // Plugin ids are exact texts.
    auto const ids = parse_ok(report_of(host_of("<ReportItem pluginID=\"7\"/><ReportItem pluginID=\" 7\"/>"
                                                "<ReportItem pluginID=\"\"/><ReportItem/>")));
    // Four items give three findings. "7" and " 7" differ by a space and stay apart, while the
    // empty id and the missing one fall together as an empty text.
    EXPECT_EQ(ids.findings.size(), 3u);
}

// Two of the four severities are equal, so the test must fix the order of the numbers without
// fixing the order inside the tie.
TEST(NessusParser, SortsBySeverityHighestFirst)
{
    auto const scan = parse_ok(report_of(host_of("<ReportItem pluginID=\"a\" severity=\"2\"/>"
                                                 "<ReportItem pluginID=\"b\" severity=\"4\"/>"
                                                 "<ReportItem pluginID=\"c\" severity=\"0\"/>"
                                                 "<ReportItem pluginID=\"d\" severity=\"4\"/>")));
    // The list is indexed up to 2 below, so a wrong size has to stop the test here.
    ASSERT_EQ(scan.findings.size(), 4u);
    std::vector<std::int32_t> severities;
    std::set<std::string> top;
    for (auto const& finding : scan.findings)
        severities.push_back(finding.severity);
    EXPECT_EQ(severities, (std::vector<std::int32_t>{4, 4, 2, 0}));
    // Which of the two severity-4 findings comes first is not fixed.
    top = {scan.findings[0].plugin_id, scan.findings[1].plugin_id};
    // A set compares the two leading ids without regard to their order.
    EXPECT_EQ(top, (std::set<std::string>{"b", "d"}));
    // The one finding of severity 2 has a fixed place behind the two of severity 4.
    EXPECT_EQ(scan.findings[2].plugin_id, "a");
}

// The whole text must be a decimal integer with at most one sign. Whatever cannot be read that way
// becomes 0 and is not an error.
TEST(NessusParser, ReadsSeverityAsASigned32BitNumber)
{
    struct Case {
        char const* text;
        std::int32_t expected;
    };
    // Numbers outside the 32-bit range become 0 and are not clamped: 2147483647 is kept,
    // 2147483648 gives 0. Surrounding spaces are not trimmed, and a full-width digit is no digit.
    // The lowest value is written as a subtraction because 2147483648 does not fit an int.
    Case const cases[] = {
        {"0", 0},
        {"3", 3},
        {"+3", 3},
        {"-2", -2},
        {"7", 7},
        {"007", 7},
        {" 3", 0},
        {"3 ", 0},
        {"abc", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"3.0", 0},
        {"0x3", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 0},
        {"99999999999", 0},
        {"-2147483649", 0},
        {"１", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_nessus_severity(c.text), c.expected);
    }
    // Through the document: a missing attribute is "0", and values outside 0..4 pass through.
    EXPECT_EQ(only_finding("<ReportItem pluginID=\"1\"/>").severity, 0);
    // The untrimmed rule holds for attributes as well: " 3" is read as 0, not as 3.
    EXPECT_EQ(only_finding("<ReportItem pluginID=\"1\" severity=\" 3\"/>").severity, 0);
    EXPECT_EQ(only_finding("<ReportItem pluginID=\"1\" severity=\"+3\"/>").severity, 3);
    EXPECT_EQ(only_finding("<ReportItem pluginID=\"1\" severity=\"7\"/>").severity, 7);
}

// As with severities the whole text must be a number, but a failure here gives no value instead of
// zero, so a score of 0.0 stays distinct from no score.
TEST(NessusParser, ReadsScoresAsDecimalNumbers)
{
    struct Case {
        char const* text;
        std::optional<double> expected; // NaN is checked apart
    };
    // With IEEE doubles HUGE_VAL is positive infinity, which compares equal to itself and so can
    // stand in the table.
    double const inf = HUGE_VAL;
    // Out of range is not a failure: 1e400 becomes infinity and 1e-400 becomes 0.0. A number
    // followed by anything else is refused, as with "7.5 " or "1e", and so are hexadecimal and a
    // decimal comma.
    Case const cases[] = {
        {"7.5", 7.5},   {"10", 10.0},    {"+2", 2.0},    {"-1.5", -1.5}, {"1.", 1.0},         {".5", 0.5},
        {"1e1", 10.0},  {"1E+1", 10.0},  {"25e-1", 2.5}, {"inf", inf},   {"-Infinity", -inf}, {"INF", inf},
        {"1e400", inf}, {"1e-400", 0.0}, {" 7.5", {}},   {"7.5 ", {}},   {"N/A", {}},         {"", {}},
        {".", {}},      {"e5", {}},      {"1e", {}},     {"0x10", {}},   {"1,5", {}},         {"infinit", {}},
        {"nan(1)", {}}, {"1_0", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_nessus_score(c.text), c.expected);
    }
    // NaN is unequal to itself, so comparing it with an expected value would fail even when the
    // result is right.
    for (char const* nan : {"nan", "NaN", "-nan"}) {
        SCOPED_TRACE(nan);
        auto const score = parse_nessus_score(nan);
        // The value is read on the next line, which is only allowed when the score is present.
        ASSERT_TRUE(score.has_value());
        EXPECT_TRUE(std::isnan(*score));
    }
}

// The version 3 element wins by being there, whether or not its content can be used. Score and
// vector also keep their text untrimmed, unlike the description.
TEST(NessusParser, ChoosesTheCvssElementsAsTheRulesSay)
{
    struct Case {
        char const* name;
        std::string children;
        std::optional<double> score;
        std::optional<std::string> vector;
    };
    // With 5.0 in version 2 and 9.8 in version 3 the score is 9.8. With "N/A" in version 3 the
    // score is absent, although version 2 holds a usable 7.5. White space makes a score unreadable
    // but stays part of a vector.
    Case const cases[] = {
        {"version 2 alone", "<cvss_base_score>7.5</cvss_base_score><cvss_vector>AV:N/AC:L</cvss_vector>", 7.5,
         "AV:N/AC:L"},
        {"version 3 first",
         "<cvss_base_score>5.0</cvss_base_score><cvss3_base_score>9.8</cvss3_base_score>"
         "<cvss_vector>AV:N</cvss_vector><cvss3_vector>CVSS:3.0/AV:N</cvss3_vector>",
         9.8, "CVSS:3.0/AV:N"},
        {"version 3 not a number does not fall back",
         "<cvss3_base_score>N/A</cvss3_base_score><cvss_base_score>7.5</cvss_base_score>",
         {},
         {}},
        {"version 3 without text does not fall back",
         "<cvss3_base_score/><cvss_base_score>7.5</cvss_base_score><cvss3_vector/><cvss_vector>AV:N</"
         "cvss_vector>",
         {},
         {}},
        {"white space around the score", "<cvss_base_score> 7.5\n</cvss_base_score>", {}, {}},
        {"vector copied untrimmed", "<cvss_vector> AV:N </cvss_vector>", {}, " AV:N "},
        {"only the first of each",
         "<cvss_base_score>1.0</cvss_base_score><cvss_base_score>2.0</cvss_base_score>",
         1.0,
         {}},
        {"nothing", "", {}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The children are pasted between the item's tags in the order given, which is what the
        // rows with repeated or competing elements depend on.
        auto const finding = only_finding("<ReportItem pluginID=\"1\">" + c.children + "</ReportItem>");
        // Both sides are optional values, so an absent score matches only an absent one and never
        // 0.0.
        EXPECT_EQ(finding.cvss_score, c.score);
        EXPECT_EQ(finding.cvss_vector, c.vector);
    }
}

// An element's text is the run of characters before its first child element, comment or processing
// instruction. If such a node comes first the text is empty, even when characters follow it.
TEST(NessusParser, TakesTheFirstChildNodeAsAnElementsText)
{
    struct Case {
        char const* name;
        std::string description;
        std::string expected;
    };
    // CDATA counts as part of the run, so "x ", the section and "y" join into one text. In
    // "before<br/>after" the run ends at the br and "after" is dropped. Trimming comes last and
    // leaves inner line breaks and indentation alone.
    Case const cases[] = {
        {"plain text trimmed", "<description>\n  Weak cipher\n  suites  \n</description>",
         "Weak cipher\n  suites"},
        {"entities resolved", "<description>a &lt;b&gt; &amp; &#x263A; &#65;</description>",
         "a <b> & \u263A A"},
        {"CDATA merged with text", "<description>x <![CDATA[<b>bold</b> & ]]>y</description>",
         "x <b>bold</b> & y"},
        {"only a CDATA section", "<description><![CDATA[  raw <text>  ]]></description>", "raw <text>"},
        {"Unicode white space trimmed", "<description>\u00A0\u3000 wide \u2003\u00A0</description>", "wide"},
        {"whitespace only", "<description>  \n\t </description>", ""},
        {"first child a comment", "<description><!-- note -->text</description>", ""},
        {"first child a processing instruction", "<description><?pi data?>text</description>", ""},
        {"first child an element", "<description><b>bold</b> after</description>", ""},
        {"text ends at the first child", "<description>before<br/>after</description>", "before"},
        {"text ends at a comment", "<description>before<!-- c -->after</description>", "before"},
        {"empty element", "<description/>", ""},
        {"only the first description", "<description>one</description><description>two</description>", "one"},
        {"a description deeper down is not a child", "<extra><description>deep</description></extra>", ""},
        {"prefixed element", "<n:description xmlns:n=\"urn:n\">prefixed</n:description>", "prefixed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The table calls the field description, but a row supplies whole elements, which lets it
        // repeat the element, nest it or leave it empty.
        EXPECT_EQ(only_finding("<ReportItem pluginID=\"1\">" + c.description + "</ReportItem>").description,
                  c.expected);
    }
}

// The trimming and the handling of empty texts differ from field to field, and this test sets them
// side by side.
TEST(NessusParser, ReadsOutputSolutionAndReferenceLists)
{
    auto const finding = only_finding(
        "<ReportItem pluginID=\"1\"><solution>\r\n Upgrade. \r\n</solution>"
        "<plugin_output>\n\n   \n</plugin_output>"
        "<cve>CVE-2020-0001</cve><cve/><cve><!-- none "
        "--></cve><cve>CVE-2020-0002</cve><cve>CVE-2020-0001</cve>"
        "<see_also>https://a.example\nhttps://b.example</see_also><see_also> https://c.example </see_also>"
        "</ReportItem>");
    EXPECT_EQ(finding.solution, "Upgrade.");
    EXPECT_EQ(finding.description, ""); // missing: empty, not absent
    // An output of nothing but white space counts as absent, whereas the missing description above
    // is an empty text. Code that shows findings can therefore test the output for presence.
    EXPECT_EQ(finding.plugin_output, std::nullopt);
    // Five cve elements give three entries: the empty one and the one whose first child is a
    // comment are skipped, and the repeated id is kept.
    EXPECT_EQ(finding.cve_references,
              (std::vector<std::string>{"CVE-2020-0001", "CVE-2020-0002", "CVE-2020-0001"}));
    // One see_also element gives one entry. The line break between two links does not split it,
    // and outer spaces stay.
    EXPECT_EQ(finding.see_also,
              (std::vector<std::string>{"https://a.example\nhttps://b.example", " https://c.example "}));

    auto const output = only_finding("<ReportItem pluginID=\"1\"><plugin_output>\n  Port 443 open\n"
                                     "  TLSv1.0  \n</plugin_output></ReportItem>");
    // Trimming works on the text as a whole, not line by line, so the indentation of the second
    // line survives.
    EXPECT_EQ(output.plugin_output, "Port 443 open\n  TLSv1.0");
}

// The sample mixes two- and three-byte characters, entity and character references and a CDATA
// section, so that small pieces cut through each of these forms.
TEST(NessusParser, GivesTheSameResultWhereverThePiecesAreCut)
{
    std::string const text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NessusClientData_v2><Report name=\"Caf\u00e9 \u2014 "
        "scan\">"
        "<ReportHost name=\"::1\"><HostProperties><tag name=\"operating-system\">Syst\u00e8me &amp; co"
        "</tag></HostProperties><ReportItem pluginID=\"42\" pluginName=\"\u2603\" severity=\"3\" port=\"22\">"
        "<description>d\u00e9j\u00e0 <![CDATA[vu <x>]]> &#x1F600;</description><cve>CVE-1</cve>"
        "<plugin_output>  out\u00a0</plugin_output></ReportItem></ReportHost></Report></NessusClientData_v2>";
    // The text parsed in one go is the yardstick for the cut versions.
    auto const whole = parse_ok(text);
    ASSERT_EQ(whole.findings.size(), 1u);
    // Fixes the yardstick itself, since a fault common to both ways of feeding would otherwise go
    // unseen.
    EXPECT_EQ(whole.findings[0].description, "d\u00e9j\u00e0 vu <x> \U0001F600");

    // Pieces of one byte split every multi-byte character and every tag. The lengths up to 7 shift
    // the cuts to other places.
    for (std::size_t piece = 1; piece <= 7; ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
        // A fresh parser for each length, so nothing carries over from the round before.
        NessusParser parser;
        for (std::size_t at = 0; at < text.size(); at += piece)
            parser.feed(std::string_view(text).substr(at, piece));
        auto const cut = parser.finish();
        ASSERT_TRUE(cut.ok()) << cut.error().message;
        EXPECT_EQ(cut->scan_name, whole.scan_name);
        EXPECT_EQ(cut->hosts, whole.hosts);
        // The size is checked before the first finding is read.
        ASSERT_EQ(cut->findings.size(), 1u);
        EXPECT_EQ(cut->findings[0].description, whole.findings[0].description);
        // The output ends in a no-break space, two bytes in UTF-8, which must still be trimmed
        // when its bytes arrive apart.
        EXPECT_EQ(cut->findings[0].plugin_output, whole.findings[0].plugin_output);
        EXPECT_EQ(cut->findings[0].cve_references, whole.findings[0].cve_references);
        EXPECT_EQ(cut->findings[0].plugin_name, whole.findings[0].plugin_name);
    }
}

// Each kind of record counts against the budget as it is built: a budget of a document's peak lets it
// through, one byte less refuses it, and the peak is at least what its records really hold.
TEST(NessusParser, HoldsEveryKindOfRecordToItsBudget)
{
    // The maker is given the running index, so a row can produce distinct plugin ids or ignore the
    // index and repeat the same markup.
    auto const repeated = [](std::size_t times, auto const& make) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i)
            text += make(i);
        return text;
    };
    std::size_t const many = 5'000;
    // 200 and 1000 characters are more than a std::string keeps inside itself in the common
    // libraries, so these texts take blocks of their own on top of the record's size.
    std::string const long_name(200, 'h');
    std::string const long_text(1000, 't');
    struct Case {
        char const* name;
        std::string text;
        std::size_t real_bytes; // a lower bound of what the records hold
    };
    // The bounds follow from what is stored. A host without properties holds its name twice, as
    // host name and as report name, which gives 2 * 200 bytes. A link holds a copy of its host's
    // name, so 5000 links repeat those 200 bytes 5000 times. A finding in the text row holds three
    // texts of 1000 bytes, at least 15 MB over the row.
    Case const cases[] = {
        {"empty hosts", report_of(repeated(many, [](std::size_t) { return "<ReportHost/>"; })),
         many * sizeof(ParsedHost)},
        {"hosts with long names",
         report_of(repeated(many, [&](std::size_t) { return "<ReportHost name=\"" + long_name + "\"/>"; })),
         many * (sizeof(ParsedHost) + 2 * long_name.size())},
        {"host properties",
         report_of(repeated(many,
                            [&](std::size_t) {
                                return "<ReportHost><HostProperties><tag name=\"host-fqdn\">" + long_text +
                                       "</tag><tag name=\"host-ip\">" + long_text +
                                       "</tag></HostProperties>" + "</ReportHost>";
                            })),
         many * (sizeof(ParsedHost) + 2 * long_text.size())},
        {"links of one host with a long name",
         report_of(
             host_of(repeated(many, [](std::size_t) { return "<ReportItem pluginID=\"1\"/>"; }), long_name)),
         many * (sizeof(AffectedHostEntry) + long_name.size())},
        {"distinct plugins",
         report_of(host_of(repeated(
             many, [](std::size_t i) { return "<ReportItem pluginID=\"" + std::to_string(i) + "\"/>"; }))),
         many * (sizeof(ParsedFinding) + sizeof(AffectedHostEntry))},
        {"finding texts",
         report_of(host_of(repeated(many,
                                    [&](std::size_t i) {
                                        return "<ReportItem pluginID=\"" + std::to_string(i) +
                                               "\"><description>" + long_text + "</description><solution>" +
                                               long_text + "</solution><cvss_vector>" + long_text +
                                               "</cvss_vector></ReportItem>";
                                    }))),
         many * (sizeof(ParsedFinding) + 3 * long_text.size())},
        {"reference lists",
         report_of(host_of("<ReportItem pluginID=\"1\">" +
                           repeated(many,
                                    [&](std::size_t) {
                                        return "<cve>" + long_text + "</cve><see_also>" + long_text +
                                               "</see_also>";
                                    }) +
                           "</ReportItem>")),
         many * 2 * (sizeof(std::string) + long_text.size())},
        {"one long text",
         report_of(host_of("<ReportItem pluginID=\"1\"><plugin_output>" +
                           std::string(std::size_t{1} << 20, 'o') + "</plugin_output></ReportItem>")),
         std::size_t{1} << 20},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The budget of 1 GiB is far above these documents, so the measurement runs to the end and
        // the peak is the full need.
        NessusParser measuring(std::size_t{1} << 30);
        measuring.feed(c.text);
        ASSERT_TRUE(measuring.finish().ok());
        std::size_t const peak = measuring.peak_parsed_size();
        // A peak below the bound would mean that some stored bytes are not counted.
        EXPECT_GE(peak, c.real_bytes);
        // The upper bound guards against counting too much. For the text of 1 MiB the peak must
        // stay under 4 MiB plus 64 KiB, which leaves room for buffers that grow and for small
        // documents.
        EXPECT_LT(peak, 4 * c.real_bytes + (std::size_t{64} << 10)) << "no more than the records' blocks";

        // Together with the next call this pins the edge: the peak itself is enough and one byte
        // less is not.
        EXPECT_TRUE(parse_nessus_xml(c.text, peak).ok());
        auto const refused = parse_nessus_xml(c.text, peak - 1);
        ASSERT_FALSE(refused.ok());
        // The message names the budget that was exceeded, not the size the document needed.
        EXPECT_EQ(refused.error().message, nessus_too_large_text(peak - 1));
    }
    // The default budget is a whole number of MiB and is shown as such, while 1000 is not and is
    // shown in bytes.
    EXPECT_EQ(nessus_too_large_text(nessus_parsed_size_budget),
              "Nessus file is too large to import: its parsed contents exceed 256 MiB");
    EXPECT_EQ(nessus_too_large_text(1000),
              "Nessus file is too large to import: its parsed contents exceed 1000 bytes");
}

// Trimming goes by Unicode white space and not just the ASCII kind, and it touches the two ends
// only.
TEST(NessusParser, TrimsWhiteSpaceInTheUnicodeSense)
{
    struct Case {
        char const* text;
        char const* expected;
    };
    Case const cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"\u0085x\u00a0", "x"},
        {"\u1680\u2000\u200a x \u2028\u2029\u202f\u205f\u3000", "x"},
        {"\u200bx\u200b", "\u200bx\u200b"}, // a zero-width space is not white space
        {"a \u00a0 b", "a \u00a0 b"},
        {"\u00e9", "\u00e9"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trim_unicode_whitespace(c.text), c.expected);
    }
}

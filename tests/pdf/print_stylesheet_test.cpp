#include "pdf/print_stylesheet.hpp"

#include "pdf/report_fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace orvanta;

namespace {

// The text between `open` and the next "}" after it (one margin box's declarations).
std::string box(std::string const& css, std::string const& open)
{
    auto const start = css.find(open);
    if (start == std::string::npos)
        return "(no " + open + ")";
    return css.substr(start, css.find('}', start) - start);
}

TEST(CssStringTest, EscapesEverythingButLettersDigitsAndSpaces)
{
    struct Case {
        std::string text;
        std::string escaped;
    };
    std::vector<Case> const cases{
        {"Plain Text 123", "Plain Text 123"},
        {"a\"b\\c", "a\\22 b\\5c c"},
        {"line\nbreak", "line\\a break"},
        {"</style><script>", "\\3c \\2f style\\3e \\3c script\\3e "},
        {"'; } body { x", "\\27 \\3b  \\7d  body \\7b  x"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\\e9  \\1f600 "},
        {std::string("nul\0x", 5), "nul\\fffd x"},
        {"bad\xFFutf8", "bad\\fffd utf8"},
        {"", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape_css_string(c.text), c.escaped);
    }
}

TEST(HtmlTextTest, EscapesTheFiveSpecialCharactersOnce)
{
    EXPECT_EQ(escape_html_text("Tom & \"Jerry\" <b>'s</b> \\ &lt;"),
              "Tom &amp; &quot;Jerry&quot; &lt;b&gt;&#039;s&lt;/b&gt; \\ &amp;lt;");
}

TEST(PrintStylesheetTest, MarginBoxesFollowTheLogoAndFirmChoices)
{
    struct Case {
        char const* name;
        bool firm_details;
        std::optional<std::string> logo;
        std::string top_right;   // a piece of the top-right box
        std::string bottom_left; // its content line
    };
    std::vector<Case> const cases{
        {"no logo, firm details off", false, std::nullopt, "content: \"Acme Ltd\"; font-family",
         "content: \"Acme Ltd\";"},
        {"empty logo counts as none", false, "", "content: \"Acme Ltd\"; font-family",
         "content: \"Acme Ltd\";"},
        {"logo, firm details on", true, "data:image/png;base64,iVB=",
         "content: \"\"; background-image: url(\"data\\3a image\\2f png\\3b base64\\2c iVB\\3d \"); "
         "background-size: contain;",
         "content: \"Northwind\";"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RunningTexts const texts{"Web Review", "Acme Ltd", "Northwind", c.firm_details, c.logo};
        auto const css = print_stylesheet(texts);
        EXPECT_NE(box(css, "@top-right {").find(c.top_right), std::string::npos) << css;
        EXPECT_NE(box(css, "@bottom-left {").find(c.bottom_left), std::string::npos) << css;
        // The hidden spans carry the firm name whatever the footer shows.
        EXPECT_EQ(running_text_spans(texts), "<span class=\"orvanta-title-src\">Web Review</span>"
                                             "<span class=\"orvanta-client-src\">Acme Ltd</span>"
                                             "<span class=\"orvanta-firm-src\">Northwind</span>");
    }
}

// A running text longer than its box wraps: its long ASCII words get a break opportunity between each
// two characters (the browser breaks a margin box's text nowhere else), and the margin on its side grows
// with the lines it takes, so it stays whole at its size without running over the body.
TEST(PrintStylesheetTest, LongRunningTextsWrapInsideMarginsThatHoldThem)
{
    auto const margins = [](std::string const& css) {
        auto const at = css.find("@page {\n  margin: ") + 18;
        return css.substr(at, css.find(';', at) - at);
    };
    std::string const url = "https://sso.example.com/saml?SAMLRequest=" + std::string(200, 'q');
    std::string const zwsp = "\\200b ";
    struct Case {
        char const* name;
        RunningTexts texts;
        bool top_grows, bottom_grows;
    };
    std::vector<Case> const cases{
        {"short texts", {"Web Review", "Acme Ltd", "Northwind", true, std::nullopt}, false, false},
        {"a long title", {url, "Acme Ltd", "Northwind", true, std::nullopt}, true, false},
        {"a long client name", {"Web Review", url, "Northwind", false, std::nullopt}, true, true},
        {"a long firm name", {"Web Review", "Acme Ltd", url, true, std::nullopt}, false, true},
        {"a long name in a script",
         {"Web Review", std::string(90, 'x') + "東京本社のサーバー", "N", false, std::nullopt},
         true,
         true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const css = print_stylesheet(c.texts);
        auto const margin = margins(css);
        EXPECT_EQ(margin.starts_with("48px "), !c.top_grows) << margin;
        EXPECT_EQ(margin.ends_with(" 48px 0.5in"), !c.bottom_grows) << margin;
        EXPECT_EQ(box(css, "@bottom-left {").find("width: 40%") != std::string::npos, c.bottom_grows);
        EXPECT_EQ(css.find("nowrap"), std::string::npos);
    }
    // Only a long word gets the breaks, between its characters; short words and spaces stay as typed.
    auto const css =
        print_stylesheet({"Web Review " + std::string(30, 'a'), "Acme Ltd", "N", true, std::nullopt});
    std::string broken = "a";
    for (int i = 1; i < 30; ++i)
        broken += zwsp + "a";
    EXPECT_NE(box(css, "@top-left {").find("content: \"Web Review " + broken + "\";"), std::string::npos)
        << box(css, "@top-left {");
    EXPECT_NE(box(css, "@top-right {").find("content: \"Acme Ltd\";"), std::string::npos);
}

// A running text of any length is bounded: past what the margins may hold it ends with an ellipsis, and
// the margins stop growing, so the body keeps most of the sheet. A control character or a line or
// paragraph separator prints as a space, never as a box.
TEST(PrintStylesheetTest, RunningTextsOfAnyLengthAreBoundedAndShowControlCharactersAsSpaces)
{
    auto const margin_pixels = [](std::string const& css) {
        auto const at = css.find("@page {\n  margin: ") + 18;
        std::istringstream margin(css.substr(at, css.find(';', at) - at));
        std::string top, side, bottom;
        margin >> top >> side >> bottom;
        return std::pair(std::stoi(top), std::stoi(bottom));
    };
    std::string const huge(10000, 'n');
    std::string const words = [] {
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "name ";
        return text;
    }();
    struct Case {
        char const* name;
        RunningTexts texts;
        std::vector<char const*> cut; // the boxes whose text ends with the ellipsis
    };
    std::vector<Case> const cases{
        {"a huge client name",
         {"Web Review", huge, "N", false, std::nullopt},
         {"@top-right {", "@bottom-left {"}},
        {"a huge title", {huge, "Acme", "N", true, std::nullopt}, {"@top-left {"}},
        {"a huge title beside a logo",
         {words, "Acme", "N", true, "data:image/png;base64,AA"},
         {"@top-left {"}},
        {"huge texts everywhere",
         {words, huge, huge, true, std::nullopt},
         {"@top-left {", "@top-right {", "@bottom-left {"}},
        {"texts of 500 characters",
         {std::string(500, 't'), std::string(500, 'c'), std::string(500, 'f'), true, std::nullopt},
         {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const css = print_stylesheet(c.texts);
        auto const [top, bottom] = margin_pixels(css);
        EXPECT_LE(top, 250);
        EXPECT_LE(bottom, 250);
        for (char const* open : {"@top-left {", "@top-right {", "@bottom-left {"}) {
            bool const cut = std::ranges::find(c.cut, std::string_view(open)) != c.cut.end();
            EXPECT_EQ(box(css, open).find("\\2026 \";") != std::string::npos, cut) << open;
        }
    }
    auto const css = print_stylesheet({"A\x01"
                                       "B\x1B"
                                       "C\x7F"
                                       "D\xC2\x9B"
                                       "E\v"
                                       "F\f"
                                       "G\u2028"
                                       "H\n"
                                       "I",
                                       "x\ty", "N", true, std::nullopt});
    EXPECT_NE(box(css, "@top-left {").find("content: \"A B C D E F G H I\";"), std::string::npos)
        << box(css, "@top-left {");
    EXPECT_NE(box(css, "@top-right {").find("content: \"x y\";"), std::string::npos);
}

TEST(PrintStylesheetTest, TextFromTheReportCannotLeaveItsString)
{
    RunningTexts const texts{"Q\"1\\ </style><script>alert(1)</script>", "A\"}", "F<>", true, "x\")}"};
    auto const css = print_stylesheet(texts);
    // No markup, and every quote in the rules is one of ours (the long word gets its breaks).
    EXPECT_EQ(css.find('<'), std::string::npos) << css;
    EXPECT_NE(box(css, "@top-left {").find("content: \"Q\\22 1\\5c  \\3c \\200b \\2f \\200b s\\200b t"),
              std::string::npos)
        << box(css, "@top-left {");
    EXPECT_NE(box(css, "@top-right {").find("url(\"x\\22 \\29 \\7d \")"), std::string::npos);

    auto const spans = running_text_spans(texts);
    EXPECT_NE(spans.find(">Q&quot;1\\ &lt;/style&gt;&lt;script&gt;"), std::string::npos) << spans;
}

TEST(PrintStylesheetTest, CoverSheetHasNoMarginsBoxesOrCount)
{
    auto const css = print_stylesheet({"T", "C", "F", false, std::nullopt});
    // The first sheet, and every sheet of a cover that runs past it.
    for (std::string const cover : {"@page :first {", "@page orvanta-first {"}) {
        auto const at = css.find(cover);
        ASSERT_NE(at, std::string::npos) << cover;
        auto const block = css.substr(at, css.find("}\n}\n", at) + 4 - at);
        EXPECT_EQ(block, cover + "\n  margin: 0;\n  counter-increment: orvanta-pg 0;\n"
                                 "  @top-left { content: none; }\n  @top-right { content: none; }\n"
                                 "  @bottom-left { content: none; }\n  @bottom-center { content: none; }\n"
                                 "  @bottom-right { content: none; }\n}\n");
    }
    EXPECT_NE(box(css, "@bottom-right {").find("content: \"PAGE \" counter(orvanta-pg);"), std::string::npos);
}

// Only the policy and the screen rule go into the text, in front of the document's own markup and
// after its doctype; the rest of the decoration is added to the parsed document. Markup without
// HTML5's doctype gets it, so that the browser lays it out in standards mode as the preview did.
TEST(RestrictReportTest, PolicyAndScreenRuleFirstAfterAnHtml5DoctypeAndTheDocumentOtherwiseAsItWas)
{
    std::string const front = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                              "style-src 'unsafe-inline'; img-src data:; font-src data:\">"
                              "<style>@media screen { html { display: none; } }</style>";
    struct Case {
        char const* name;
        std::string before; // the policy goes between the two
        std::string after;
    };
    std::vector<Case> const kept{
        // The doctype stays first, or the browser would lay the report out in quirks mode.
        {"after the doctype", "<!DOCTYPE html>", "<html><head></head><body>x</body></html>"},
        {"after a doctype in any case, behind white space", "\n <!doctype html>", "\n<head></head>"},
        {"after HTML5's legacy-compat doctype", "<!doctype  HTML system \"about:legacy-compat\" >",
         "<p>r</p>"},
        {"after a byte-order mark, an XML declaration and comments",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand --><!--><!---><!-- a --!>"
         "<!bogus><!DOCTYPE html>",
         "<html></html>"},
        {"a comment holding a doctype and a tag", "<!-- <!DOCTYPE html> <x> --><!DOCTYPE html>", "<p>r</p>"},
        {"a head end in a comment is not looked at", "<!DOCTYPE html>",
         "<head><!-- </head> --></head><body>"},
        // Content before the head gets no chance to load anything.
        {"before an early frame", "<!DOCTYPE html>",
         "<iframe src=\"file:///etc/passwd\"></iframe><head></head>"},
    };
    for (auto const& c : kept) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restrict_report(c.before + c.after), c.before + front + c.after);
    }

    // What stands before the doctype's place stays; the doctype found there, if any, is replaced.
    struct Given {
        char const* name;
        std::string markup;
        std::string expected;
    };
    std::string const html5 = std::string("<!DOCTYPE html>") + front;
    std::vector<Given> const given{
        {"no doctype: the root element as a page serialises it", "<html><head><title>x</title></head></html>",
         html5 + "<html><head><title>x</title></head></html>"},
        {"no doctype behind a byte-order mark and a comment", "\xEF\xBB\xBF<!-- c --><p>r</p>",
         "\xEF\xBB\xBF" + html5 + "<!-- c --><p>r</p>"},
        {"a doctype only after content", "<p>a</p><!DOCTYPE html><p>b</p>",
         html5 + "<p>a</p><!DOCTYPE html><p>b</p>"},
        {"a comment that does not end", "<!-- <!DOCTYPE html>", html5 + "<!-- <!DOCTYPE html>"},
        {"a doctype that does not end", "<!DOCTYPE html", html5 + "<!DOCTYPE html"},
        {"an HTML 4 doctype",
         "<!-- c -->\n<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>r</p>",
         "<!-- c -->\n" + html5 + "<p>r</p>"},
        {"a doctype of another name", "<!DOCTYPE report><p>r</p>", html5 + "<p>r</p>"},
    };
    for (auto const& c : given) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restrict_report(c.markup), c.expected);
    }
}

// The fonts the documents name print from the document itself: each face, byte for byte, the font
// package's Latin file of that family and weight.
TEST(ReportFontsTest, EveryFaceIsThePackagesLatinFile)
{
    auto const packages =
        std::filesystem::path(ORVANTA_TEST_DATA_DIR) / "../../frontend/node_modules/@fontsource";
    struct Face {
        std::string family;
        char const* package;
        int weight;
    };
    std::vector<Face> const expected{
        {"IBM Plex Sans", "ibm-plex-sans", 400}, {"IBM Plex Sans", "ibm-plex-sans", 500},
        {"IBM Plex Sans", "ibm-plex-sans", 600}, {"IBM Plex Sans", "ibm-plex-sans", 700},
        {"IBM Plex Mono", "ibm-plex-mono", 400}, {"IBM Plex Mono", "ibm-plex-mono", 600},
        {"IBM Plex Mono", "ibm-plex-mono", 700},
    };
    auto const faces = report_font_faces();
    ASSERT_EQ(faces.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto const& face = expected[i];
        SCOPED_TRACE(face.family + " " + std::to_string(face.weight));
        EXPECT_EQ(faces[i].family, face.family);
        EXPECT_EQ(faces[i].weight, face.weight);
        auto const file =
            packages / face.package / "files" /
            (std::string(face.package) + "-latin-" + std::to_string(face.weight) + "-normal.woff2");
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        std::vector<std::uint8_t> const bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(std::ranges::equal(faces[i].woff2, bytes));
    }
}

} // namespace

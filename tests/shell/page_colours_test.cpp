#include "shell/page_colours.hpp"

#include "support/run_process.hpp"

#include <gtest/gtest.h>
#include <regex>

using namespace orvanta;

namespace {
std::string frontend_file(std::string const& name)
{
    // This file is tests/shell/ of the checkout.
    auto const checkout = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    return orvanta::testing::read_text_file(checkout / "frontend" / name);
}

// The first colour the pattern's group captures in `text`, in lower case.
std::string first_match(std::string const& text, std::string const& pattern)
{
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(pattern)))
        return "(not found: " + pattern + ")";
    std::string colour = found[1];
    for (char& c : colour)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return colour;
}
} // namespace

// The windows paint what the pages paint: a colour changed in the page and not here brings back the
// frame of another colour before the page draws.
TEST(PageColours, AreThePagesOwnBaseColours)
{
    EXPECT_EQ(css_hex(page_colour("main")), first_match(frontend_file("src/styles/tokens.css"),
                                                        R"(--color-page:\s*(#[0-9a-fA-F]{6})\s*;)"));
    EXPECT_EQ(
        css_hex(page_colour("splash")),
        first_match(frontend_file("public/splash.html"), R"(body\s*\{[^}]*background:\s*(#[0-9a-fA-F]{6}))"));
}

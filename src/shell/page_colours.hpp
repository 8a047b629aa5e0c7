#pragma once

// The base colour of each window's page, painted by the window and its web view from the first frame:
// until the page has drawn, GTK and WebKit would otherwise show their own light grey. The values are the
// pages' own (main: --color-page of frontend/src/styles/tokens.css; splash: the body of
// frontend/public/splash.html); a test holds them to those files.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta {

struct PageColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(PageColour const&) const = default;
};

inline constexpr PageColour main_page_colour{0x1e, 0x2a, 0x32};
inline constexpr PageColour splash_page_colour{0x0a, 0x16, 0x28};

// The colour of the window with that label; main's for any other.
PageColour page_colour(std::string_view window_label);

// "#1e2a32", as CSS writes it.
std::string css_hex(PageColour colour);

} // namespace orvanta

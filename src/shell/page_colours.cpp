/*
 * Picks a window's base colour by label and formats colours for CSS.
 */
#include "shell/page_colours.hpp"

#include <cstdio>

namespace orvanta {

PageColour page_colour(std::string_view window_label)
{
    return window_label == "splash" ? splash_page_colour : main_page_colour;
}

std::string css_hex(PageColour colour)
{
    // Seven characters plus the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

} // namespace orvanta

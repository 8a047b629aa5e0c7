#pragma once

// The fonts the report documents name, carried into every printed document: a printed document loads
// nothing from outside itself, so a font it names prints only when the printer brings it. The Latin
// faces of IBM Plex Sans (400, 500, 600, 700) and IBM Plex Mono (400, 600, 700), embedded at build time
// from the front end's font packages; the preview adds the same faces to the document it shows.

#include <cstdint>
#include <span>

namespace orvanta {

struct ReportFontFace {
    char const* family;
    int weight; // the style is normal
    std::span<std::uint8_t const> woff2;
};

std::span<ReportFontFace const> report_font_faces();

} // namespace orvanta

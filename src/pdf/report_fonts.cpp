/*
 * Gathers the embedded font files, each reached through its own generated accessor, into one table
 * that pairs them with the family and weight they are declared under.
 */
#include "pdf/report_fonts.hpp"

#include <array>

namespace orvanta {

// Generated at configure time from the font packages (cmake/shell.cmake).
std::span<std::uint8_t const> report_font_plex_sans_400();
std::span<std::uint8_t const> report_font_plex_sans_500();
std::span<std::uint8_t const> report_font_plex_sans_600();
std::span<std::uint8_t const> report_font_plex_sans_700();
std::span<std::uint8_t const> report_font_plex_mono_400();
std::span<std::uint8_t const> report_font_plex_mono_600();
std::span<std::uint8_t const> report_font_plex_mono_700();

std::span<ReportFontFace const> report_font_faces()
{
    // Filled on the first call only. The count must match the rows: a larger one compiles and
    // leaves faces with a null family and no bytes.
    static std::array<ReportFontFace, 7> const faces{{
        {"IBM Plex Sans", 400, report_font_plex_sans_400()},
        {"IBM Plex Sans", 500, report_font_plex_sans_500()},
        {"IBM Plex Sans", 600, report_font_plex_sans_600()},
        {"IBM Plex Sans", 700, report_font_plex_sans_700()},
        {"IBM Plex Mono", 400, report_font_plex_mono_400()},
        {"IBM Plex Mono", 600, report_font_plex_mono_600()},
        {"IBM Plex Mono", 700, report_font_plex_mono_700()},
    }};
    // The view stays valid after the return because the array is static.
    return faces;
}

} // namespace orvanta

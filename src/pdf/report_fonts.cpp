#include "pdf/report_fonts.hpp"

#include "core/base64.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace orvanta {

// Generated at configure time from the font packages (cmake/shell.cmake).
std::span<std::uint8_t const> report_font_plex_sans_400();
std::span<std::uint8_t const> report_font_plex_sans_500();
std::span<std::uint8_t const> report_font_plex_sans_600();
std::span<std::uint8_t const> report_font_plex_sans_700();
std::span<std::uint8_t const> report_font_plex_mono_400();
std::span<std::uint8_t const> report_font_plex_mono_600();
std::span<std::uint8_t const> report_font_plex_mono_700();

namespace {

struct ReportFontFace {
    char const* family;
    int weight;
    std::span<std::uint8_t const> woff2;
};

std::span<ReportFontFace const> report_font_faces()
{
    static std::array<ReportFontFace, 7> const faces{{
        {"IBM Plex Sans", 400, report_font_plex_sans_400()},
        {"IBM Plex Sans", 500, report_font_plex_sans_500()},
        {"IBM Plex Sans", 600, report_font_plex_sans_600()},
        {"IBM Plex Sans", 700, report_font_plex_sans_700()},
        {"IBM Plex Mono", 400, report_font_plex_mono_400()},
        {"IBM Plex Mono", 600, report_font_plex_mono_600()},
        {"IBM Plex Mono", 700, report_font_plex_mono_700()},
    }};
    return faces;
}

} // namespace

std::string const& report_font_style()
{
    // Written once: about 190 KB, the same for every print.
    static std::string const style = [] {
        std::string css = "<style id=\"orvanta-report-fonts\">";
        bool first = true;
        for (auto const& face : report_font_faces()) {
            if (!first)
                css += "\n";
            first = false;
            css += "@font-face { font-family: '";
            css += face.family;
            css += "'; font-style: normal; font-weight: " + std::to_string(face.weight) +
                   "; font-display: swap; src: url(data:font/woff2;base64,";
            css += encode_base64(face.woff2);
            css += ") format('woff2'); }";
        }
        // The margin boxes are laid out only when the sheets are, after the document has loaded: a
        // face that nothing in the document used would start loading then, and print no text at all.
        css += "\n.orvanta-font-probe { position: absolute; width: 1px; height: 1px; overflow: hidden; "
               "opacity: 0; pointer-events: none; font-family: 'IBM Plex Sans'; font-weight: 600; }"
               "\n.orvanta-font-probe b { font-weight: 700; }";
        return css + "</style>";
    }();
    return style;
}

std::string const& report_font_probe()
{
    static std::string const probe = "<span class=\"orvanta-font-probe\">Page <b>Confidential</b></span>";
    return probe;
}

} // namespace orvanta

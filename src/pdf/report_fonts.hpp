#pragma once

// The fonts the report documents name, carried into every printed document: a printed document loads
// nothing from outside itself, so a font it names prints only when it travels inside it. The Latin faces
// of IBM Plex Sans (400, 500, 600, 700) and IBM Plex Mono (400, 600, 700), embedded at build time from
// the front end's font packages; the preview adds the same faces to the document it shows.

#include <string>

namespace orvanta {

// <style id="orvanta-report-fonts"> with one @font-face rule per face, its source a data: URL.
std::string const& report_font_style();

} // namespace orvanta

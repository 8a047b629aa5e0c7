#pragma once

// The fonts the report documents name, carried into every printed document: a printed document loads
// nothing from outside itself, so a font it names prints only when it travels inside it. The Latin faces
// of IBM Plex Sans (400, 500, 600, 700) and IBM Plex Mono (400, 600, 700), embedded at build time from
// the front end's font packages; the preview adds the same faces to the document it shows.

#include <string>

namespace orvanta {

// <style id="orvanta-report-fonts"> with one @font-face rule per face, its source a data: URL, and the
// rules of the probe below.
std::string const& report_font_style();

// A hidden span in the faces the running header and footer use (IBM Plex Sans 600 and 700), so that
// they load with the document rather than when the sheets are laid out.
std::string const& report_font_probe();

} // namespace orvanta

#pragma once

#include <filesystem>
#include <string>

namespace orvanta {

// The file URL of a local path (RFC 8089): "file://" and the absolute path, every byte but the
// unreserved characters of RFC 3986 and "/" percent-encoded. A relative path is taken from the
// current directory. The path's own bytes are kept (no normalisation), so the URL names exactly the
// file the path names, whatever characters it holds: a space, "#", "?" or "%" cannot end the path or
// start a query, and nothing in it is ever read by a shell.
std::string file_url(std::filesystem::path const& path);

} // namespace orvanta

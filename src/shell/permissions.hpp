#pragma once

// Who may call what. Page commands and shell operations are taken only from the top-level document
// of window "main" while it shows a page of the embedded origin; shell operations must also be in
// that window's grant, and the opener accepts only URLs inside its scope.

#include "platform/shell.hpp"

#include <span>
#include <string>
#include <string_view>

namespace orvanta {

// The origin the embedded assets are served from.
inline constexpr std::string_view asset_scheme = "orvanta";
inline constexpr std::string_view asset_origin = "orvanta://localhost";

// True for a URI of the embedded origin: "orvanta://localhost" followed by nothing or by a path.
bool is_embedded_uri(std::string_view uri);

// The window whose page may call the back end at all.
inline constexpr std::string_view trusted_window = "main";

bool is_shell_operation(std::string_view command); // "plugin:…"

bool operation_granted(std::span<PermissionGrant const> grants, std::string_view window,
                       std::string_view operation);

// '*' matches any run of characters; everything else matches itself. The scheme is compared without
// regard to case.
bool url_in_scope(std::span<std::string const> patterns, std::string_view url);

// The refusal a page sees for a call it may not make.
std::string not_allowed_text(std::string_view command);

} // namespace orvanta

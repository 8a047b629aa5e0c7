#pragma once

// The check of a path that a file is about to be saved to (the CSV the page composed, the PDF whose
// path the save dialog returned): each command words its refusals itself, the rules are shared.

#include "core/result.hpp"

#include <filesystem>
#include <string_view>

namespace orvanta {

struct SavePathTexts {
    char const* traversal;         // the path holds ".." anywhere
    char const* wrong_extension;   // the last component's extension is not the expected one
    char const* no_parent;         // the path has no folder part to resolve
    char const* unresolved_parent; // followed by the system's reason
    char const* no_file_name;  // the path ends in a separator (the extension test refuses such a path first)
    char const* system_folder; // the target lies in a folder of the operating system
};

struct SavePathRule {
    // Without the dot; compared without regard to ASCII case. A name whose only dot is its first
    // character (".csv") has no extension.
    std::string_view extension;
    SavePathTexts texts;
};

// Runs the checks in this order and fails with the first refusal: a NUL byte (nul_in_path_text, before
// anything else looks at the path), "..", the extension, a parent folder, its canonical form (links
// and relative parts resolved; it must exist), a file name, and the system folders, judged for the
// canonical parent and for where a link at the file name leads. Answers the target: the canonical
// parent joined with the file name.
Result<std::filesystem::path> check_save_path(std::string_view path, SavePathRule const& rule);

// Whether a canonical folder is, or lies under, a folder of the operating system (/bin /boot /dev /etc
// /lib /lib32 /lib64 /libx32 /proc /run /sbin /sys /usr /var, compared by whole components; /var/tmp is
// not one).
bool is_system_folder(std::filesystem::path const& canonical_folder);

} // namespace orvanta

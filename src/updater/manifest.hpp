#pragma once

#include "core/result.hpp"
#include "updater/semver.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orvanta::updater {

// One platform's entry: where the new program file is and its minisign signature (base64 of the
// .minisig file).
struct PlatformPackage {
    std::string url;
    std::string signature;
};

// The static release manifest that the update endpoint serves:
//   {"version": "1.2.3", "notes": "...", "pub_date": "2024-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// "notes" and "pub_date" may be missing or null.
struct ReleaseManifest {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    nlohmann::json platforms; // an object, entries checked only when asked for
    nlohmann::json raw;
};

Result<ReleaseManifest> parse_release_manifest(std::string_view text);

// The entry of `target`; an error when the manifest has none or it is malformed.
Result<PlatformPackage> package_for(ReleaseManifest const& manifest, std::string const& target);

// The manifest key of the platform this program was built for ("linux-x86_64", "linux-aarch64", ...).
std::string this_platform_target();

} // namespace orvanta::updater

/*
 * Turns the manifest's text into a ReleaseManifest and then picks one platform's package out of
 * it. parse_release_manifest checks the top-level fields but only that "platforms" is an object,
 * so a malformed entry for another platform does not spoil the update for this one. package_for
 * checks the one entry it is asked for. Malformed input ends in invalid_manifest, with one message
 * for the user and the cause in the detail.
 */
#include "updater/manifest.hpp"

namespace orvanta::updater {

namespace {

Error invalid_manifest(std::string detail)
{
    return make_error("The update server sent an invalid release manifest.", std::move(detail));
}

// A missing key and a null both give an empty optional; a value of another type is an error, not
// an absence.
Result<std::optional<std::string>> optional_text(nlohmann::json const& object, char const* key)
{
    auto const found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return invalid_manifest(std::string("\"") + key + "\" is not a text");
    return std::optional<std::string>(found->get<std::string>());
}

} // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text)
{
    ReleaseManifest manifest;
    // The false argument turns exceptions off: bad JSON comes back as a discarded value, tested
    // next.
    manifest.raw = nlohmann::json::parse(text, nullptr, false);
    if (manifest.raw.is_discarded())
        return invalid_manifest("not JSON");
    if (!manifest.raw.is_object())
        return invalid_manifest("not a JSON object");

    auto const version = manifest.raw.find("version");
    if (version == manifest.raw.end() || !version->is_string())
        return invalid_manifest("\"version\" is missing or not a text");
    // get_ref throws on a value of another type, so the is_string test has to come first.
    auto const parsed = parse_semver(version->get_ref<std::string const&>());
    if (!parsed)
        return invalid_manifest("\"version\" is not a semantic version");
    manifest.version = *parsed;

    manifest.notes = TRY(optional_text(manifest.raw, "notes"));
    manifest.pub_date = TRY(optional_text(manifest.raw, "pub_date"));

    auto const platforms = manifest.raw.find("platforms");
    if (platforms == manifest.raw.end() || !platforms->is_object())
        return invalid_manifest("\"platforms\" is missing or not an object");
    manifest.platforms = *platforms;
    return manifest;
}

Result<PlatformPackage> package_for(ReleaseManifest const& manifest, std::string const& target)
{
    auto const entry = manifest.platforms.find(target);
    // The manifest may be sound and simply not serve this platform, so this gets its own message.
    if (entry == manifest.platforms.end())
        return make_error("The update has no package for this platform (" + target + ").");
    if (!entry->is_object())
        return invalid_manifest("the entry of " + target + " is not an object");
    auto const url = entry->find("url");
    auto const signature = entry->find("signature");
    // An empty text counts as missing, for the URL and for the signature.
    if (url == entry->end() || !url->is_string() || url->get_ref<std::string const&>().empty())
        return invalid_manifest("the entry of " + target + " has no \"url\"");
    if (signature == entry->end() || !signature->is_string() ||
        signature->get_ref<std::string const&>().empty())
        return invalid_manifest("the entry of " + target + " has no \"signature\"");
    return PlatformPackage{url->get<std::string>(), signature->get<std::string>()};
}

// Fixed when the program is compiled, not read from the machine: a 32-bit x86 build on a 64-bit
// system still asks for "linux-i686".
std::string this_platform_target()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "linux-riscv64";
#else
#error "no update target name for this architecture"
#endif
}

} // namespace orvanta::updater

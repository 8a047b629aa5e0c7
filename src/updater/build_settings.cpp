#include "updater/updater.hpp"

// Filled in by the build from the ORVANTA_UPDATE_ENDPOINT and ORVANTA_UPDATE_PUBKEY cache variables;
// a build without them never looks for updates.
#ifndef ORVANTA_UPDATE_ENDPOINT
#define ORVANTA_UPDATE_ENDPOINT ""
#endif
#ifndef ORVANTA_UPDATE_PUBKEY
#define ORVANTA_UPDATE_PUBKEY ""
#endif

namespace orvanta::updater {

UpdaterSettings built_in_updater_settings(std::string current_version)
{
    UpdaterSettings settings;
    settings.endpoint = ORVANTA_UPDATE_ENDPOINT;
    settings.public_key = ORVANTA_UPDATE_PUBKEY;
    settings.current_version = std::move(current_version);
    return settings;
}

} // namespace orvanta::updater

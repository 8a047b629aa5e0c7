/*
 * Returns the version text that the build must define as ORVANTA_VERSION.
 */
#include "core/version.hpp"

#ifndef ORVANTA_VERSION
#error "the build defines ORVANTA_VERSION"
#endif

namespace orvanta {

std::string_view program_version()
{
    return ORVANTA_VERSION;
}

} // namespace orvanta

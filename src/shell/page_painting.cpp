/*
 * Looks for a render node and, when none can be opened, sets a variable in this process's
 * environment for the processes it starts later.
 */
#include "shell/page_painting.hpp"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace orvanta {

namespace {
constexpr char const* cpu_rendering_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
}

bool has_gpu_render_node(std::filesystem::path const& dri_folder)
{
    std::error_code error;
    // A missing or unreadable folder sets the error and ends the loop, so it counts as holding no
    // node.
    for (std::filesystem::directory_iterator entry(dri_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD") &&
            ::access(entry->path().c_str(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

bool paint_on_cpu_without_gpu(std::filesystem::path const& dri_folder)
{
    if (std::getenv(cpu_rendering_variable) != nullptr || has_gpu_render_node(dri_folder))
        return false;
    return ::setenv(cpu_rendering_variable, "1", 0) == 0;
}

} // namespace orvanta

#pragma once

// How WebKit paints the pages. Its GPU painting is meant for a GPU; on a machine without one (no
// render node under /dev/dri that this user may open) the GL it gets is Mesa's software rasteriser,
// where its GPU painting threads gain nothing over its CPU painting and have crashed the web process,
// leaving the window blank. Such a machine has the pages painted on the CPU.

#include <filesystem>

namespace orvanta {

// Whether `dri_folder` holds a render node (renderD…) that this process may read and write.
bool has_gpu_render_node(std::filesystem::path const& dri_folder);

// Asks WebKit to paint on the CPU where `dri_folder` holds no render node; a choice of painting
// already in the environment is kept. Answers whether it asked. To be called before the first web
// view exists, as the web processes take the environment they are started with.
bool paint_on_cpu_without_gpu(std::filesystem::path const& dri_folder = "/dev/dri");

} // namespace orvanta

/*
 * Checks the choice to have WebKit paint on the CPU when no GPU render node is found. The device
 * folder is an argument, so temporary folders stand in for it, and the outcome is read from an
 * environment variable that each block first puts into a known state.
 */
#include "shell/page_painting.hpp"

#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using orvanta::testing::ScopedEnv;
using orvanta::testing::TempDir;

namespace {
constexpr char const* variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// A folder standing in for /dev/dri, holding empty files of these names.
std::filesystem::path dri_folder(TempDir const& temp, std::vector<std::string> const& nodes)
{
    auto const folder = temp / "dri";
    std::filesystem::create_directory(folder);
    for (auto const& node : nodes)
        std::ofstream(folder / node).put('\0');
    return folder;
}

// Keeps an unset variable apart from an empty one, and copies the text because a later change to
// the environment may invalidate the pointer from getenv.
std::optional<std::string> variable_value()
{
    char const* value = std::getenv(variable);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}
} // namespace

TEST(PagePaintingTest, OnlyARenderNodeCountsAsAGpu)
{
    struct Case {
        std::vector<std::string> nodes;
        bool gpu;
    };
    for (auto const& [nodes, gpu] :
         {Case{{}, false}, Case{{"card0", "by-path"}, false}, Case{{"card0", "renderD128"}, true}}) {
        TempDir temp;
        EXPECT_EQ(has_gpu_render_node(dri_folder(temp, nodes)), gpu) << ::testing::PrintToString(nodes);
    }
    TempDir temp;
    // A folder that does not exist counts as no GPU.
    EXPECT_FALSE(has_gpu_render_node(temp / "missing"));
}

TEST(PagePaintingTest, PaintsOnTheCpuWithoutAGpuAndKeepsAChoiceAlreadyMade)
{
    TempDir temp;
    TempDir gpu;
    auto const none = dri_folder(temp, {"card0"});
    auto const node = dri_folder(gpu, {"renderD128"});
    {
        ScopedEnv unset(variable, std::nullopt);
        // This call comes first because it must leave the variable unset, while the call with no
        // render node sets it to "1".
        EXPECT_FALSE(paint_on_cpu_without_gpu(node));
        EXPECT_EQ(variable_value(), std::nullopt);
        EXPECT_TRUE(paint_on_cpu_without_gpu(none));
        EXPECT_EQ(variable_value(), "1");
    }
    {
        ScopedEnv chosen(variable, "0");
        // A value already present wins, even "0" on a machine without a render node, and the
        // result is false because nothing was changed.
        EXPECT_FALSE(paint_on_cpu_without_gpu(none));
        EXPECT_EQ(variable_value(), "0");
    }
}

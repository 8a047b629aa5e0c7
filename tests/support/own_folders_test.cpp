// The test binary's main gives each test process folders of its own: the data folder the program
// finds, the home and the desktop's per-user folders lie in one folder made for this process, which is
// its temporary folder (not the system's temporary folder itself), so none is the user's own.

#include "core/data_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

bool lies_in(std::filesystem::path const& path, std::filesystem::path const& folder)
{
    auto const [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

TEST(OwnFolders, WhatAProcessFindsWithoutBeingToldLiesInAFolderOfItsOwn)
{
    auto const own = std::filesystem::temp_directory_path();
    EXPECT_NE(own, std::filesystem::path("/tmp"));
    EXPECT_EQ(std::filesystem::status(own).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                  std::filesystem::perms::others_exec);
    std::vector<std::pair<std::string, std::filesystem::path>> found{
        {"the data folder", orvanta::app_data_folder()}};
    for (char const* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"}) {
        char const* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        found.emplace_back(name, value);
    }
    for (auto const& [name, path] : found) {
        SCOPED_TRACE(name + " " + path.string());
        EXPECT_TRUE(lies_in(path, own));
        EXPECT_NE(path, own);
    }
}

} // namespace

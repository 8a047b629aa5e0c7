#pragma once

// What a .nessus file holds, counted by plain pattern matching over its text, independently of the
// parser: the hosts, the distinct plugin ids and the items (the scan-information plugin left out).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace orvanta::testing {

struct NessusCounts {
    std::size_t hosts = 0;
    std::set<std::string> plugins;
    std::size_t items = 0;
};

inline NessusCounts count_nessus_text(std::string const& text)
{
    static std::regex const host_pattern("<ReportHost[\\s>]");
    static std::regex const item_pattern("<ReportItem\\b[^>]*\\bpluginID=\"([^\"]*)\"");
    NessusCounts counts;
    counts.hosts = static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), host_pattern), std::sregex_iterator()));
    for (auto it = std::sregex_iterator(text.begin(), text.end(), item_pattern); it != std::sregex_iterator();
         ++it) {
        if ((*it)[1] == "19506")
            continue;
        counts.plugins.insert((*it)[1]);
        ++counts.items;
    }
    return counts;
}

inline std::string read_whole_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The real exports of the shared test data, or nothing when that folder is not beside the clone.
inline std::vector<std::filesystem::path> real_nessus_exports()
{
    std::vector<std::filesystem::path> files;
    std::filesystem::path const folder = std::filesystem::path(ORVANTA_SHARED_TESTDATA) / "nessus";
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".nessus")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace orvanta::testing

#pragma once

#include "platform/app_handle.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::testing {

// An application without windows whose save dialog answers `answer` (nothing: cancelled) and keeps
// what it was asked.
class FakeDialogApp final : public AppHandle {
public:
    explicit FakeDialogApp(std::optional<std::filesystem::path> answer) : answer_(std::move(answer)) {}
    bool has_window(std::string const&) override { return false; }
    void show_window(std::string const&) override {}
    void focus_window(std::string const&) override {}
    void close_window(std::string const&) override {}
    void set_window_icon(std::string const&, RgbaImage const&) override {}
    std::optional<std::filesystem::path> save_dialog(SaveDialogOptions const& options) override
    {
        asked.push_back(options);
        return answer_;
    }

    std::vector<SaveDialogOptions> asked;

private:
    std::optional<std::filesystem::path> answer_;
};

} // namespace orvanta::testing

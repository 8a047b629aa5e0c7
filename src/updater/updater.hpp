#pragma once

#include "core/result.hpp"
#include "core/version.hpp"
#include "updater/https_fetch.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::updater {

inline constexpr char const* system_package_manager_text =
    "This installation is updated by the system package manager.";

struct UpdaterSettings {
    // The release manifest's HTTPS URL. Empty (or an empty key): every check answers "no update".
    std::string endpoint;
    // Base64 text of the two-line minisign public-key file that every package must be signed with.
    std::string public_key;
    // The running program's version; only a higher one is offered.
    std::string current_version;
    // The manifest's platform key for this program.
    std::string target = this_platform_target();
    FetchOptions fetch;
    // How long a check may take in all, connecting included.
    std::chrono::seconds check_bound{60};
    // A download's bound: download_floor, and the time its announced length takes at download_rate
    // bytes a second (without a length, the download must keep to that rate on average).
    std::chrono::seconds download_floor{60};
    std::uint32_t download_rate = 16 * 1024;
    std::uint64_t max_manifest_bytes = std::uint64_t{1} << 20;
    std::uint64_t max_package_bytes = std::uint64_t{512} << 20;
    // The file to replace; unset: the running program's own file.
    std::optional<std::filesystem::path> executable;
};

// The endpoint and key this program was built with, for a program at `current_version` (the build's
// own version unless a test names another).
UpdaterSettings built_in_updater_settings(std::string current_version = std::string(program_version()));

// What a check that found a newer release hands to the page. `rid` names it in later calls.
struct UpdateInfo {
    std::uint32_t rid = 0;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    nlohmann::json raw_json;
};

struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind = Kind::Started;
    std::optional<std::uint64_t> content_length; // Started: the announced length, when there is one
    std::uint64_t chunk_length = 0;              // Progress: bytes in this piece
    // Started: the seconds the download may take in all, when a length was announced.
    std::optional<std::uint64_t> bound_seconds;
};

using CheckResult = Result<std::optional<UpdateInfo>>;
using CheckDone = std::function<void(CheckResult)>;

inline constexpr char const* check_cancelled_text = "The update check was cancelled.";
inline constexpr char const* download_cancelled_text = "The download was cancelled.";

// Called on the thread that runs download_and_install; must not throw.
using DownloadEventHandler = std::function<void(DownloadEvent const&)>;

// Checks for, downloads and installs updates, and keeps the handles of the updates it has found.
// Every member may be called from any thread; check and download_and_install block on the network,
// so the caller runs them off the UI thread.
class Updater {
public:
    explicit Updater(UpdaterSettings settings);
    Updater(Updater const&) = delete;
    Updater& operator=(Updater const&) = delete;

    // False when the build has no endpoint or no key: every check then answers "no update" at once.
    bool enabled() const;

    // Reads the manifest; a release newer than the running version comes back with a fresh handle.
    CheckResult check();

    // One check at a time, whoever asks: `done` joins the check that is running and gets its result
    // (an update with a handle of its own), and true means that none was running, so the caller must
    // run run_awaited_check, off the UI thread, which answers every caller waiting by then.
    bool await_check(CheckDone done);
    void run_awaited_check();
    // Answers every caller waiting with `result`, for a check that could not be started.
    void answer_awaited_check(CheckResult const& result);
    // Stops the check that is running (it fails with check_cancelled_text); nothing when none is.
    void cancel_check();
    // Stops the download of handle `rid` (download_and_install fails with download_cancelled_text,
    // having written nothing); nothing when it does not run.
    void cancel_download(std::uint32_t rid);

    // Downloads the package of handle `rid`, reporting progress, verifies its signature under the
    // built-in key and replaces the program file with it. Answers the path of the installed program,
    // which is what a restart must start (the running process's own link still names the old file).
    // Nothing is written unless the signature verified, and nothing at all when the program's file
    // cannot be replaced by this user.
    Result<std::filesystem::path> download_and_install(std::uint32_t rid,
                                                       DownloadEventHandler const& on_event);

    // Releases a handle; a download already running on it finishes undisturbed.
    Result<void> close(std::uint32_t rid);

private:
    struct PendingUpdate;

    std::shared_ptr<PendingUpdate> find(std::uint32_t rid);
    // The newer release the manifest offers, not yet handed out; null when there is none. `cancel`,
    // when given, stops the read.
    Result<std::shared_ptr<PendingUpdate const>> find_release(std::atomic<bool> const* cancel);
    // A handle of its own for a release find_release found.
    UpdateInfo hold(PendingUpdate const& release);
    // The callers waiting for the running check, who are then answered; none wait any more.
    std::vector<CheckDone> take_check_waiters();

    UpdaterSettings settings_;
    Result<MinisignPublicKey> key_;
    std::mutex mutex_;
    std::uint32_t next_rid_ = 1;
    std::map<std::uint32_t, std::shared_ptr<PendingUpdate>> pending_;
    std::vector<CheckDone> check_waiters_; // non-empty while a check runs
    std::atomic<bool> check_cancelled_ = false;
};

// The JSON the page receives: the handle object, or null for "no update".
nlohmann::json update_to_json(std::optional<UpdateInfo> const& update);
// A progress-channel message: {"event":"Started","data":{"contentLength":N|null}},
// {"event":"Progress","data":{"chunkLength":N}} or {"event":"Finished"}; a Started event with a bound
// carries it as "boundSeconds" beside the length.
nlohmann::json download_event_to_json(DownloadEvent const& event);

} // namespace orvanta::updater

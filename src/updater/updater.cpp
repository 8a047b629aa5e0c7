#include "updater/updater.hpp"

#include "logging/logger.hpp"
#include "updater/install.hpp"

#include <atomic>

namespace orvanta::updater {

namespace {

constexpr char const* target_updater = "orvanta_report_lib::updater";

Result<MinisignPublicKey> parse_key_setting(std::string const& text)
{
    if (text.empty())
        return make_error("This build has no update key.");
    return parse_minisign_public_key(text);
}

} // namespace

struct Updater::PendingUpdate {
    UpdateInfo info;
    PlatformPackage package;
    std::atomic<bool> busy = false;
};

Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)), key_(parse_key_setting(settings_.public_key))
{
    if (settings_.fetch.user_agent.empty())
        settings_.fetch.user_agent = "OrvantaReport/" + settings_.current_version;
}

bool Updater::enabled() const
{
    return !settings_.endpoint.empty() && !settings_.public_key.empty();
}

Result<std::optional<UpdateInfo>> Updater::check()
{
    if (!enabled())
        return std::optional<UpdateInfo>();
    if (!key_.ok())
        return key_.error();
    auto const current = parse_semver(settings_.current_version);
    if (!current)
        return make_error("The program's own version is not a semantic version.", settings_.current_version);

    FetchOptions options = settings_.fetch;
    options.max_bytes = settings_.max_manifest_bytes;
    auto const response = TRY(https_get(settings_.endpoint, options));
    // No content: the server's way of saying there is nothing newer.
    if (response.status == 204)
        return std::optional<UpdateInfo>();

    auto manifest = TRY(parse_release_manifest(response.body));
    if (compare_precedence(manifest.version, *current) != std::strong_ordering::greater)
        return std::optional<UpdateInfo>();
    auto package = TRY(package_for(manifest, settings_.target));
    if (!is_https_url(package.url))
        return make_error("Updates are only downloaded over HTTPS.", "the package URL is not https");

    auto pending = std::make_shared<PendingUpdate>();
    pending->info.current_version = settings_.current_version;
    pending->info.version = manifest.version.text();
    pending->info.date = std::move(manifest.pub_date);
    pending->info.body = std::move(manifest.notes);
    pending->info.raw_json = std::move(manifest.raw);
    pending->package = std::move(package);
    {
        std::lock_guard lock(mutex_);
        pending->info.rid = next_rid_++;
        pending_.emplace(pending->info.rid, pending);
    }
    log_event(LogLevel::Info, target_updater, "update available",
              {field("version", pending->info.version), field("current", settings_.current_version)});
    return std::optional<UpdateInfo>(pending->info);
}

std::shared_ptr<Updater::PendingUpdate> Updater::find(std::uint32_t rid)
{
    std::lock_guard lock(mutex_);
    auto const found = pending_.find(rid);
    return found == pending_.end() ? nullptr : found->second;
}

Result<std::filesystem::path> Updater::download_and_install(std::uint32_t rid,
                                                            DownloadEventHandler const& on_event)
{
    auto const pending = find(rid);
    if (!pending)
        return make_error("The update handle " + std::to_string(rid) + " is not open.");
    if (pending->busy.exchange(true))
        return make_error("This update is already being installed.");
    struct ClearBusy {
        std::atomic<bool>& flag;
        ~ClearBusy() { flag = false; }
    } clear_busy{pending->busy};

    std::filesystem::path executable;
    if (settings_.executable)
        executable = *settings_.executable;
    else
        executable = TRY(running_executable());
    // A link to the program is followed: the file it names is the one to replace.
    std::error_code ignored;
    if (auto resolved = std::filesystem::canonical(executable, ignored); !ignored)
        executable = std::move(resolved);
    if (!can_replace_executable(executable)) {
        log_event(LogLevel::Info, target_updater, "update not installed: the program file is not writable",
                  {field("path", executable.string())});
        return make_error(system_package_manager_text);
    }
    if (!key_.ok())
        return key_.error();
    auto const signature = TRY(parse_minisign_signature(pending->package.signature));

    auto const emit = [&](DownloadEvent const& event) {
        if (on_event)
            on_event(event);
    };
    FetchOptions options = settings_.fetch;
    options.max_bytes = settings_.max_package_bytes;
    FetchCallbacks callbacks;
    callbacks.on_started = [&](std::optional<std::uint64_t> length) {
        emit(DownloadEvent{DownloadEvent::Kind::Started, length, 0});
    };
    callbacks.on_chunk = [&](std::span<char const> chunk) {
        emit(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
    };
    auto const response = TRY(https_get(pending->package.url, options, callbacks));
    emit(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});

    std::span<std::uint8_t const> const content(reinterpret_cast<std::uint8_t const*>(response.body.data()),
                                                response.body.size());
    if (auto verified = verify_minisign(key_.value(), signature, content); !verified.ok()) {
        log_event(LogLevel::Warn, target_updater, "update refused: signature check failed",
                  {field("version", pending->info.version), field("reason", verified.error().detail)});
        return verified.release_error();
    }

    TRY(replace_executable(executable, content));
    log_event(LogLevel::Info, target_updater, "update installed",
              {field("version", pending->info.version), field("path", executable.string())});
    return executable;
}

Result<void> Updater::close(std::uint32_t rid)
{
    std::lock_guard lock(mutex_);
    if (pending_.erase(rid) == 0)
        return make_error("The update handle " + std::to_string(rid) + " is not open.");
    return {};
}

nlohmann::json update_to_json(std::optional<UpdateInfo> const& update)
{
    if (!update)
        return nullptr;
    auto const optional_text = [](std::optional<std::string> const& text) {
        return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    };
    return {
        {"rid", update->rid},
        {"currentVersion", update->current_version},
        {"version", update->version},
        {"date", optional_text(update->date)},
        {"body", optional_text(update->body)},
        {"rawJson", update->raw_json},
    };
}

nlohmann::json download_event_to_json(DownloadEvent const& event)
{
    switch (event.kind) {
    case DownloadEvent::Kind::Started:
        return {{"event", "Started"},
                {"data",
                 {{"contentLength",
                   event.content_length ? nlohmann::json(*event.content_length) : nlohmann::json(nullptr)}}}};
    case DownloadEvent::Kind::Progress:
        return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case DownloadEvent::Kind::Finished:
        break;
    }
    return {{"event", "Finished"}};
}

} // namespace orvanta::updater

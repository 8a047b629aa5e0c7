/*
 * Checks the endpoint for a newer release, keeps each one found under a numbered handle, and
 * downloads, verifies and installs it when asked by that number. A check goes through find_release
 * and then hold, either directly in check or once for a group of waiters gathered by await_check.
 * download_and_install looks the handle up and replaces the program only after the signature and
 * the signed version have passed. mutex_ guards the handles and the waiters; the cancel and busy
 * flags are atomics, so a running transfer can be stopped from another thread.
 */
#include "updater/updater.hpp"

#include "logging/logger.hpp"
#include "updater/install.hpp"

#include <atomic>

namespace orvanta::updater {

namespace {

constexpr char const* target_updater = "orvanta_report_lib::updater";

// An empty setting gets its own message here; otherwise it would be reported as a malformed key.
Result<MinisignPublicKey> parse_key_setting(std::string const& text)
{
    if (text.empty())
        return make_error("This build has no update key.");
    return parse_minisign_public_key(text);
}

} // namespace

// One release and the state of its install. find_release makes one only to carry its result; the
// copy that hold puts in pending_ is the one that can be installed. The atomics make the type
// non-copyable, so hold copies it field by field.
struct Updater::PendingUpdate {
    UpdateInfo info;
    PlatformPackage package;
    std::atomic<bool> busy = false;
    std::atomic<bool> cancelled = false;
};

namespace {

// The package's own word on its version: the signed trusted comment must name the version the manifest
// offers, or a correctly signed older release could be served under a newer number.
Result<void> check_signed_version(MinisignSignature const& signature, std::string const& offered,
                                  std::string const& running_version)
{
    auto const running = parse_semver(running_version);
    if (!running)
        return make_error("The program's own version is not a semantic version.", running_version);
    auto const field = trusted_comment_field(signature.trusted_comment, "version");
    if (!field)
        return make_error("The update's signature names no version, so it cannot be installed as " + offered +
                              ".",
                          "trusted comment without a version field");
    auto const named = parse_semver(*field);
    // `offered` was written by SemVer::text(), so the signed version is brought to the same form
    // first: "v1.2.3" matches "1.2.3". Build metadata counts here, so "1.2.3+a" does not.
    if (!named || named->text() != offered)
        return make_error("The update is signed as version " + std::string(*field) +
                              ", not as the version offered (" + offered + ").",
                          "trusted comment names another version");
    // Holds the signed version to the rule that find_release applies to the manifest: strictly
    // newer. A version that differs only in build metadata is equal in precedence and is refused.
    if (compare_precedence(*named, *running) != std::strong_ordering::greater)
        return make_error("The update is signed as version " + named->text() +
                              ", which is not newer than this one.",
                          "trusted comment names an older version");
    return {};
}

} // namespace

// The key is parsed from settings_, as the parameter has been moved from, so settings_ must be
// declared before key_. A bad key does not stop construction; the error stays in key_ until a
// check or an install needs it.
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

// Three outcomes: an error, a null pointer when there is nothing newer or updates are off, or the
// release. It stores nothing in the updater, so the result has no handle until hold gives it one.
// `cancel` may be null.
Result<std::shared_ptr<Updater::PendingUpdate const>> Updater::find_release(std::atomic<bool> const* cancel)
{
    using Found = std::shared_ptr<PendingUpdate const>;
    if (!enabled())
        return Found();
    // Tested before the request, so that no update is offered which could not be verified later.
    if (!key_.ok())
        return key_.error();
    auto const current = parse_semver(settings_.current_version);
    if (!current)
        return make_error("The program's own version is not a semantic version.", settings_.current_version);

    // Starts from the shared settings and replaces just the limits of a manifest request. With
    // size_rate 0 the time bound is fixed and does not grow with the body.
    FetchOptions options = settings_.fetch;
    options.max_bytes = settings_.max_manifest_bytes;
    options.total_timeout = settings_.check_bound;
    options.size_rate = 0;
    options.cancel = cancel;
    auto response = https_get(settings_.endpoint, options);
    if (!response) {
        // The flag decides, not the error's text: a failure with the flag set is reported as a
        // cancelled check.
        if (cancel != nullptr && *cancel)
            return make_error(check_cancelled_text, response.error().detail);
        return response.release_error();
    }
    // No content: the server's way of saying there is nothing newer.
    if (response->status == 204)
        return Found();

    auto manifest = TRY(parse_release_manifest(response->body));
    // Comes before the package lookup, so a program that is up to date gets no error when the
    // manifest lacks its platform.
    if (compare_precedence(manifest.version, *current) != std::strong_ordering::greater)
        return Found();
    auto package = TRY(package_for(manifest, settings_.target));
    if (!is_https_url(package.url))
        return make_error("Updates are only downloaded over HTTPS.", "the package URL is not https");

    auto release = std::make_shared<PendingUpdate>();
    release->info.current_version = settings_.current_version;
    release->info.version = manifest.version.text();
    release->info.date = std::move(manifest.pub_date);
    release->info.body = std::move(manifest.notes);
    release->info.raw_json = std::move(manifest.raw);
    release->package = std::move(package);
    log_event(LogLevel::Info, target_updater, "update available",
              {field("version", release->info.version), field("current", settings_.current_version)});
    return Found(std::move(release));
}

// Each call makes a separate copy with its own number, so closing one handle leaves the others
// open. Taking the number and storing the entry happen under one lock, which keeps numbers from
// being shared.
UpdateInfo Updater::hold(PendingUpdate const& release)
{
    auto pending = std::make_shared<PendingUpdate>();
    pending->info = release.info;
    pending->package = release.package;
    std::lock_guard lock(mutex_);
    pending->info.rid = next_rid_++;
    pending_.emplace(pending->info.rid, pending);
    return pending->info;
}

// Runs in the calling thread and passes no cancel flag, so cancel_check has no effect on it.
CheckResult Updater::check()
{
    auto const release = TRY(find_release(nullptr));
    if (!release)
        return std::optional<UpdateInfo>();
    return std::optional<UpdateInfo>(hold(*release));
}

// True means that nobody was waiting, so this caller has to see that the check is run or answered.
// False means that `done` joins those already waiting and gets its answer with them.
bool Updater::await_check(CheckDone done)
{
    std::lock_guard lock(mutex_);
    check_waiters_.push_back(std::move(done));
    if (check_waiters_.size() > 1)
        return false;
    // Clears a cancel left from an earlier check, which would otherwise stop the new one at once.
    check_cancelled_ = false;
    return true;
}

// Empties the list in one step, so whoever calls await_check next starts a new round. The waiters
// are called after the lock is released, since hold locks mutex_ as well.
std::vector<CheckDone> Updater::take_check_waiters()
{
    std::vector<CheckDone> waiters;
    std::lock_guard lock(mutex_);
    waiters.swap(check_waiters_);
    return waiters;
}

void Updater::run_awaited_check()
{
    // The list is taken only after the fetch, so callers who joined during it are answered too.
    // One request serves them all, but with three waiters hold is called three times and each gets
    // its own handle.
    auto const release = find_release(&check_cancelled_);
    for (auto const& done : take_check_waiters()) {
        if (!release)
            done(release.error());
        else if (!release.value())
            done(std::optional<UpdateInfo>());
        else
            done(std::optional<UpdateInfo>(hold(*release.value())));
    }
}

// Gives a result made elsewhere to the waiters without a request. Unlike run_awaited_check it
// passes the same value, and so the same handle, to each of them.
void Updater::answer_awaited_check(CheckResult const& result)
{
    for (auto const& done : take_check_waiters())
        done(result);
}

void Updater::cancel_check()
{
    std::lock_guard lock(mutex_);
    // With nobody waiting there is no check to stop, and the next await_check would clear the flag
    // anyway.
    if (!check_waiters_.empty())
        check_cancelled_ = true;
}

// Ignores an unknown handle and one that is not being installed. The flag acts on the transfer;
// once the body has arrived, the install goes on to its end.
void Updater::cancel_download(std::uint32_t rid)
{
    if (auto const pending = find(rid); pending && pending->busy)
        pending->cancelled = true;
}

// The shared pointer keeps the update alive for its user even when close removes the entry
// meanwhile.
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
    // exchange reads and sets in one step, so of two threads arriving together only one sees false
    // and goes on.
    if (pending->busy.exchange(true))
        return make_error("This update is already being installed.");
    pending->cancelled = false;
    // Resets busy on every way out, early returns included, so a failed install can be tried
    // again. `pending` is declared earlier and so outlives the reference held here.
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
    // Renaming over a symbolic link would replace the link and leave the program as it was. When
    // the path cannot be resolved, it is used as it stands.
    if (auto resolved = std::filesystem::canonical(executable, ignored); !ignored)
        executable = std::move(resolved);
    // Asked before the download, so that a copy the user cannot replace costs no transfer.
    if (!can_replace_executable(executable)) {
        log_event(LogLevel::Info, target_updater, "update not installed: the program file is not writable",
                  {field("path", executable.string())});
        return make_error(system_package_manager_text);
    }
    if (!key_.ok())
        return key_.error();
    // A malformed signature also ends the install before anything is fetched.
    auto const signature = TRY(parse_minisign_signature(pending->package.signature));

    auto const emit = [&](DownloadEvent const& event) {
        if (on_event)
            on_event(event);
    };
    FetchOptions options = settings_.fetch;
    // The time allowed grows with the body here: download_floor plus the time its length takes at
    // download_rate.
    options.max_bytes = settings_.max_package_bytes;
    options.total_timeout = settings_.download_floor;
    options.size_rate = settings_.download_rate;
    options.cancel = &pending->cancelled;
    FetchCallbacks callbacks;
    callbacks.on_started = [&](std::optional<std::uint64_t> length) {
        DownloadEvent started{DownloadEvent::Kind::Started, length, 0, std::nullopt};
        // The bound depends on the length, so it is left out when the server announces none. It is
        // worked out from the same options that the transfer runs under.
        if (length)
            started.bound_seconds = static_cast<std::uint64_t>(transfer_bound(options, *length).count());
        emit(started);
    };
    // Carries the size of this piece, not a running total; the receiver has to add them up.
    callbacks.on_chunk = [&](std::span<char const> chunk) {
        emit(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, chunk.size(), std::nullopt});
    };
    auto response = https_get(pending->package.url, options, callbacks);
    if (!response) {
        if (pending->cancelled)
            return make_error(download_cancelled_text, response.error().detail);
        return response.release_error();
    }
    // Tells that the transfer has ended, not that the update is installed: the checks below can
    // still fail, and that shows only in the returned result.
    emit(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0, std::nullopt});

    // A view of the body, so `response` must live until the file is written. The bytes that are
    // verified are the very ones installed.
    std::span<std::uint8_t const> const content(reinterpret_cast<std::uint8_t const*>(response->body.data()),
                                                response->body.size());
    if (auto verified = verify_minisign(key_.value(), signature, content); !verified.ok()) {
        log_event(LogLevel::Warn, target_updater, "update refused: signature check failed",
                  {field("version", pending->info.version), field("reason", verified.error().detail)});
        return verified.release_error();
    }
    // Must follow verify_minisign: until the global signature has been checked, the comment naming
    // the version is unproven text.
    if (auto named = check_signed_version(signature, pending->info.version, settings_.current_version);
        !named.ok()) {
        log_event(LogLevel::Warn, target_updater, "update refused: the signed version is not the one offered",
                  {field("version", pending->info.version), field("comment", signature.trusted_comment)});
        return named.release_error();
    }

    TRY(replace_executable(executable, content));
    log_event(LogLevel::Info, target_updater, "update installed",
              {field("version", pending->info.version), field("path", executable.string())});
    // The path after links were followed, which can differ from the one the program was started
    // by.
    return executable;
}

// Drops only the map's entry. An install already running holds its own pointer and goes on.
// Closing the same handle twice is an error.
Result<void> Updater::close(std::uint32_t rid)
{
    std::lock_guard lock(mutex_);
    if (pending_.erase(rid) == 0)
        return make_error("The update handle " + std::to_string(rid) + " is not open.");
    return {};
}

// No update becomes a JSON null. A missing date or body also becomes null, so the object's keys
// are the same for each update.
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

// An unknown length is sent as null, while an unknown bound leaves "boundSeconds" out altogether.
nlohmann::json download_event_to_json(DownloadEvent const& event)
{
    switch (event.kind) {
    case DownloadEvent::Kind::Started: {
        nlohmann::json data = {{"contentLength", event.content_length ? nlohmann::json(*event.content_length)
                                                                      : nlohmann::json(nullptr)}};
        if (event.bound_seconds)
            data["boundSeconds"] = *event.bound_seconds;
        return {{"event", "Started"}, {"data", std::move(data)}};
    }
    case DownloadEvent::Kind::Progress:
        return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case DownloadEvent::Kind::Finished:
        // Leaves the switch for the return at the end; this event carries no "data".
        break;
    }
    return {{"event", "Finished"}};
}

} // namespace orvanta::updater

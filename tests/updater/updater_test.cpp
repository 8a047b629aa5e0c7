/*
 * Runs the updater from check to installed program against an HTTPS server on the loopback
 * address. The suite makes certificates, keys and signed packages once and serves them from a
 * temporary folder; a test publishes a manifest there, gets settings that point to it and builds
 * an Updater. A check yields a handle whose rid is then passed to the install, the close or the
 * cancel. Tests that install put an old program into a folder of their own and look afterwards at
 * its content and at the names left beside it.
 */
#include "core/file_io.hpp"
#include "support/forked_child.hpp"
#include "updater/install.hpp"
#include "updater/updater.hpp"
#include "updater_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <future>
#include <memory>
#include <numeric>
#include <sys/resource.h>
#include <thread>

using namespace orvanta;
using namespace orvanta::testing;
using namespace orvanta::updater;
namespace fs = std::filesystem;

namespace {

// Differs from the new program in content and length, so reading the file back tells which of the
// two is installed.
std::string const old_program = "#!/bin/sh\necho old program\n";

// 300 KiB that do not repeat in short cycles, so a changed byte or a dropped chunk shows.
std::string make_new_program()
{
    std::string bytes = "\x7f"
                        "ELF";
    // The start value is fixed, so the bytes are the same in every run.
    std::uint32_t state = 12345;
    while (bytes.size() < 300 * 1024) {
        // Unsigned arithmetic wraps at 32 bits by definition. The first step turns 12345 into
        // 3554416254, and its top byte, 211, is appended. The top byte is taken because the low
        // bits of such a generator repeat after a few steps.
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

// Builds a manifest with one package, for the platform the tests run on. Notes and date are JSON
// values and not strings, so that a test can also pass a wrong type, such as the number 5; null
// leaves the field out altogether.
std::string manifest(std::string const& version, std::string const& url, std::string const& signature,
                     nlohmann::json notes = nullptr, nlohmann::json date = nullptr)
{
    nlohmann::json text = {
        {"version", version},
        {"platforms", {{this_platform_target(), {{"url", url}, {"signature", signature}}}}}};
    if (!notes.is_null())
        text["notes"] = notes;
    if (!date.is_null())
        text["pub_date"] = date;
    return text.dump();
}

// An install folder holding the "running" program, as an installation in the user's home has it.
struct InstallFolder {
    // Must stay declared before program, whose initial value is built from it.
    TempDir folder;
    fs::path program = folder / "orvanta-report";

    InstallFolder()
    {
        write_file(program, old_program);
        fs::permissions(program, fs::perms(0755));
    }
    // Hidden files are listed too, so a temporary copy left by an install shows up here. The order
    // of the names is unspecified, which does not matter while a test expects a single one.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

class UpdaterLoopback : public ::testing::Test {
protected:
    // Runs once for the suite. The packages are written before they are signed, and the server
    // starts last, when the folder it serves and its certificates exist.
    static void SetUpTestSuite()
    {
        folder_ = std::make_unique<TempDir>();
        certificates_ = make_test_certificates(*folder_ / "tls");
        trusted_ = make_minisign_key(*folder_ / "keys", "trusted");
        other_ = make_minisign_key(*folder_ / "keys", "other");

        auto const www = *folder_ / "www";
        write_file(www / "pkg" / "new-program", new_program_);
        // An install also compares the version in the trusted comment with the version offered. A
        // test that wants to install under another version therefore needs a signature made for
        // it.
        signature_ = trusted_.sign(www / "pkg" / "new-program");
        legacy_signature_ = trusted_.sign(www / "pkg" / "new-program", true);
        std::string changed = new_program_;
        // Flips one bit at offset 307100 of 307200, close to the end. The length stays right, so
        // the signature has to cover the last bytes as well for the change to be found.
        changed[new_program_.size() - 100] ^= 0x20;
        write_file(www / "pkg" / "changed-program", changed);
        // The same bytes as the good package, so that the key that signed them is the one
        // difference.
        write_file(www / "pkg" / "foreign-program", new_program_);
        foreign_signature_ = other_.sign(www / "pkg" / "foreign-program");

        server_ = std::make_unique<LoopbackHttpsServer>(folder_->path(), www, certificates_);
    }
    static void TearDownTestSuite()
    {
        // The server goes first because it serves files from the folder.
        server_.reset();
        folder_.reset();
    }

    // Publishes a manifest and answers the settings of a program at 0.2.9 that reads it.
    UpdaterSettings publish(std::string const& name, std::string const& text) const
    {
        // The name becomes the first part of the URL's path: "install" is served at
        // /install/updates/latest.json. Cases in a loop reuse one name, so a call replaces the
        // manifest of the case before and the Updater of that case must be finished with it.
        write_file(*folder_ / "www" / name / "updates" / "latest.json", text);
        return settings_for(server_->url("/" + name + "/updates/latest.json"));
    }
    // Settings that trust the suite's key and its throw-away CA. The executable is not set here,
    // so a test that installs has to point it to its own InstallFolder first.
    UpdaterSettings settings_for(std::string const& endpoint) const
    {
        UpdaterSettings settings;
        settings.endpoint = endpoint;
        settings.public_key = trusted_.public_base64;
        settings.current_version = "0.2.9";
        settings.fetch.ca_file = certificates_.ca;
        settings.fetch.connect_timeout = std::chrono::seconds(5);
        // The limits are wide enough for a loopback server. Tests of a timeout lower the one they
        // are about, and the others then stay out of its way.
        settings.fetch.stall_timeout = std::chrono::seconds(10);
        settings.check_bound = std::chrono::seconds(30);
        return settings;
    }
    static std::string package_url(std::string const& path) { return server_->url(path); }

    static inline std::unique_ptr<TempDir> folder_;
    static inline TestCertificates certificates_;
    static inline MinisignKey trusted_;
    static inline MinisignKey other_;
    static inline std::string signature_;
    static inline std::string legacy_signature_;
    static inline std::string foreign_signature_;
    // Built before the suite is set up, which writes and signs these bytes.
    static inline std::string const new_program_ = make_new_program();
    static inline std::unique_ptr<LoopbackHttpsServer> server_;
};

// Becomes an unprivileged user while it lives when the tests run as root, whom file modes do not stop.
class ScopedUnprivileged {
public:
    ScopedUnprivileged()
    {
        if (::geteuid() == 0)
            dropped_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    // A copy would restore root when it is destroyed, while the first object still counts on being
    // unprivileged.
    ScopedUnprivileged(ScopedUnprivileged const&) = delete;
    ScopedUnprivileged& operator=(ScopedUnprivileged const&) = delete;
    ~ScopedUnprivileged()
    {
        if (dropped_) {
            // The reverse order of the constructor: the user must be root again before the group
            // can be set back. This works because only the effective ids were changed, while the
            // real user id is still root's.
            [[maybe_unused]] int const user = ::seteuid(0);
            [[maybe_unused]] int const group = ::setegid(0);
        }
    }

private:
    // Stays false when the tests do not run as root, and the destructor then changes nothing.
    bool dropped_ = false;
};

} // namespace

TEST_F(UpdaterLoopback, WithoutEndpointOrKeyEveryCheckAnswersNull)
{
    // A check that tried this address would fail with a network error, so a successful empty
    // answer shows that the updater did not even try.
    auto const unreachable = std::string("https://127.0.0.1:1/updates/latest.json");
    struct Case {
        char const* name;
        std::string endpoint;
        std::string key;
    };
    Case const cases[] = {
        {"neither", "", ""},
        {"no key", unreachable, ""},
        {"no endpoint", "", trusted_.public_base64},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = settings_for(c.endpoint);
        // settings_for fills in the trusted key, so the case's own key, which may be empty, has to
        // replace it.
        settings.public_key = c.key;
        Updater updater(settings);
        EXPECT_FALSE(updater.enabled());
        auto const found = updater.check();
        ASSERT_TRUE(found.ok()) << found.error().message;
        EXPECT_FALSE(found->has_value());
        EXPECT_EQ(update_to_json(*found), nullptr);
    }

    // The built-in settings depend on how the program was configured. With an endpoint in them
    // this part would contact a real server, so it is skipped.
    auto const built_in = built_in_updater_settings("0.2.9");
    if (!built_in.endpoint.empty())
        GTEST_SKIP() << "this build was configured with an update endpoint";
    Updater updater(built_in);
    auto const found = updater.check();
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found->has_value());
}

TEST_F(UpdaterLoopback, OffersOnlyAVersionNewerThanTheRunningOne)
{
    struct Case {
        char const* version;
        char const* offered; // nullptr: no update
    };
    // The running program is 0.2.9. A prerelease of 0.2.9 ranks below it and build metadata does
    // not count, so neither is offered, while 0.2.10 is newer because 10 is compared as a number.
    // A prerelease such as 1.0.0-rc.1 is offered when it ranks higher, and a leading v is dropped
    // from the version reported.
    Case const cases[] = {
        {"0.2.9", nullptr},   {"0.2.8", nullptr},  {"0.2.9-beta.1", nullptr},    {"0.2.9+rebuilt", nullptr},
        {"0.2.10", "0.2.10"}, {"v0.3.0", "0.3.0"}, {"1.0.0-rc.1", "1.0.0-rc.1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.version);
        Updater updater(
            publish("versions", manifest(c.version, package_url("/pkg/new-program"), signature_)));
        auto const found = updater.check();
        ASSERT_TRUE(found.ok()) << found.error().message;
        // Stops the test on a mismatch, so that the version below is not read from an empty
        // answer.
        ASSERT_EQ(found->has_value(), c.offered != nullptr);
        if (c.offered != nullptr) {
            EXPECT_EQ((*found)->version, c.offered);
        }
    }

    // An answer without content means that there is no update, not that the check failed.
    Updater no_content(settings_for(server_->url("/nocontent/updates/latest.json")));
    auto const nothing = no_content.check();
    ASSERT_TRUE(nothing.ok()) << nothing.error().message;
    EXPECT_FALSE(nothing->has_value());
}

TEST_F(UpdaterLoopback, TheHandleCarriesWhatThePageShows)
{
    auto const text = manifest("0.3.0", package_url("/pkg/new-program"), signature_, "Faster imports.",
                               "2025-03-01T10:00:00Z");
    Updater updater(publish("handle", text));
    auto const first = updater.check();
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_TRUE(first->has_value());
    // The rid is taken from the answer itself, as its value is the updater's choice. rawJson has
    // to hold the complete manifest and not just the fields the updater reads.
    EXPECT_EQ(update_to_json(*first), nlohmann::json({
                                          {"rid", (*first)->rid},
                                          {"currentVersion", "0.2.9"},
                                          {"version", "0.3.0"},
                                          {"date", "2025-03-01T10:00:00Z"},
                                          {"body", "Faster imports."},
                                          {"rawJson", nlohmann::json::parse(text)},
                                      }));

    Updater bare(publish("handle-bare", manifest("0.3.0", package_url("/pkg/new-program"), signature_)));
    auto const second = bare.check();
    ASSERT_TRUE(second.ok() && second->has_value());
    auto const json = update_to_json(*second);
    // The manifest has neither notes nor date, yet both keys must be present with null. Reading a
    // missing key of a const JSON object is not allowed, so leaving them out would not do.
    EXPECT_EQ(json["body"], nullptr);
    EXPECT_EQ(json["date"], nullptr);

    // Every check hands out a handle of its own.
    auto const third = bare.check();
    // The second handle is still open at this point, so the two must differ even though they stand
    // for the same release.
    ASSERT_TRUE(third.ok() && third->has_value());
    EXPECT_NE((*third)->rid, (*second)->rid);
}

TEST_F(UpdaterLoopback, InstallsACorrectlySignedPackageAndReportsEveryByte)
{
    struct Case {
        char const* name;
        std::string path;
        // Points to a string of the fixture, which is filled in before a test body runs and lives
        // as long as the suite.
        std::string const* signature;
        bool announces_length;
    };
    Case const cases[] = {
        {"prehashed signature", "/pkg/new-program", &signature_, true},
        {"legacy signature", "/pkg/new-program", &legacy_signature_, true},
        {"no content length", "/nolength/pkg/new-program", &signature_, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFolder install;
        auto settings = publish("install", manifest("0.3.0", package_url(c.path), *c.signature));
        settings.executable = install.program;
        Updater updater(settings);
        auto const found = updater.check();
        ASSERT_TRUE(found.ok() && found->has_value()) << (found.ok() ? "" : found.error().message);

        std::vector<DownloadEvent> events;
        auto const installed = updater.download_and_install(
            (*found)->rid, [&](DownloadEvent const& event) { events.push_back(event); });
        ASSERT_TRUE(installed.ok()) << installed.error().message << " / " << installed.error().detail;
        // The install answers with the path of the program it replaced.
        EXPECT_EQ(*installed, install.program);

        EXPECT_EQ(read_text_file(install.program), new_program_);
        // The new file has to be executable like the old one, or the program could not be started
        // after the update.
        EXPECT_EQ(fs::status(install.program).permissions(), fs::perms(0755));
        // A single name also shows that the copy written during the install is gone.
        EXPECT_EQ(install.entries(), std::vector<std::string>{"orvanta-report"});

        // Guards the reads of the first and last event below and asks for at least two pieces, so
        // that a download reported in one lump does not pass.
        ASSERT_GE(events.size(), 4u); // Started, several pieces, Finished
        EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
        // Without an announced length there is no total to show and no time bound either, since
        // the bound is worked out from the length.
        EXPECT_EQ(events.front().content_length,
                  c.announces_length ? std::optional<std::uint64_t>(new_program_.size()) : std::nullopt);
        EXPECT_EQ(events.front().bound_seconds.has_value(), c.announces_length);
        EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
        std::uint64_t received = 0;
        // Leaves out the first and last event. The pieces in between must add up to 307200 bytes,
        // so a piece reported twice or not at all shows in the sum.
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
            received += events[i].chunk_length;
        }
        EXPECT_EQ(received, new_program_.size());
    }
}

TEST_F(UpdaterLoopback, ProgressEventsReachThePageInTheChannelShape)
{
    // The values are kind, content length, chunk length and bound. An unknown content length is
    // sent as null, but an unset bound is left out. Progress carries its chunk length alone, and
    // Finished has no data at all.
    EXPECT_EQ(download_event_to_json({DownloadEvent::Kind::Started, 1000, 0}),
              nlohmann::json::parse(R"({"event":"Started","data":{"contentLength":1000}})"));
    EXPECT_EQ(
        download_event_to_json({DownloadEvent::Kind::Started, 1000, 0, 61}),
        nlohmann::json::parse(R"({"event":"Started","data":{"contentLength":1000,"boundSeconds":61}})"));
    EXPECT_EQ(download_event_to_json({DownloadEvent::Kind::Started, std::nullopt, 0}),
              nlohmann::json::parse(R"({"event":"Started","data":{"contentLength":null}})"));
    EXPECT_EQ(download_event_to_json({DownloadEvent::Kind::Progress, std::nullopt, 333}),
              nlohmann::json::parse(R"({"event":"Progress","data":{"chunkLength":333}})"));
    EXPECT_EQ(download_event_to_json({DownloadEvent::Kind::Finished, std::nullopt, 0}),
              nlohmann::json::parse(R"({"event":"Finished"})"));
}

TEST_F(UpdaterLoopback, RefusesAPackageThatIsNotSignedByTheTrustedKeyAndReplacesNothing)
{
    struct Case {
        char const* name;
        std::string path;
        std::string const* signature;
        char const* message;
    };
    // The first three packages arrive complete and are refused by their signature or its key. The
    // last one has an HTTPS address in the manifest, so the check accepts it, and the redirect to
    // plain HTTP is met when the download begins.
    Case const cases[] = {
        {"one byte changed", "/pkg/changed-program", &signature_,
         "The update's signature does not match the downloaded file."},
        {"one byte changed, legacy signature", "/pkg/changed-program", &legacy_signature_,
         "The update's signature does not match the downloaded file."},
        {"signed by another key", "/pkg/foreign-program", &foreign_signature_,
         "The update is signed with a key that this program does not trust."},
        {"redirected to plain HTTP", "/to-http/pkg/new-program", &signature_,
         "Updates are only downloaded over HTTPS."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFolder install;
        auto settings = publish("refuse", manifest("0.3.0", package_url(c.path), *c.signature));
        settings.executable = install.program;
        Updater updater(settings);
        auto const found = updater.check();
        ASSERT_TRUE(found.ok() && found->has_value());

        // An empty callback is allowed: the install then reports no progress.
        auto const installed = updater.download_and_install((*found)->rid, {});
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error().message, c.message) << installed.error().detail;
        EXPECT_EQ(read_text_file(install.program), old_program);
        // The refused package must not stay behind under another name either.
        EXPECT_EQ(install.entries(), std::vector<std::string>{"orvanta-report"});
    }
}

TEST_F(UpdaterLoopback, AProgramFileTheUserCannotWriteIsLeftToThePackageManager)
{
    InstallFolder install;
    auto settings = publish("readonly", manifest("0.3.0", package_url("/pkg/new-program"), signature_));
    settings.executable = install.program;
    Updater updater(settings);
    auto const found = updater.check();
    ASSERT_TRUE(found.ok() && found->has_value());

    fs::permissions(install.folder.path(), fs::perms(0755)); // so that the other user can look inside
    // Neither the file nor, further down, its folder may be written. The folder matters as well,
    // because putting a new file in the old one's place needs write permission there and not on
    // the file.
    fs::permissions(install.program, fs::perms(0555));
    // Declared outside the block so that it can be examined after the rights are restored. If the
    // install were not reached, the text "not run" would show up in the comparison below.
    Result<fs::path> installed = make_error("not run");
    std::size_t events = 0;
    {
        // Done while the test still has its own rights, since changing the mode of a folder is up
        // to its owner or root.
        fs::permissions(install.folder.path(), fs::perms(0555));
        ScopedUnprivileged unprivileged;
        installed = updater.download_and_install((*found)->rid, [&](DownloadEvent const&) { ++events; });
    }
    // The unprivileged object is gone by now, so the modes can be changed again. This comes before
    // the assertions, because a failed ASSERT leaves the test at once and the folder would stay
    // read-only.
    fs::permissions(install.folder.path(), fs::perms(0755));
    fs::permissions(install.program, fs::perms(0755));

    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().message, "This installation is updated by the system package manager.");
    EXPECT_EQ(events, 0u) << "nothing is downloaded for an installation that cannot be updated";
    EXPECT_EQ(read_text_file(install.program), old_program);
    EXPECT_EQ(install.entries(), std::vector<std::string>{"orvanta-report"});
}

TEST_F(UpdaterLoopback, RefusesPlainHttpAndCertificatesItCannotVerify)
{
    // The settings that the other cases change in one point each. They are used unchanged at the
    // end, to show that it is this one change that makes a check fail.
    auto const good = publish("tls", manifest("0.3.0", package_url("/pkg/new-program"), signature_));
    // Only the package address is plain HTTP here, and the check must refuse it already, before
    // anything is offered. The expected text is not a network error, so port 1 is not what stops
    // it.
    auto const http_package =
        publish("tls-http-package", manifest("0.3.0", "http://127.0.0.1:1/pkg", signature_));

    struct Case {
        char const* name;
        UpdaterSettings settings;
        // Only the start is compared where a certificate fails, as the reason follows after the
        // colon.
        char const* message_start;
    };
    auto plain = good;
    // The same server, port and path as the good endpoint, so the scheme is the only difference.
    plain.endpoint = "http://127.0.0.1:" + std::to_string(server_->port()) + "/tls/updates/latest.json";
    auto other_ca = good;
    other_ca.fetch.ca_file = certificates_.other_ca;
    auto system_store = good;
    // Without a CA file the certificate is checked against the system's store, which does not know
    // the CA made for this run.
    system_store.fetch.ca_file.clear();
    auto redirected = settings_for(server_->url("/to-http/tls/updates/latest.json"));
    Case const cases[] = {
        {"plain HTTP endpoint", plain, "Updates are only downloaded over HTTPS."},
        {"certificate of another CA", other_ca, "The update server's certificate could not be verified: "},
        {"throw-away CA unknown to the system", system_store,
         "The update server's certificate could not be verified: "},
        {"endpoint redirected to plain HTTP", redirected, "Updates are only downloaded over HTTPS."},
        {"package over plain HTTP", http_package, "Updates are only downloaded over HTTPS."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Updater updater(c.settings);
        auto const found = updater.check();
        ASSERT_FALSE(found.ok());
        EXPECT_TRUE(found.error().message.starts_with(c.message_start)) << found.error().message;
    }

    Updater trusted(good);
    auto const found = trusted.check();
    EXPECT_TRUE(found.ok() && found->has_value()) << "the same endpoint with the right CA";
}

TEST_F(UpdaterLoopback, ReportsServerAndManifestFaults)
{
    // A valid manifest with a newer version but no package for the platform the tests run on, so
    // the check gets as far as looking for one.
    write_file(
        *folder_ / "www" / "odd" / "other-platform.json",
        nlohmann::json({{"version", "0.3.0"},
                        {"platforms", {{"windows-x86_64", {{"url", "https://x/y"}, {"signature", "s"}}}}}})
            .dump());
    struct Case {
        char const* name;
        std::string endpoint;
        std::string message;
    };
    Case const cases[] = {
        {"missing manifest", server_->url("/nowhere/updates/latest.json"),
         "The update server answered with HTTP status 404."},
        {"not JSON", publish("odd-text", "<html>maintenance</html>").endpoint,
         "The update server sent an invalid release manifest."},
        {"version not semantic", publish("odd-version", manifest("1.0", "https://x/y", "s")).endpoint,
         "The update server sent an invalid release manifest."},
        {"notes not text", publish("odd-notes", manifest("1.0.0", "https://x/y", "s", 5)).endpoint,
         "The update server sent an invalid release manifest."},
        {"no entry for this platform", server_->url("/odd/other-platform.json"),
         "The update has no package for this platform (" + this_platform_target() + ")."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Updater updater(settings_for(c.endpoint));
        auto const found = updater.check();
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error().message, c.message) << found.error().detail;
    }

    // Unlike an empty key, which turns updates off, a key that cannot be parsed is an error. The
    // endpoint would give the platform error of the case above, so the message shows that the key
    // is reported first.
    auto bad_key = settings_for(server_->url("/odd/other-platform.json"));
    bad_key.public_key = to_base64("untrusted comment: nothing\nAAAA\n");
    Updater updater(bad_key);
    auto const found = updater.check();
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().message, "The built-in update key is not a valid minisign public key.");
}

TEST_F(UpdaterLoopback, AClosedHandleCannotBeInstalled)
{
    InstallFolder install;
    auto settings = publish("close", manifest("0.3.0", package_url("/pkg/new-program"), signature_));
    settings.executable = install.program;
    Updater updater(settings);
    auto const found = updater.check();
    ASSERT_TRUE(found.ok() && found->has_value());
    auto const rid = (*found)->rid;

    EXPECT_TRUE(updater.close(rid).ok());
    // A handle can be closed once. The second close and the install that follows fail with the
    // same message, which names the handle.
    auto const again = updater.close(rid);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "The update handle " + std::to_string(rid) + " is not open.");
    auto const installed = updater.download_and_install(rid, {});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().message, "The update handle " + std::to_string(rid) + " is not open.");
    EXPECT_EQ(read_text_file(install.program), old_program);
}

TEST_F(UpdaterLoopback, InstallsOnlyWhatIsSignedAsTheVersionOffered)
{
    struct Case {
        char const* name;
        char const* offered;
        // The trusted comment that is signed together with the package, and the place from which
        // the signed version is read.
        std::string comment;
        char const* refusal; // nullptr: installed
    };
    // Package and key are good in each case, so the comment alone decides. The signed version must
    // be the one offered in full: build metadata counts here, although it has no part in
    // precedence, while a leading v does not. This keeps an old release from being offered under a
    // higher number. A version inside a file name is not taken, as it is not in a version field.
    Case const cases[] = {
        {"the version offered", "0.3.0", release_comment("0.3.0"), nullptr},
        {"written with a v", "0.3.0", "timestamp:1735689600\tversion:v0.3.0", nullptr},
        {"an old release under a newer number", "99.0.0", release_comment("0.1.0"),
         "The update is signed as version 0.1.0, not as the version offered (99.0.0)."},
        {"a prerelease of the version offered", "0.3.0", release_comment("0.3.0-rc.1"),
         "The update is signed as version 0.3.0-rc.1, not as the version offered (0.3.0)."},
        {"other build metadata", "0.3.0+linux", release_comment("0.3.0"),
         "The update is signed as version 0.3.0, not as the version offered (0.3.0+linux)."},
        {"minisign's own comment alone", "0.3.0", "timestamp:1735689600\tfile:orvanta-report\thashed",
         "The update's signature names no version, so it cannot be installed as 0.3.0."},
        {"the version only in the file name", "0.3.0", "file:orvanta-report-0.3.0",
         "The update's signature names no version, so it cannot be installed as 0.3.0."},
    };
    auto const package = *folder_ / "www" / "pkg" / "new-program";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFolder install;
        // Signed again for each case, because the trusted comment is covered by the signature and
        // cannot be exchanged afterwards.
        auto settings = publish("signed-version", manifest(c.offered, package_url("/pkg/new-program"),
                                                           trusted_.sign(package, false, c.comment)));
        settings.executable = install.program;
        Updater updater(settings);
        auto const found = updater.check();
        ASSERT_TRUE(found.ok() && found->has_value());

        auto const installed = updater.download_and_install((*found)->rid, {});
        if (c.refusal == nullptr) {
            EXPECT_TRUE(installed.ok()) << installed.error().message;
            EXPECT_EQ(read_text_file(install.program), new_program_);
        } else {
            ASSERT_FALSE(installed.ok());
            EXPECT_EQ(installed.error().message, c.refusal);
            EXPECT_EQ(read_text_file(install.program), old_program);
        }
        EXPECT_EQ(install.entries(), std::vector<std::string>{"orvanta-report"});
    }
}

// Every way the network fails is told in its own words; the bounds are lowered so that each case
// ends soon, the server being the same.
TEST_F(UpdaterLoopback, EveryNetworkFailureOfACheckNamesItsCause)
{
    struct Case {
        char const* name;
        std::string endpoint;
        // Changes the settings after the common ones are filled in, so a case lowers just the
        // limit it is about.
        std::function<void(UpdaterSettings&)> adjust;
        char const* message;
    };
    auto const keep = [](UpdaterSettings&) {};
    // The two slow cases use the same address and differ in which limit is reached first. With a
    // bound of 2 seconds the check ends before the stall limit of 10 seconds; with a stall limit
    // of 1 second it ends long before the bound of 30. The silent port shows that the connect
    // timeout also covers a connection that was taken but not answered.
    Case const cases[] = {
        {"a port that takes the connection and never answers",
         server_->silent_port_url("/updates/latest.json"),
         [](UpdaterSettings& s) { s.fetch.connect_timeout = std::chrono::seconds(1); },
         "The update server did not answer within 1 second."},
        {"plain HTTP on the HTTPS port", server_->plain_port_url("/tls/updates/latest.json"), keep,
         "The update server did not answer in TLS: something other than a secure (HTTPS) server answers "
         "at its address."},
        {"nothing listening", "https://127.0.0.1:1/updates/latest.json", keep,
         "The update server could not be reached: Connection refused (os error 111)."},
        {"a byte now and then, past the check's bound", server_->url("/slow/updates/latest.json"),
         [](UpdaterSettings& s) { s.check_bound = std::chrono::seconds(2); },
         "The update server did not send everything within 2 seconds."},
        {"slower than the stall limit", server_->url("/slow/updates/latest.json"),
         [](UpdaterSettings& s) {
             s.fetch.stall_rate = 1000;
             s.fetch.stall_timeout = std::chrono::seconds(1);
         },
         "The update server stopped answering: less than 1000 bytes a second arrived for 1 second."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = settings_for(c.endpoint);
        c.adjust(settings);
        Updater updater(settings);
        auto const found = updater.check();
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error().message, c.message) << found.error().detail;
    }
}

TEST_F(UpdaterLoopback, ADownloadThatBreaksOffOrOverrunsItsBoundInstallsNothing)
{
    struct Case {
        char const* name;
        char const* path;
        char const* message;
    };
    // The bound is the floor plus the announced length divided by the rate. The stall limit stays
    // at 10 seconds, so the slow download meets its bound of 2 seconds first.
    Case const cases[] = {
        {"half the file, then the connection closed", "/drop/pkg/new-program",
         "The connection to the update server broke off before everything had arrived."},
        // 1 MiB announced at 1 MiB a second after a floor of one second.
        {"a byte now and then", "/slow/pkg/new-program",
         "The update server did not send everything within 2 seconds."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFolder install;
        auto settings = publish("bounded", manifest("0.3.0", package_url(c.path), signature_));
        settings.executable = install.program;
        settings.download_floor = std::chrono::seconds(1);
        settings.download_rate = 1 << 20;
        Updater updater(settings);
        auto const found = updater.check();
        ASSERT_TRUE(found.ok() && found->has_value());

        // Taken from the Started event, so it is known even though the download fails later.
        std::optional<std::uint64_t> bound;
        auto const installed = updater.download_and_install((*found)->rid, [&](DownloadEvent const& event) {
            if (event.kind == DownloadEvent::Kind::Started)
                bound = event.bound_seconds;
        });
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error().message, c.message) << installed.error().detail;
        EXPECT_TRUE(bound.has_value()) << "the page is told the bound with the length";
        EXPECT_EQ(read_text_file(install.program), old_program);
        EXPECT_EQ(install.entries(), std::vector<std::string>{"orvanta-report"});
    }
}

TEST_F(UpdaterLoopback, OneCheckAnswersEveryCallerWithAHandleOfItsOwn)
{
    Updater updater(publish("shared", manifest("0.3.0", package_url("/pkg/new-program"), signature_)));
    std::vector<CheckResult> answers;
    // Called on the thread that answers the check, which is this one, so the vector needs no lock.
    auto const keep = [&](CheckResult found) { answers.push_back(std::move(found)); };
    // True tells the caller that no check is under way and that it has to run one; false means
    // that its callback will be answered by the check already awaited.
    EXPECT_TRUE(updater.await_check(keep));
    EXPECT_FALSE(updater.await_check(keep)) << "the second caller joins the check that runs";
    // Runs one check and calls both callbacks before it returns, so the answers can be read right
    // after it.
    updater.run_awaited_check();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0].ok() && answers[0]->has_value());
    ASSERT_TRUE(answers[1].ok() && answers[1]->has_value());
    EXPECT_NE((*answers[0])->rid, (*answers[1])->rid);
    // The handles are independent: closing the first leaves the second open, and each has to be
    // closed by its own caller.
    EXPECT_TRUE(updater.close((*answers[0])->rid).ok());
    EXPECT_TRUE(updater.close((*answers[1])->rid).ok());

    // The next call starts a check of its own.
    EXPECT_TRUE(updater.await_check(keep));
    // Answers the waiting callers with an error without running a check, for a caller that was
    // told to run one and could not.
    updater.answer_awaited_check(Error("no thread"));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].error().message, "no thread");
}

TEST_F(UpdaterLoopback, ACancelEndsTheCheckOrTheDownloadThatRuns)
{
    // Without the cancel this endpoint would keep the check busy until a time limit ends it with a
    // different message.
    Updater slow_check(settings_for(server_->url("/slow/updates/latest.json")));
    std::promise<CheckResult> checked;
    ASSERT_TRUE(slow_check.await_check([&](CheckResult found) { checked.set_value(std::move(found)); }));
    std::thread checking([&] { slow_check.run_awaited_check(); });
    // The new thread may not have begun the check yet. The cancel has to count from await_check
    // on, or the result would depend on which thread is faster.
    slow_check.cancel_check();
    auto const found = checked.get_future().get();
    // Joined before the assertions, because leaving the test with a thread still joinable would
    // end the whole process.
    checking.join();
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().message, check_cancelled_text);

    InstallFolder install;
    auto settings = publish("cancel", manifest("0.3.0", package_url("/slow/pkg/new-program"), signature_));
    settings.executable = install.program;
    Updater updater(settings);
    auto const offered = updater.check();
    ASSERT_TRUE(offered.ok() && offered->has_value());
    auto const rid = (*offered)->rid;
    std::promise<void> started;
    // A promise can be set once and throws the second time, so the flag lets just the first
    // Started event through. It is atomic because the callback runs on another thread than the
    // test.
    std::atomic<bool> told = false;
    // A thread of its own is asked for explicitly. A deferred call would not run before get(), and
    // the wait for the start would not end.
    auto installed = std::async(std::launch::async, [&] {
        return updater.download_and_install(rid, [&](DownloadEvent const& event) {
            if (event.kind == DownloadEvent::Kind::Started && !told.exchange(true))
                started.set_value();
        });
    });
    // Makes sure that the cancel meets a download that is running and not one that has yet to
    // begin.
    started.get_future().wait();
    updater.cancel_download(rid);
    auto const result = installed.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, download_cancelled_text);
    EXPECT_EQ(read_text_file(install.program), old_program);
    // A cancelled download must clean up after itself at once, without waiting for the next start
    // of the program.
    EXPECT_EQ(install.entries(), std::vector<std::string>{"orvanta-report"});
}

// An install stopped while it writes the new program (here by the file size limit's signal, as a kill
// would) leaves its hidden copy beside the program, and the next start removes it.
TEST_F(UpdaterLoopback, AnInstallStoppedPartWayLeavesNothingAfterTheNextStart)
{
    InstallFolder install;
    TempDir data_home;
    std::string const new_program = new_program_;
    // The limit, the signal setting and the environment are changed in the child alone, so the
    // test process keeps its own.
    int const outcome = run_in_forked_child([&] {
        ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
        ::signal(SIGXFSZ, SIG_DFL);
        // The new program has 300 KiB, so writing it passes the limit of 64 KiB part way. That
        // raises SIGXFSZ, whose default action ends the process. If the signal were ignored, the
        // write would merely fail and the install could tidy up.
        rlimit const limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        std::span<std::uint8_t const> const content(reinterpret_cast<std::uint8_t const*>(new_program.data()),
                                                    new_program.size());
        (void)replace_executable(install.program, content);
        // Tells a child that survived from one that could not set the limit, which answers 2.
        return 3; // not stopped
    });
    ASSERT_EQ(outcome, -1) << "the install was not stopped";
    auto const left = install.entries();
    // The old program and the unfinished copy. Without this check the cleanup below could pass
    // with nothing to remove.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(read_text_file(install.program), old_program);

    char const* const kept = std::getenv("XDG_DATA_HOME");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::optional<std::string> const previous = kept ? std::optional<std::string>(kept) : std::nullopt;
    ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
    // Runs with the same data folder as the child, as the next start of the program would, so it
    // can find what the stopped install left there.
    auto const removed = remove_unfinished_writes();
    // A variable that was not set is removed again and not left empty. This comes before the
    // checks on the result, so that later tests see the environment as it was.
    if (previous)
        ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    // The count covers the one unfinished copy; the program itself must be neither counted nor
    // touched.
    EXPECT_EQ(removed, 1u);
    EXPECT_EQ(install.entries(), std::vector<std::string>{"orvanta-report"});
    EXPECT_EQ(read_text_file(install.program), old_program);
}

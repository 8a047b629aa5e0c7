/*
 * Pins down the bootstrap record's JSON form and the way it is kept on disk. One filled-in record
 * and its exact text are the reference for both halves: the format tests serialize it, parse it
 * and feed the parser altered documents built from its members, while the storage tests write it
 * and compare the file byte for byte. Each storage test works in a temporary folder of its own, so
 * counting that folder's entries shows whether a write left anything behind. The expected error
 * texts are part of what is tested, including the operating system's wording and number.
 */
#include "bootstrap/bootstrap_file.hpp"

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limit.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Sets every field, the two optional ones included. sample_document spells out the same values, so
// a change here must be made there too. Callers get a fresh record and may alter it freely.
BootstrapFile sample_record()
{
    BootstrapFile file;
    file.version = 1;
    file.password_salt = "AAECAwQFBgcICQoLDA0ODw==";
    file.backup_code_salt = "EBESExQVFhcYGRobHB0eHw==";
    file.password_encrypted_db_key = "ICErZbUqDairSYteAJ9hJeKzXeQ9FVW7IAb2Wuq7Lw9IBBWJMAECB0qUNxjGMF7D";
    file.backup_code_encrypted_db_key = "UFFSU1RVVldYWVpbXF1eX2BhYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ent8fX5/";
    file.password_encrypted_db_key_nonce = "gIGZc7PSbpiIyArX";
    file.backup_code_encrypted_db_key_nonce = "jI2Oj5CRkpOUlZaX";
    file.encrypted_backup_code = "mJmam5ydnp+goaKjpKWmp6ipqqusra6vsLGys7S1tre4ubq7vL2+v8DBwsPE";
    file.encrypted_backup_code_nonce = "xcbHyMnKy8zNzs/Q";
    return file;
}

// The exact bytes of the sample as the program writes it.
std::string const sample_document = R"({
  "version": 1,
  "password_salt": "AAECAwQFBgcICQoLDA0ODw==",
  "backup_code_salt": "EBESExQVFhcYGRobHB0eHw==",
  "password_encrypted_db_key": "ICErZbUqDairSYteAJ9hJeKzXeQ9FVW7IAb2Wuq7Lw9IBBWJMAECB0qUNxjGMF7D",
  "backup_code_encrypted_db_key": "UFFSU1RVVldYWVpbXF1eX2BhYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ent8fX5/",
  "password_encrypted_db_key_nonce": "gIGZc7PSbpiIyArX",
  "backup_code_encrypted_db_key_nonce": "jI2Oj5CRkpOUlZaX",
  "encrypted_backup_code": "mJmam5ydnp+goaKjpKWmp6ipqqusra6vsLGys7S1tre4ubq7vL2+v8DBwsPE",
  "encrypted_backup_code_nonce": "xcbHyMnKy8zNzs/Q"
})";

// The sample's fields as JSON members, for building variants of the document.
std::string member(char const* name, std::string const& value)
{
    // The value goes in as raw JSON, without quoting or escaping, so a text value must bring its
    // own quotes. This is what lets a case put a number where text belongs, or null.
    return std::string("\"") + name + "\": " + value;
}

// These seven fields must be present for a document to parse. The two encrypted_backup_code fields
// are left out because they are optional; a case that wants them passes them to variant as extras.
std::vector<std::string> required_members()
{
    auto const s = sample_record();
    return {
        member("version", "1"),
        member("password_salt", "\"" + s.password_salt + "\""),
        member("backup_code_salt", "\"" + s.backup_code_salt + "\""),
        member("password_encrypted_db_key", "\"" + s.password_encrypted_db_key + "\""),
        member("backup_code_encrypted_db_key", "\"" + s.backup_code_encrypted_db_key + "\""),
        member("password_encrypted_db_key_nonce", "\"" + s.password_encrypted_db_key_nonce + "\""),
        member("backup_code_encrypted_db_key_nonce", "\"" + s.backup_code_encrypted_db_key_nonce + "\""),
    };
}

// The required members with `extra` appended and any member named in `drop` left out.
std::string variant(std::vector<std::string> extra, std::string const& drop = "",
                    std::string const& version = "1")
{
    std::string text = "{";
    // The separator is written before each member except the first one actually added, so the text
    // stays valid JSON even when version, the first in the list, is dropped.
    bool first = true;
    auto add = [&](std::string const& m) {
        text += first ? "" : ",\n";
        text += m;
        first = false;
    };
    for (auto const& m : required_members()) {
        // The closing quote belongs to the match: dropping password_encrypted_db_key must not also
        // drop password_encrypted_db_key_nonce, which starts with the same letters.
        if (!drop.empty() && m.starts_with("\"" + drop + "\""))
            continue;
        add(m.starts_with("\"version\"") ? member("version", version) : m);
    }
    // Extras come after the required members, so an extra that repeats a required name is the
    // second occurrence the parser meets.
    for (auto const& m : extra)
        add(m);
    return text + "}";
}

// Keeps the nine read, write and execute bits and masks off set-user-id, set-group-id and sticky,
// so the result compares directly with an octal mode such as 0600.
unsigned mode_of(std::filesystem::path const& path)
{
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u;
}

// Counts direct entries only, hidden files included and subfolders as one each. The iterator
// leaves out the dot and dot-dot entries, so an empty folder gives 0.
std::size_t entries_in(std::filesystem::path const& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

} // namespace

TEST(BootstrapFileFormat, WritesTheExactPrettyPrintedLayout)
{
    EXPECT_EQ(serialize_bootstrap(sample_record()).value(), sample_document);

    // Unset optional fields must vanish from the text altogether, neither named nor written as
    // null. The last required member then closes the object, so no comma may follow it.
    auto without_code = sample_record();
    without_code.encrypted_backup_code.reset();
    without_code.encrypted_backup_code_nonce.reset();
    auto const text = serialize_bootstrap(without_code).value();
    EXPECT_EQ(text.find("encrypted_backup_code"), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\"jI2Oj5CRkpOUlZaX\"\n}"));
}

TEST(BootstrapFileFormat, ReadsWhatItWrites)
{
    // Equality covers all the fields, so a field that was parsed into the wrong member or skipped
    // would show here.
    auto const parsed = parse_bootstrap(sample_document);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(*parsed, sample_record());
}

TEST(BootstrapFileFormat, ReadsStrictlyButToleratesOrderExtraKeysAndOtherVersions)
{
    auto const s = sample_record();
    std::string const code = member("encrypted_backup_code", "\"" + *s.encrypted_backup_code + "\"");
    std::string const code_nonce =
        member("encrypted_backup_code_nonce", "\"" + *s.encrypted_backup_code_nonce + "\"");
    auto const members = required_members();
    // The same members joined back to front, which puts version last: the parser may not rely on
    // seeing it first.
    std::string reversed = "{";
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        reversed += (it == members.rbegin() ? "" : ",") + *it;
    reversed += "}";

    struct Case {
        char const* name;
        std::string text;
        // For a refused document this is a fragment that the message must contain, not the whole
        // message.
        char const* error; // nullptr: reads
    };
    // The extra key holds an object that itself repeats a name, so the duplicate check may apply
    // only to the record's own fields. Version must be an unsigned 32-bit whole number: 4294967295
    // reads, 4294967296 does not, and 2.0 is refused although its value is whole. A repeated
    // optional field fails even when both values agree. The wrong-type salt case drops the good
    // salt first, since otherwise the duplicate would be the error reported.
    Case const cases[] = {
        {"reordered", reversed, nullptr},
        {"extra key", variant({member("comment", "{\"version\": 1, \"version\": 2}")}), nullptr},
        {"without the backup-code fields", variant({}), nullptr},
        {"backup-code fields null",
         variant({member("encrypted_backup_code", "null"), member("encrypted_backup_code_nonce", "null")}),
         nullptr},
        {"version 2", variant({}, "", "2"), nullptr},
        {"version 0", variant({}, "", "0"), nullptr},
        {"largest version", variant({}, "", "4294967295"), nullptr},
        {"trailing white space", variant({}) + " \t\r\n", nullptr},
        {"missing salt", variant({}, "password_salt"), "missing field `password_salt`"},
        {"missing version", variant({}, "version"), "missing field `version`"},
        {"repeated field", variant({member("password_salt", "\"AAAA\"")}), "duplicate field `password_salt`"},
        {"repeated optional", variant({code, code}), "duplicate field `encrypted_backup_code`"},
        {"negative version", variant({}, "", "-1"), "`version`"},
        {"fractional version", variant({}, "", "1.5"), "`version`"},
        {"version as float", variant({}, "", "2.0"), "`version`"},
        {"version too large", variant({}, "", "4294967296"), "`version`"},
        {"version as text", variant({}, "", "\"1\""), "`version`"},
        {"salt as number", variant({member("password_salt", "5")}, "password_salt"), "`password_salt`"},
        {"code as number", variant({member("encrypted_backup_code", "5"), code_nonce}),
         "`encrypted_backup_code`"},
        {"empty", "", "line 1, column 1"},
        {"not JSON", "orvanta", "line 1, column"},
        {"an array", "[]", "object"},
        {"text after the object", variant({}) + " x", "line"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse_bootstrap(c.text);
        if (c.error == nullptr) {
            EXPECT_TRUE(parsed.ok()) << parsed.error().message;
            continue;
        }
        ASSERT_FALSE(parsed.ok());
        // Both the common prefix and the case's own fragment are required, so a document refused
        // for some other reason does not pass.
        EXPECT_TRUE(parsed.error().message.starts_with("Failed to parse bootstrap file: "))
            << parsed.error().message;
        EXPECT_NE(parsed.error().message.find(c.error), std::string::npos) << parsed.error().message;
    }

    // A later version number is kept as read, not rejected or reset to 1, and absent optional
    // fields come back as empty optionals.
    auto const later = parse_bootstrap(variant({}, "", "2")).value();
    EXPECT_EQ(later.version, 2u);
    EXPECT_FALSE(later.encrypted_backup_code.has_value());
    EXPECT_FALSE(later.encrypted_backup_code_nonce.has_value());
}

TEST(BootstrapFileStorage, WritesPrivatelyAndReplacesInOneStep)
{
    TempDir dir;
    auto const path = dir / "orvanta.bootstrap";
    ASSERT_TRUE(write_bootstrap_file(path, sample_record()).ok());
    EXPECT_EQ(read_text_file(path), sample_document);
    EXPECT_EQ(mode_of(path), 0600u);

    // The second write goes over an existing file in the default mode. The permissions are checked
    // again because a replacement brings its own mode, which need not match the first file's.
    auto changed = sample_record();
    changed.password_salt = "ZmZmZmZmZmZmZmZmZmZmZg==";
    ASSERT_TRUE(write_bootstrap_file(path, changed).ok());
    EXPECT_EQ(read_bootstrap_file(path).value(), changed);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(entries_in(dir.path()), 1u); // no temporary file left behind
}

TEST(BootstrapFileStorage, CreateOnlyNeverReplacesAnExistingFile)
{
    TempDir dir;
    auto const path = dir / "orvanta.bootstrap";
    ASSERT_TRUE(write_bootstrap_file(path, sample_record(), BootstrapWrite::CreateOnly).ok());

    // The second record differs from the first, so comparing the file with sample_document proves
    // that the refused write changed nothing.
    auto other = sample_record();
    other.password_salt = "ZmZmZmZmZmZmZmZmZmZmZg==";
    auto const refused = write_bootstrap_file(path, other, BootstrapWrite::CreateOnly);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, bootstrap_exists_text);
    EXPECT_EQ(read_text_file(path), sample_document);
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // Anything already at the path counts as existing, a folder too. This comes after the entry
    // count because the folder adds an entry of its own.
    std::filesystem::create_directory(dir / "folder.bootstrap");
    EXPECT_EQ(
        write_bootstrap_file(dir / "folder.bootstrap", other, BootstrapWrite::CreateOnly).error().message,
        bootstrap_exists_text);
}

TEST(BootstrapFileStorage, AFailedWriteLeavesNoTraceAndTheOldFileWhole)
{
    TempDir dir;
    // The parent folder does not exist, and the write must report that rather than create it.
    auto const missing = write_bootstrap_file(dir / "absent" / "orvanta.bootstrap", sample_record());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message,
              "Failed to write bootstrap file: No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));

    // A non-empty folder in the file's place cannot be renamed over.
    auto const blocked = dir / "orvanta.bootstrap";
    std::filesystem::create_directory(blocked);
    // The stream is a temporary that closes at the end of the statement, so the byte is on file
    // before the write is tried.
    std::ofstream(blocked / "keep") << "x";
    auto const refused = write_bootstrap_file(blocked, sample_record());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message.starts_with("Failed to write bootstrap file: "))
        << refused.error().message;
    // The one entry is the blocking folder itself; a second would be a temporary file left by the
    // failed write.
    EXPECT_EQ(entries_in(dir.path()), 1u);
    EXPECT_EQ(read_text_file(blocked / "keep"), "x");
}

TEST(BootstrapFileStorage, ReadFailuresNameTheOperatingSystemError)
{
    TempDir dir;
    auto const missing = read_bootstrap_file(dir / "orvanta.bootstrap");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message,
              "Failed to read bootstrap file: No such file or directory (os error 2)");

    // A folder exists but cannot be read as a file, so the message must carry the system's own
    // error for that and not the one for a missing file.
    auto const folder = read_bootstrap_file(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().message, "Failed to read bootstrap file: Is a directory (os error 21)");

    // An empty file reads without trouble and fails only as JSON, hence the parse prefix in place
    // of the read prefix.
    std::ofstream(dir / "empty.bootstrap") << "";
    auto const empty = read_bootstrap_file(dir / "empty.bootstrap");
    ASSERT_FALSE(empty.ok());
    EXPECT_TRUE(empty.error().message.starts_with("Failed to parse bootstrap file: "))
        << empty.error().message;
}

// Opening a pipe for reading normally blocks until some process opens it for writing, and nobody
// does here. The time limit turns such a hang into a failed test with an empty outcome.
TEST(BootstrapFileStorage, ANamedPipeInTheFilesPlaceIsRefusedWithoutWaiting)
{
    TempDir dir;
    auto const path = dir / "orvanta.bootstrap";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto const outcome = run_with_time_limit([&] {
        auto const read = read_bootstrap_file(path);
        // The lambda returns text in both cases, so an unexpected success shows up as a readable
        // mismatch below.
        return read.ok() ? std::string("(read)") : read.error().message;
    });
    ASSERT_TRUE(outcome.has_value()) << "the read waited for a writer of the pipe";
    EXPECT_EQ(*outcome, "Failed to read bootstrap file: not a regular file (a named pipe)");

    // Writing must refuse the pipe as well. Renaming a finished file over it would succeed and
    // silently remove it, so the test checks that the pipe is still there and alone.
    auto const written = write_bootstrap_file(path, sample_record());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "Failed to write bootstrap file: not a regular file (a named pipe)");
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

// The variable changes between two calls in one process. A path remembered from the first call
// would still point into the first folder and fail the second expectation.
TEST(BootstrapFileStorage, LivesInTheDataFolderWorkedOutAtEachCall)
{
    TempDir one;
    TempDir two;
    {
        // The inner block ends this setting before the next one begins, so the two never overlap.
        ScopedEnv env("XDG_DATA_HOME", one.path().string());
        EXPECT_EQ(bootstrap_path(), one / "orvanta-report" / "orvanta.bootstrap");
    }
    ScopedEnv env("XDG_DATA_HOME", two.path().string());
    EXPECT_EQ(bootstrap_path(), two / "orvanta-report" / "orvanta.bootstrap");
}

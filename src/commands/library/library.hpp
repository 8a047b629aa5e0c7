#pragma once

// The library of reusable finding texts, and its exchange with the findings of scans. Entries belong to
// no scan and keep no link to the findings made from them or copied into them.

#include "commands/support/record_shape.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace orvanta {

// What the library commands answer: an entry of the library, the list of categories (texts), and the
// custom finding that an entry became in a scan.
extern RecordShape const library_finding_record;
extern RecordShape const library_categories_record;
extern RecordShape const custom_finding_record;

struct GetLibraryFindingsArgs {
    std::optional<std::string> search;
    std::optional<std::string> category;
    static constexpr auto fields = std::tuple{
        arg("search", &GetLibraryFindingsArgs::search),
        arg("category", &GetLibraryFindingsArgs::category),
    };
};

struct LibraryFindingIdArgs {
    std::string id;
    static constexpr auto fields = std::tuple{
        arg("id", &LibraryFindingIdArgs::id),
    };
};

// The texts of an entry: as the page writes them, and as the exchange with scans copies them. `refs` is
// stored in the column "references".
struct CreateLibraryFindingArgs {
    std::string title;
    std::int64_t severity = 0;
    std::optional<std::string> category;
    std::optional<std::string> description;
    std::optional<std::string> recommendation;
    std::optional<std::string> refs;
    std::optional<std::string> triage_priority;
    static constexpr auto fields = std::tuple{
        arg("title", &CreateLibraryFindingArgs::title),
        arg("severity", &CreateLibraryFindingArgs::severity),
        arg("category", &CreateLibraryFindingArgs::category),
        arg("description", &CreateLibraryFindingArgs::description),
        arg("recommendation", &CreateLibraryFindingArgs::recommendation),
        arg("refs", &CreateLibraryFindingArgs::refs),
        arg("triagePriority", &CreateLibraryFindingArgs::triage_priority),
    };
};

// The id first, then the same texts under the same keys.
struct UpdateLibraryFindingArgs : CreateLibraryFindingArgs {
    std::string id;
    static constexpr auto fields = std::tuple_cat(std::tuple{arg("id", &UpdateLibraryFindingArgs::id)},
                                                  CreateLibraryFindingArgs::fields);
};

struct SaveFindingToLibraryArgs {
    std::string finding_id;
    static constexpr auto fields = std::tuple{
        arg("findingId", &SaveFindingToLibraryArgs::finding_id),
    };
};

struct AddLibraryFindingToScanArgs {
    std::string library_finding_id;
    std::string scan_id;
    static constexpr auto fields = std::tuple{
        arg("libraryFindingId", &AddLibraryFindingToScanArgs::library_finding_id),
        arg("scanId", &AddLibraryFindingToScanArgs::scan_id),
    };
};

// The entries whose title contains the search text (ASCII letters without regard to case; "%" and "_"
// keep their LIKE meaning), of one category when one is given, ordered by the bytes of the title.
Result<JsonText> get_library_findings(AppState& state, GetLibraryFindingsArgs const& args);
// One entry; "Query returned no rows" for an unknown id.
Result<JsonText> get_library_finding(AppState& state, LibraryFindingIdArgs const& args);
// The distinct categories in use, byte order; NULL is no category, the empty text is one.
Result<JsonText> get_library_categories(AppState& state);
// Stores the entry as given (no range check on the severity) and answers it as read back.
Result<JsonText> create_library_finding(AppState& state, CreateLibraryFindingArgs const& args);
// Replaces every field: an absent optional text clears its column. The creation time stays.
Result<void> update_library_finding(AppState& state, UpdateLibraryFindingArgs const& args);
Result<void> delete_library_finding(AppState& state, LibraryFindingIdArgs const& args);

// A new entry from the finding's effective texts (its overrides where set); answered as read back.
Result<JsonText> save_finding_to_library(AppState& state, SaveFindingToLibraryArgs const& args);
// What adding to a scan answers when the scan is gone: deleted, or its engagement or client with it.
inline constexpr char const* scan_gone_text =
    "The scan no longer exists: it was deleted, or its engagement or client was. Choose another scan.";

// A new custom finding in the scan made from the entry; answered from the values inserted.
Result<JsonText> add_library_finding_to_scan(AppState& state, AddLibraryFindingToScanArgs const& args);

} // namespace orvanta

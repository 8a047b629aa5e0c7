#include "commands/support/json_records.hpp"

#include "core/compact_json.hpp"

#include <cmath>

namespace orvanta {
namespace {

nlohmann::json optional_json(auto const& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json();
}

nlohmann::json real_json(double value)
{
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json();
}

} // namespace

Result<nlohmann::json> read_record(Statement const& row, RecordLayout const& layout)
{
    nlohmann::json record = nlohmann::json::object();
    for (int i = 0; i < static_cast<int>(layout.size()); ++i) {
        auto const& column = layout[static_cast<std::size_t>(i)];
        nlohmann::json value;
        switch (column.kind) {
        case ColumnKind::Text:
            value = TRY(row.text(i));
            break;
        case ColumnKind::OptionalText:
            value = optional_json(TRY(row.optional_text(i)));
            break;
        case ColumnKind::Integer:
            value = TRY(row.integer(i));
            break;
        case ColumnKind::OptionalInteger:
            value = optional_json(TRY(row.optional_integer(i)));
            break;
        case ColumnKind::Flag:
            value = TRY(row.flag(i));
            break;
        case ColumnKind::Real:
            value = real_json(TRY(row.real(i)));
            break;
        case ColumnKind::OptionalReal: {
            auto const real = TRY(row.optional_real(i));
            value = real ? real_json(*real) : nlohmann::json();
            break;
        }
        }
        if (column.key != nullptr)
            record[column.key] = std::move(value);
    }
    return record;
}

JsonText to_json_text(nlohmann::json const& value)
{
    return JsonText{to_compact_json(value)};
}

} // namespace orvanta

#include "commands/support/json_records.hpp"

#include "core/compact_json.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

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

struct LayoutRegistry {
    std::mutex mutex;
    std::vector<RecordLayout const*> layouts;
};

// Made on first use, which is the first layout's construction, so it outlives every layout.
LayoutRegistry& registry()
{
    static LayoutRegistry instance;
    return instance;
}

} // namespace

RecordLayout::RecordLayout(char const* name, char const* from, std::initializer_list<RecordField> fields)
    : name_(name), fields_(fields)
{
    finish(from);
}

RecordLayout::RecordLayout(char const* name, char const* from, std::span<RecordField const> leading,
                           std::initializer_list<RecordField> own)
    : name_(name), fields_(leading.begin(), leading.end())
{
    fields_.insert(fields_.end(), own.begin(), own.end());
    finish(from);
}

void RecordLayout::finish(char const* from)
{
    select_from_ = "SELECT ";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0)
            select_from_ += ", ";
        select_from_ += fields_[i].sql;
    }
    select_from_ += ' ';
    select_from_ += from;

    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.layouts.push_back(this);
}

RecordLayout::~RecordLayout()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.layouts.erase(std::remove(r.layouts.begin(), r.layouts.end(), this), r.layouts.end());
}

std::string RecordLayout::select(std::string_view clauses) const
{
    if (clauses.empty())
        return select_from_;
    std::string sql;
    sql.reserve(select_from_.size() + 1 + clauses.size());
    sql += select_from_;
    sql += ' ';
    sql += clauses;
    return sql;
}

Result<nlohmann::json> RecordLayout::read(Statement const& row) const
{
    nlohmann::json record = nlohmann::json::object();
    for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
        auto const& field = fields_[static_cast<std::size_t>(i)];
        nlohmann::json value;
        switch (field.kind) {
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
        record[field.key] = std::move(value);
    }
    return record;
}

std::vector<RecordLayout const*> all_record_layouts()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.layouts;
}

JsonText to_json_text(nlohmann::json const& value)
{
    return JsonText{to_compact_json(value)};
}

} // namespace orvanta

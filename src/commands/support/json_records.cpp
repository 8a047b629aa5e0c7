/*
 * Builds the SELECT of each record layout and turns its rows into JSON by two routes that must
 * agree. One reads a row into values and makes a tree or text from them; the other appends the
 * columns straight to the output. Both text routes follow a shape worked out beforehand, which
 * holds the sorted keys with their punctuation and the fields that are read only to be checked.
 * Layouts also enter a mutex-guarded registry when constructed and leave it when destroyed.
 */
#include "commands/support/json_records.hpp"

#include "core/compact_json.hpp"
#include "core/panic.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace orvanta {
namespace {

FieldValue optional_value(auto&& value)
{
    return value ? FieldValue(std::move(*value)) : FieldValue();
}

// JSON has no notation for infinity or NaN, so these become the null value here.
FieldValue real_value(double value)
{
    return std::isfinite(value) ? FieldValue(value) : FieldValue();
}

void append_value_of(std::int64_t value, std::string& out)
{
    append_json_number(out, value);
}

void append_value_of(bool value, std::string& out)
{
    out += value ? "true" : "false";
}

void append_value_of(double value, std::string& out)
{
    append_json_number(out, value);
}

// The overloads for plain numbers and flags have to stand above this template: the inner call has
// a built-in argument type, for which only overloads declared before the template are found.
template <class T>
void append_value_of(std::optional<T> const& value, std::string& out)
{
    if (value)
        append_value_of(*value, out);
    else
        out += "null";
}

void append_value(FieldValue const& value, std::string& out)
{
    std::visit(
        [&out](auto const& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                out += "null";
            else if constexpr (std::is_same_v<T, std::string>)
                append_json_string(out, held);
            else
                append_value_of(held, out);
        },
        value);
}

// The opening brace and the commas are part of the prefixes: {"a": then 1, ,"b": then null, and
// the final brace give {"a":1,"b":null}. With no members there is no prefix to bring the brace,
// hence the separate case.
void append_members(std::vector<JsonMember> const& members, RecordValues const& values, std::string& out)
{
    if (members.empty()) {
        out += "{}";
        return;
    }
    for (auto const& member : members) {
        out += member.prefix;
        append_value(values[member.field], out);
    }
    out += '}';
}

// Reads column `col` as `kind` and appends its JSON, or only checks it when out is null.
Result<void> append_column(Statement const& row, int col, ColumnKind kind, std::string* out)
{
    // The column is read before this is called, so a null out still reports a column of the wrong
    // kind.
    auto const write = [out](auto const& value) {
        if (out != nullptr)
            append_value_of(value, *out);
    };
    switch (kind) {
    case ColumnKind::Text:
    case ColumnKind::OptionalText: {
        auto const text = TRY(row.optional_text_view(col));
        if (!text && kind == ColumnKind::Text)
            TRY(row.text(col)); // the error a required text gives
        if (out != nullptr) {
            if (text)
                append_json_string(*out, *text);
            else
                *out += "null";
        }
        return {};
    }
    case ColumnKind::Integer:
        write(TRY(row.integer(col)));
        return {};
    case ColumnKind::OptionalInteger:
        write(TRY(row.optional_integer(col)));
        return {};
    case ColumnKind::Flag:
        write(TRY(row.flag(col)));
        return {};
    case ColumnKind::Real:
        write(TRY(row.real(col)));
        return {};
    case ColumnKind::OptionalReal:
        write(TRY(row.optional_real(col)));
        return {};
    }
    return {};
}

// Writes directly behind what out already holds and takes it back on failure, so a caller can
// append row after row to one string and simply pass over a refused one.
Result<void> append_row_shape(RecordLayout const& layout, JsonShape const& shape, Statement const& row,
                              std::string& out)
{
    auto const& fields = layout.fields();
    auto const start = out.size();
    bool readable = true;
    for (auto const& member : shape.members) {
        out += member.prefix;
        if (!append_column(row, static_cast<int>(member.field), fields[member.field].kind, &out)) {
            readable = false;
            break;
        }
    }
    // Fields that are not written are still read, so a row is refused here exactly when
    // read_values() would refuse it.
    for (std::size_t i = 0; readable && i < shape.unwritten.size(); ++i) {
        auto const field = shape.unwritten[i];
        readable = append_column(row, static_cast<int>(field), fields[field].kind, nullptr).ok();
    }
    if (!readable) {
        // Cuts off the members written before the failure, down to the length out had on entry.
        out.resize(start);
        // The error of the first field that cannot be read, in column order, as read() reports it.
        auto const values = layout.read_values(row);
        return values ? Error("Row cannot be read") : values.error();
    }
    out += shape.members.empty() ? "{}" : "}";
    return {};
}

// The result points at the layout's own key literals; nothing is copied.
std::vector<char const*> keys_of(RecordLayout const& layout, JsonShape const& shape)
{
    std::vector<char const*> keys;
    keys.reserve(shape.members.size());
    for (auto const& member : shape.members)
        keys.push_back(layout.fields()[member.field].key);
    return keys;
}

// The mutex guards the list, which constructors, destructors and all_record_layouts() share.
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

// The shared fields keep columns 0 to n-1 in each layout that begins with them; the record's own
// follow from column n.
RecordLayout::RecordLayout(char const* name, char const* from, std::span<RecordField const> leading,
                           std::initializer_list<RecordField> own)
    : name_(name), fields_(leading.begin(), leading.end())
{
    fields_.insert(fields_.end(), own.begin(), own.end());
    finish(from);
}

// Joins the expressions in field order, which is what lets field i be read from column i: fields
// key and value with "FROM settings" give "SELECT key, value FROM settings".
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
    // Needs the complete field list, and comes before the registration so that whoever finds the
    // layout in the registry finds it finished.
    shape_ = shape();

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
    return to_json(TRY(read_values(row)));
}

// Stops at the first column that cannot be read, so the error returned is that of the lowest such
// column.
Result<RecordValues> RecordLayout::read_values(Statement const& row) const
{
    RecordValues values;
    values.reserve(fields_.size());
    for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
        switch (fields_[static_cast<std::size_t>(i)].kind) {
        case ColumnKind::Text:
            values.emplace_back(TRY(row.text(i)));
            break;
        case ColumnKind::OptionalText:
            values.push_back(optional_value(TRY(row.optional_text(i))));
            break;
        case ColumnKind::Integer:
            values.emplace_back(TRY(row.integer(i)));
            break;
        case ColumnKind::OptionalInteger:
            values.push_back(optional_value(TRY(row.optional_integer(i))));
            break;
        case ColumnKind::Flag:
            values.emplace_back(TRY(row.flag(i)));
            break;
        case ColumnKind::Real:
            values.push_back(real_value(TRY(row.real(i))));
            break;
        case ColumnKind::OptionalReal: {
            auto const real = TRY(row.optional_real(i));
            values.push_back(real ? real_value(*real) : FieldValue());
            break;
        }
        }
    }
    return values;
}

// Expects one value per field, in layout order. A repeated key is assigned again, so its last
// field wins; index_of() and shape() follow the same rule.
nlohmann::json RecordLayout::to_json(RecordValues const& values) const
{
    nlohmann::json record = nlohmann::json::object();
    for (std::size_t i = 0; i < fields_.size(); ++i)
        record[fields_[i].key] = std::visit(
            [](auto const& held) {
                // A monostate has no JSON counterpart to convert to, so null is made explicitly.
                if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>)
                    return nlohmann::json();
                else
                    return nlohmann::json(held);
            },
            values[i]);
    return record;
}

void RecordLayout::append_json(RecordValues const& values, std::string& out) const
{
    append_members(shape_.members, values, out);
}

Result<void> RecordLayout::append_row(Statement const& row, std::string& out) const
{
    return append_row_shape(*this, shape_, row, out);
}

std::size_t RecordLayout::index_of(std::string_view key) const
{
    // Searches backwards to find the last field of a repeated key. The test comes before the
    // decrement, so three fields are visited as 2, 1, 0 and the unsigned index is not used after
    // wrapping.
    for (std::size_t i = fields_.size(); i-- > 0;) {
        if (fields_[i].key == key)
            return i;
    }
    panic("record layout " + std::string(name_) + " has no key " + std::string(key));
}

// Fields b, a, b give the members {"a": from field 1 and ,"b": from field 2, while field 0 goes to
// unwritten because field 2 replaces it. Omitting a would move field 1 there too and make {"b":
// the first prefix.
JsonShape RecordLayout::shape(std::span<char const* const> omitted) const
{
    JsonShape shape;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        std::string_view const key = fields_[i].key;
        bool const left_out =
            std::any_of(omitted.begin(), omitted.end(), [&](char const* other) { return key == other; });
        if (!left_out && index_of(key) == i)
            order.push_back(i);
        else
            shape.unwritten.push_back(i);
    }
    // std::map's order: std::string compares its bytes as unsigned char.
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return std::string_view(fields_[a].key) < std::string_view(fields_[b].key);
    });
    // Prefixes can be made only after the sort, since the first member in key order takes the
    // brace and the others a comma.
    for (auto const field : order) {
        std::string prefix = shape.members.empty() ? "{" : ",";
        append_json_string(prefix, fields_[field].key);
        prefix += ':';
        shape.members.push_back({std::move(prefix), field});
    }
    return shape;
}

std::vector<char const*> RecordLayout::written_keys() const
{
    return keys_of(*this, shape_);
}

// Keeps a reference to the layout and asks for its shape at once, so the layout must be
// constructed before the projection and outlive it.
RecordProjection::RecordProjection(RecordLayout const& layout, std::initializer_list<char const*> omitted)
    : layout_(layout), shape_(layout.shape(std::span<char const* const>(omitted.begin(), omitted.size())))
{
}

// Takes the full values of the layout, omitted fields included, because members refer to fields by
// their layout index.
void RecordProjection::append_json(RecordValues const& values, std::string& out) const
{
    append_members(shape_.members, values, out);
}

Result<void> RecordProjection::append_row(Statement const& row, std::string& out) const
{
    return append_row_shape(layout_, shape_, row, out);
}

std::vector<char const*> RecordProjection::written_keys() const
{
    return keys_of(layout_, shape_);
}

// The view points into the value's own string, so it must not be used after the value changes or
// goes away.
std::string_view text_or_empty(FieldValue const& value)
{
    auto const* text = std::get_if<std::string>(&value);
    return text != nullptr ? std::string_view(*text) : std::string_view();
}

// Returns a copy made under the lock; the pointers in it are good only while their layouts exist.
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

#pragma once

// What a command's JSON answer holds, as the page reads it: its keys, and for a key whose value is a
// record (alone, in a list, as null or in a map) that record's keys. Declared once beside the code that
// writes the answer, from the record layouts that write it where there are any, and named by the
// answer's row in the command table; `orvanta-invoke --records` prints it for the page's tests.

#include "commands/support/json_records.hpp"

#include <initializer_list>
#include <string>
#include <vector>

namespace orvanta {

class RecordShape;

// The key that stands for every key of a map (an object whose keys are data, such as ids).
inline constexpr char const* any_key = "*";

// One key of a record, and the record its value holds; none for a plain value or a list of them.
struct ShapeKey {
    char const* key;
    RecordShape const* record = nullptr;
};

// Where keys come from: every key a layout writes, those of a projection of it, or every key of
// another shape.
class KeySource {
public:
    KeySource(RecordLayout const& layout) : layout_(&layout) {}
    KeySource(RecordProjection const& projection) : projection_(&projection) {}
    KeySource(RecordShape const& shape) : shape_(&shape) {}

    std::vector<ShapeKey> keys() const;

private:
    RecordLayout const* layout_ = nullptr;
    RecordProjection const* projection_ = nullptr;
    RecordShape const* shape_ = nullptr;
};

// Shapes are objects at namespace scope that name layouts and other shapes of other files, so they
// read them only when asked for their keys, never while they are made.
class RecordShape {
public:
    // A plain value or a list of them: no keys.
    RecordShape() = default;
    // Keys written by hand.
    RecordShape(std::initializer_list<ShapeKey> keys) : own_(keys) {}
    // The keys of the sources, then more written beside them.
    RecordShape(std::initializer_list<KeySource> sources, std::initializer_list<ShapeKey> more = {})
        : sources_(sources), own_(more)
    {
    }

    // Every key once, each with the record it holds.
    std::vector<ShapeKey> keys() const;
    // In byte order: "key" for a plain value, "key.sub" for each path of the record it holds.
    std::vector<std::string> paths() const;

private:
    std::vector<KeySource> sources_;
    std::vector<ShapeKey> own_;
};

} // namespace orvanta

/*
 * Copies JSON values of unknown shape from a token source into ordered objects, so that they can
 * be written again in the order they were read. `read_ordered_value` calls itself for nested
 * arrays and objects, and `read_body_entries` applies it to the entries another reader has
 * captured.
 */
#include "storage/records/record_body.h"

namespace mireudam::storage {
namespace {

// Keeps the kind the source reports, so an integer is not turned into a float and written back
// differently.
json::ReadResult<void> read_number(json::Source& source, nlohmann::ordered_json& out) {
  auto number = source.read_number();
  if (!number) return fail(std::move(number).error());
  switch (number->kind) {
    case json::Number::Kind::kUnsigned:
      out = number->u;
      break;
    case json::Number::Kind::kSigned:
      out = number->i;
      break;
    case json::Number::Kind::kFloat:
      out = number->f;
      break;
  }
  return {};
}

}  // namespace

// Consumes exactly one value. When a nested value fails, `out` may already hold the part read
// before it, so use it only on success.
json::ReadResult<void> read_ordered_value(json::Source& source, nlohmann::ordered_json& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  switch (*kind) {
    case json::ValueKind::kNull:
      out = nullptr;
      return source.read_null();
    case json::ValueKind::kBool: {
      auto value = source.read_bool();
      if (!value) return fail(std::move(value).error());
      out = *value;
      return {};
    }
    case json::ValueKind::kNumber:
      return read_number(source, out);
    case json::ValueKind::kString: {
      auto value = source.read_string();
      if (!value) return fail(std::move(value).error());
      out = std::move(*value);
      return {};
    }
    case json::ValueKind::kArray: {
      if (auto open = source.begin_array(); !open) return open;
      out = nlohmann::ordered_json::array();
      for (;;) {
        auto more = source.next_element();
        if (!more) return fail(std::move(more).error());
        if (!*more) return {};
        nlohmann::ordered_json item;
        if (auto done = read_ordered_value(source, item); !done) return done;
        out.push_back(std::move(item));
      }
    }
    case json::ValueKind::kObject: {
      if (auto open = source.begin_object(); !open) return open;
      out = nlohmann::ordered_json::object();
      for (;;) {
        auto key = source.next_key();
        if (!key) return fail(std::move(key).error());
        if (!*key) return {};
        nlohmann::ordered_json value;
        if (auto done = read_ordered_value(source, value); !done) return done;
        // Assigning by key makes a repeated key keep its first place and take the last value:
        // `{"a":1,"b":2,"a":3}` becomes `{"a":3,"b":2}`.
        out[std::move(**key)] = std::move(value);
      }
    }
  }
  return {};
}

// A `body` that is not an object, such as a fresh null, is replaced by an empty one; an existing
// object is extended. The entries are cleared only after all were read.
json::ReadResult<void> read_body_entries(CapturedEntries& entries, nlohmann::ordered_json& body) {
  if (!body.is_object()) body = nlohmann::ordered_json::object();
  for (auto& [key, source] : entries) {
    nlohmann::ordered_json value;
    if (auto done = read_ordered_value(*source, value); !done) return done;
    body[key] = std::move(value);
  }
  entries.clear();
  return {};
}

}  // namespace mireudam::storage

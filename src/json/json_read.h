// Strict JSON reading into the program's own types: one streaming reader for the whole program.
// This is the header callers include; it brings in the Source, both sources and every reader.
// Thread rule: a Source is used by one thread at a time; StructReader and the Reader traits are
// immutable after construction and may be shared.
//
// A document is read either from text (file mode: record files, settings, catalogs; errors carry
// "line L column C", columns counted in bytes) or from a value already parsed (argument mode: the
// page's command arguments; errors carry no position). Both run the same typed readers, so a type
// is described once. The reading rules: keys match exactly; keys a type does not own are passed
// over but must still be well-formed; a duplicate owned key fails; required keys are checked when
// the object closes, in the type's declared order; merged ("flattened") members are read after
// that; integers and floats are kept apart; nothing of a partly read value is ever returned.
//
// The parts: json_source.h (the Source interface, errors, numbers), json_text_source.h (the
// tokenizer over text), json_value_source.h (the walk over a parsed value), json_scalar_read.h
// (text, booleans, numbers, enumerations, any value), json_struct_read.h (structures and
// containers).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <utility>

#include "json/json_scalar_read.h"
#include "json/json_source.h"
#include "json/json_struct_read.h"
#include "json/json_text_source.h"
#include "json/json_value_source.h"

namespace mireudam::json {

// Reads one whole document from text: drops a leading UTF-8 byte-order mark, allows white space
// around the value and refuses anything else ("trailing characters").
template <class T>
ReadResult<T> read_text(std::string_view text) {
  auto source = text_source(text);
  T value{};
  if (auto done = Reader<T>::read(*source, value); !done) return fail(std::move(done).error());
  if (auto done = finish_text(*source); !done) return fail(std::move(done).error());
  return value;
}

// Reads a value already parsed (argument mode; errors have no position).
template <class T>
ReadResult<T> read_value(const nlohmann::json& value) {
  auto source = value_source(value);
  T out{};
  if (auto done = Reader<T>::read(*source, out); !done) return fail(std::move(done).error());
  return out;
}

// Parses text strictly into a JSON value (later duplicate keys replace earlier ones, as a value
// keeps one entry per key).
ReadResult<nlohmann::json> parse_text(std::string_view text);
// The same, but a key given twice in any object fails instead.
ReadResult<nlohmann::json> parse_text_unique_keys(std::string_view text);

}  // namespace mireudam::json

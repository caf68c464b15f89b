// The structure engine behind StructReader: owned keys in declared order, duplicate and missing
// keys, merged members read from the keys left over, and the array form.
#include "json/json_struct_read.h"

#include <algorithm>

namespace mireudam::json {
namespace detail {

// Fills a structure, passed as an untyped pointer, from a JSON object or array by following a
// table of field specs. In the object form known keys are read as they arrive, while unknown ones
// are set aside for the merged members, which run last. In the array form the order of the table
// gives each element its field. A failure stops the read at once and leaves the fields already
// read in the structure.
std::string StructEngine::expected() const {
  if (name_.find("::") != std::string::npos) return "struct variant " + name_;
  return "struct " + name_;
}

std::string StructEngine::array_expected() const {
  const std::size_t count = array_fields();
  return "struct " + name_ + " with " + std::to_string(count) +
         (count == 1 ? " element" : " elements");
}

// How many elements the array form takes; 0 means arrays are refused. Merged members have no place
// in an array, so they rule it out. An explicit count is capped at the number of fields, which
// keeps read_elements within the table, and otherwise at least one required field is needed.
std::size_t StructEngine::array_fields() const {
  if (!merged_.empty()) return 0;
  if (array_fields_ != kArrayFromKeys) return std::min(array_fields_, fields_.size());
  const bool any_required = std::any_of(fields_.begin(), fields_.end(), [](const FieldSpec& f) {
    return f.presence == Presence::kRequired;
  });
  return any_required ? fields_.size() : 0;
}

ReadResult<void> StructEngine::read(Source& source, void* object) const {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind == ValueKind::kObject) return read_object(source, object);
  if (*kind == ValueKind::kArray && array_fields() > 0) return read_array(source, object);
  return fail(source.invalid_type(expected()));
}

ReadResult<void> StructEngine::read_object(Source& source, void* object) const {
  if (auto done = source.begin_object(); !done) return done;
  std::vector<bool> seen(fields_.size(), false);
  std::vector<std::pair<std::string, std::unique_ptr<Source>>> entries;
  for (;;) {
    auto key = source.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    std::size_t index = 0;
    while (index < fields_.size() && fields_[index].key != **key) ++index;
    if (index < fields_.size()) {
      // Tested before the value is read, so the first value is not overwritten and the error still
      // points at the key.
      if (seen[index]) return fail(source.key_error("duplicate field `" + **key + "`"));
      seen[index] = true;
      if (auto done = fields_[index].read(source, object); !done) return done;
    } else if (!merged_.empty()) {
      // The value must leave the stream now for next_key to work, but the merged members can use
      // it only once all keys are known.
      auto captured = source.capture();
      if (!captured) return fail(std::move(captured).error());
      entries.emplace_back(std::move(**key), std::move(*captured));
    } else if (auto done = source.skip(); !done) {
      return done;
    }
  }
  // Runs after the object closed, since keys may come in any order. The first missing field in
  // table order is the one reported.
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    if (!seen[k] && fields_[k].presence == Presence::kRequired) {
      return fail(source.data_error("missing field `" + fields_[k].key + "`"));
    }
  }
  for (const auto& merged : merged_) {
    auto done = merged.read(entries, merged.member(object));
    if (!done) {
      ReadError error = std::move(done).error();
      // Made only for its position. Merged members read from captured values or report no position
      // at all, so their errors are moved to the end of this object, keeping kind and message.
      ReadError here = source.data_error("");
      error.line = here.line;
      error.column = here.column;
      return fail(std::move(error));
    }
  }
  return {};
}

ReadResult<void> StructEngine::read_array(Source& source, void* object) const {
  if (auto done = source.begin_array(); !done) return done;
  return read_elements(source, object);
}

ReadResult<void> StructEngine::read_elements(Source& source, void* object) const {
  const std::size_t count = array_fields();
  for (std::size_t k = 0; k < count; ++k) {
    auto more = source.next_element();
    if (!more) return fail(std::move(more).error());
    if (!*more) {
      // `k` elements were given, so fields from `k` on are missing. With three fields, the last
      // optional, and short arrays allowed, two elements pass but one gives "invalid length 1".
      const bool rest_may_be_missing =
          short_arrays_ && std::none_of(fields_.begin() + static_cast<std::ptrdiff_t>(k),
                                        fields_.begin() + static_cast<std::ptrdiff_t>(count),
                                        [](const FieldSpec& f) {
                                          return f.presence == Presence::kRequired;
                                        });
      if (rest_may_be_missing) return {};
      return fail(source.data_error("invalid length " + std::to_string(k) + ", expected " +
                                    array_expected()));
    }
    if (auto done = fields_[k].read(source, object); !done) return done;
  }
  // Needed even when every field is filled, because it consumes the closing bracket.
  auto more = source.next_element();
  if (!more) return fail(std::move(more).error());
  if (!*more) return {};
  if (source.positioned()) {
    return fail(source.error_here(ErrorKind::kSyntax, "trailing characters"));
  }
  // A parsed value names every element given.
  std::size_t given = count;
  // Counts the extras to report the full length: two fields and four elements go from 2 to 4.
  while (*more) {
    ++given;
    if (auto done = source.skip(); !done) return done;
    more = source.next_element();
    if (!more) return fail(std::move(more).error());
  }
  return fail(source.data_error("invalid length " + std::to_string(given) +
                                ", expected fewer elements in array"));
}

// Takes its own keys out of the shared list and leaves the rest, so whoever reads the list next
// sees only unclaimed keys.
ReadResult<void> StructEngine::read_entries(
    std::vector<std::pair<std::string, std::unique_ptr<Source>>>& entries, void* object) const {
  std::vector<bool> seen(fields_.size(), false);
  for (auto it = entries.begin(); it != entries.end();) {
    std::size_t index = 0;
    while (index < fields_.size() && fields_[index].key != it->first) ++index;
    if (index == fields_.size()) {
      ++it;
      continue;
    }
    // The first occurrence is already erased, but the scan covers the whole list and so meets a
    // second one.
    if (seen[index]) return fail(it->second->data_error("duplicate field `" + it->first + "`"));
    seen[index] = true;
    if (auto done = fields_[index].read(*it->second, object); !done) return done;
    // The entry owns the source just read, so it goes only after the read; erase returns the next
    // entry, hence no increment.
    it = entries.erase(it);
  }
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    if (!seen[k] && fields_[k].presence == Presence::kRequired) {
      // No single source stands for the whole list, so the position stays 0 for read_object to
      // fill in.
      return fail(ReadError{ErrorKind::kData, "missing field `" + fields_[k].key + "`", 0, 0});
    }
  }
  for (const auto& merged : merged_) {
    if (auto done = merged.read(entries, merged.member(object)); !done) return done;
  }
  return {};
}

}  // namespace detail
}  // namespace mireudam::json

// Reading the members of an object by hand, for the tagged choices whose tag may stand anywhere
// among their keys (the struct readers cannot know the variant before the tag is seen).
// Thread rule: as the Source.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "json/json_read.h"

namespace mireudam::json {

// One member of an object read by hand (a tagged choice whose tag may stand anywhere among its
// keys): the value is read into `slot`, and refused with "duplicate field `{key}`" when the slot
// already holds one.
template <class T>
ReadResult<void> read_member_once(Source& source, std::optional<T>& slot, const std::string& key) {
  if (slot) return fail(source.key_error("duplicate field `" + key + "`"));
  T value{};
  if (auto done = Reader<T>::read(source, value); !done) return done;
  slot = std::move(value);
  return {};
}

}  // namespace mireudam::json

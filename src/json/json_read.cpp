// Whole documents: text parsed strictly into a JSON value.
#include "json/json_read.h"

#include <nlohmann/json.hpp>

namespace mireudam::json {

ReadResult<nlohmann::json> parse_text(std::string_view text) {
  auto source = text_source(text);
  nlohmann::json value;
  if (auto done = Reader<nlohmann::json>::read(*source, value); !done) {
    return fail(std::move(done).error());
  }
  // Must follow the read: the value ends at its own last character, so text such as `1 2` is
  // refused only here, and the value already read is dropped.
  if (auto done = finish_text(*source); !done) return fail(std::move(done).error());
  return value;
}

ReadResult<nlohmann::json> parse_text_unique_keys(std::string_view text) {
  auto source = text_source(text);
  nlohmann::json value;
  // Only this step differs from parse_text: `{"a":1,"a":2}` fails here, while parse_text keeps 2.
  if (auto done = read_value_unique_keys(*source, value); !done) return fail(std::move(done).error());
  if (auto done = finish_text(*source); !done) return fail(std::move(done).error());
  return value;
}

}  // namespace mireudam::json

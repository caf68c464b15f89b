// JsonText: an answer's compact JSON text, written by hand (CompactWriter, a list of records
// appended one by one) and byte for byte what to_compact_text would give for the same value.
// Passed on as it is, never parsed again. Plain value type.
#pragma once

#include <string>

namespace mireudam::json {

struct JsonText {
  std::string text;
};

}  // namespace mireudam::json

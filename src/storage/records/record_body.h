// The part of a record file that the store keeps as it was read: for the record types whose own
// readers are not part of the store (drafts, conversations, materials) every key after the
// metadata is held as an ordered JSON object in file order, so a file written by the store comes
// back byte for byte and nothing the store does not know is lost. Pure functions.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "json/json_read.h"

namespace mireudam::storage {

using CapturedEntries = std::vector<std::pair<std::string, std::unique_ptr<json::Source>>>;

// Reads the next value of `source` as an ordered value: object keys keep the order of the text
// (a key given twice keeps its first place and its last value), numbers stay integers or floats.
json::ReadResult<void> read_ordered_value(json::Source& source, nlohmann::ordered_json& out);

// Appends the entries left over by a record reader to `body`, in the order they were met.
json::ReadResult<void> read_body_entries(CapturedEntries& entries, nlohmann::ordered_json& body);

}  // namespace mireudam::storage

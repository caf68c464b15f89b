// material_preview: a material's text as an AI would receive it for a chat target, so the
// teacher sees what leaves the program before anything is sent. Each look-up takes the store's
// read lock on its own; nothing is written. Any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "storage/chat_target.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::domain {

struct MaterialPreview {
  std::string raw;       // the stored text
  std::string scrubbed;  // the text masked for the target
  std::uint32_t hidden = 0;  // the occurrences replaced, summed over every replacement
};

// The text first, then the material. A material marked as holding no personal information
// answers its text unchanged without looking at the target. Otherwise a student target masks as a
// request about that student does, a room target with its class's table, a general target with
// the table of all students. Fails with the text's and the material's sentences, "학생을 찾을
// 수 없습니다. 이미 삭제되었을 수 있습니다.", the class sentence, or the masking error's text.
Result<MaterialPreview> material_preview_worker(const storage::RecordStore& store,
                                                std::string_view id,
                                                const storage::ChatTarget& target);

// {raw, scrubbed, hidden} in that order.
nlohmann::ordered_json material_preview_json(const MaterialPreview& preview);

}  // namespace mireudam::domain

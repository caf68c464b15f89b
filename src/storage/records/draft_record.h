// Draft: the text of one record section of one student (and, for a section written per class,
// one class), stored as `data/drafts/<id>.json`. File form: the record metadata, `studentId`,
// `sectionKey`, `classId` (when set; an empty text stays), then the draft's body (`current`,
// `versions`, `status`, `ignoredLintIds`, ...) in the order the file had it. The store reads the
// three key members, which its drafts-by-key index uses, and keeps the body as it was read, so a
// draft file survives load and save unchanged. Plain value type; pure functions.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "storage/record_meta.h"
#include "util/json_read.h"

namespace mireudam::storage {

struct Draft {
  RecordMeta meta;
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;  // absent is not the empty text
  nlohmann::ordered_json body = nlohmann::ordered_json::object();

  bool operator==(const Draft&) const = default;
};

const json::StructReader<Draft>& describe(std::type_identity<Draft>);

json::ReadResult<Draft> read_draft_record(std::string_view text);
nlohmann::ordered_json draft_json(const Draft& record);

}  // namespace mireudam::storage

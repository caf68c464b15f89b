// Student: one student in one school year, stored as `data/students/<id>.json`. File form: the
// record metadata, then `key`, `name`, `schoolYear`, `grade`, `ban`, `no` (always), `formerNames`
// (only when not empty), `keywords` (only when not empty; each an object with `text`, then
// `noteId` and `sectionKey` when set), `previousStudentId` (when set) and `interview` (when set:
// `sessionId`, then `traits`, always written). On reading a keyword may also be a bare string,
// and a blank `noteId` or `sectionKey` reads as absent. Keys a student does not own are dropped.
// Plain value type; the reader and writer are pure.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/record_meta.h"
#include "json/json_read.h"

namespace mireudam::storage {

struct StudentKeyword {
  std::string text;
  std::optional<std::string> note_id;
  std::optional<std::string> section_key;  // none: the keyword counts for "behavior"

  bool operator==(const StudentKeyword&) const = default;
};

struct StudentInterview {
  std::string session_id;
  std::vector<std::string> traits;

  bool operator==(const StudentInterview&) const = default;
};

struct Student {
  RecordMeta meta;
  std::string key;  // "2026-1-3-15"; stored as written, never recomputed on reading
  std::string name;
  std::uint32_t school_year = 0;
  std::uint32_t grade = 0;
  std::uint32_t ban = 0;
  std::uint32_t no = 0;
  std::vector<std::string> former_names;  // oldest first
  std::vector<StudentKeyword> keywords;
  std::optional<std::string> previous_student_id;
  std::optional<StudentInterview> interview;

  bool operator==(const Student&) const = default;
};

const json::StructReader<Student>& describe(std::type_identity<Student>);
const json::StructReader<StudentInterview>& describe(std::type_identity<StudentInterview>);

// Reads one keyword entry in either of its forms; an entry that fits neither fails with "data
// did not match any variant of untagged enum KeywordRepr".
json::ReadResult<void> read_keyword(json::Source& source, StudentKeyword& out);

// Reads one student file (its byte-order mark already dropped).
json::ReadResult<Student> read_student_record(std::string_view text);

// The `keywords` and `interview` of a command argument: null reads as none, otherwise the forms
// of the file (a keyword entry as a string or an object).
json::ReadResult<std::optional<std::vector<StudentKeyword>>> read_keyword_list(
    const nlohmann::json& value);
json::ReadResult<std::optional<StudentInterview>> read_student_interview(
    const nlohmann::json& value);

// The student as an ordered object in its key order (file and command forms).
nlohmann::ordered_json student_json(const Student& record);
// The value form: the same keys and omissions in a key-sorted value (archive import equality).
nlohmann::json student_to_value(const Student& record);
// Appends json::to_compact_text(student_json(record)), written straight from the record (the
// student list's answer).
void append_student_text(std::string& out, const Student& record);

}  // namespace mireudam::storage

namespace mireudam::json {

// A keyword entry wherever one is read (lists of keywords in files and in arguments).
template <>
struct Reader<storage::StudentKeyword> {
  static ReadResult<void> read(Source& source, storage::StudentKeyword& out) {
    return storage::read_keyword(source, out);
  }
  static std::string expected() { return "untagged enum KeywordRepr"; }
};

}  // namespace mireudam::json

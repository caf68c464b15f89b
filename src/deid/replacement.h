// Replacement rows: what one masking call replaced, from which the AI's answer is restored.
//
// JSON forms (every file and answer that carries them):
//   Replacement  {"kind": "student_name", "original": "김철수", "placeholder": "학생A", "count": 2}
//                keys written in this order; kind is one of student_name, given_name, school,
//                teacher, phone, rrn, email, student_no, extra; count a non-negative integer
//                within 32 bits. In a Mapping a given_name row may also carry "contexts" (a list
//                of texts, written only when not empty, never required).
//   Mapping      {"entries": [Replacement, ...]}
// Reading accepts the keys in any order and passes over other keys; every key is required, a key
// given twice fails, and one bad row fails the whole Mapping. Value types; pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_read.h"

namespace mireudam::deid {

enum class ReplacementKind {
  kStudentName,
  kGivenName,
  kSchool,
  kTeacher,
  kPhone,
  kRrn,
  kEmail,
  kStudentNo,
  kExtra,
};

struct Replacement {
  ReplacementKind kind = ReplacementKind::kStudentName;
  std::string original;     // what was masked
  std::string placeholder;  // what the AI sees in its place
  std::uint32_t count = 0;  // replacements over all texts of the call; 0 when registered only
  // A given_name row whose label also stands for the person's full name: the masked text that
  // followed each of its replacements (see given_name_echo.h), so that an answer keeping it gets
  // back the given name as written. Empty for every other row.
  std::vector<std::string> contexts = {};

  bool operator==(const Replacement&) const = default;
};

struct Mapping {
  std::vector<Replacement> entries;

  bool operator==(const Mapping&) const = default;
};

std::string_view replacement_kind_text(ReplacementKind kind);
// The kind named by `text`; none for a text outside the nine.
std::optional<ReplacementKind> read_replacement_kind(std::string_view text);

const json::StructReader<Replacement>& describe(std::type_identity<Replacement>);
const json::StructReader<Mapping>& describe(std::type_identity<Mapping>);

// A list of Replacement objects (argument mode).
json::ReadResult<std::vector<Replacement>> read_replacements(const nlohmann::json& value);
// A Mapping document from text (file mode, with positions).
json::ReadResult<Mapping> parse_deid_mapping(std::string_view text);

// The four keys of a row (what the page is shown).
nlohmann::ordered_json replacement_json(const Replacement& row);
// The row as a Mapping keeps it on disk: the four keys, then "contexts" when there are any.
nlohmann::ordered_json mapping_entry_json(const Replacement& row);
nlohmann::ordered_json mapping_json(const Mapping& mapping);

}  // namespace mireudam::deid

namespace mireudam::json {
template <>
struct EnumNames<deid::ReplacementKind> {
  using K = deid::ReplacementKind;
  static constexpr std::array<std::pair<K, std::string_view>, 9> kNames{{
      {K::kStudentName, "student_name"},
      {K::kGivenName, "given_name"},
      {K::kSchool, "school"},
      {K::kTeacher, "teacher"},
      {K::kPhone, "phone"},
      {K::kRrn, "rrn"},
      {K::kEmail, "email"},
      {K::kStudentNo, "student_no"},
      {K::kExtra, "extra"},
  }};
};
}  // namespace mireudam::json

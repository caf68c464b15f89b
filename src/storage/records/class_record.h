// Class: one of the teacher's classes (homeroom, subject or club), stored as
// `data/classes/<id>.json`. File form: the record metadata, then `name`, `kind`, `schoolYear`,
// `grade`, `ban` (only when set), `subject` (only when set), `memberIds` (always, [] when empty),
// `activityNames` (only when not empty) and `levels` (only when not empty: student id -> level
// name, keys in ascending byte order). No other key is written; keys a class does not own are
// passed over on reading and dropped. Plain value type; the reader and writer are pure.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/record_meta.h"
#include "json/json_read.h"

namespace mireudam::storage {

enum class ClassKind { kHomeroom, kSubject, kClub };
enum class ClassLevel { kBasic, kGrowth, kStrength, kOutstanding };

struct Class {
  RecordMeta meta;
  std::string name;
  ClassKind kind = ClassKind::kHomeroom;
  std::uint32_t school_year = 0;
  std::uint32_t grade = 0;
  std::optional<std::uint32_t> ban;
  std::optional<std::string> subject;
  std::vector<std::string> member_ids;  // the teacher's order; may name unknown students
  std::vector<std::string> activity_names;
  std::map<std::string, ClassLevel> levels;  // keyed by student id

  bool operator==(const Class&) const = default;
};

const json::StructReader<Class>& describe(std::type_identity<Class>);

// Reads one class file (its byte-order mark already dropped). The error names what failed and
// where ("missing field `memberIds` at line 9 column 1").
json::ReadResult<Class> read_class_record(std::string_view text);

// The class as an ordered object in its key order: dumped pretty it is the file, dumped compact
// the command result.
nlohmann::ordered_json class_json(const Class& record);
// Appends the class's compact form, byte for byte what class_json gives dumped compact, written
// straight from the record (the class list's answer).
void append_class_text(std::string& out, const Class& record);
// The value form: the same keys and omissions in a key-sorted value. Two classes are the same
// class for the archive import when their values are equal.
nlohmann::json class_to_value(const Class& record);

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct EnumNames<storage::ClassKind> {
  static constexpr std::array<std::pair<storage::ClassKind, std::string_view>, 3> kNames{
      {{storage::ClassKind::kHomeroom, "homeroom"},
       {storage::ClassKind::kSubject, "subject"},
       {storage::ClassKind::kClub, "club"}}};
};

template <>
struct EnumNames<storage::ClassLevel> {
  static constexpr std::array<std::pair<storage::ClassLevel, std::string_view>, 4> kNames{
      {{storage::ClassLevel::kBasic, "basic"},
       {storage::ClassLevel::kGrowth, "growth"},
       {storage::ClassLevel::kStrength, "strength"},
       {storage::ClassLevel::kOutstanding, "outstanding"}}};
};

}  // namespace mireudam::json

// The scan fields a material record carries: the confirmed page batch (`batch`) and the state of
// a scan reading (`scanState`), with their readers and their one writer. Keys in written order:
//   ScanBatch      pages (always), formId (when set), confirmedAt (always)
//   ScanBatchPage  n, studentId (when set), excluded (only when true), painted, stamped and
//                  marks (only when not empty)
//   ScanState      assign, step, startedAt, pending, students, choices, marks (always, also empty)
//   ScanChoice     index, studentId (when set), exclude
//   ScanPageMarks  page, marks (always)
//   ScanAssign     kind first: "one" + studentId; "order" + per, absent; "class-wide"; "unknown"
//   RelBox         x, y, w, h: 32-bit floats relative to the page, written as the shortest
//                  decimal that reads back as the same float; a value that is not finite is
//                  written as null, and null is refused on reading.
// Reading: keys in any order, unknown keys ignored, a repeated key refused, `null` only for keys
// that may be absent. Plain value types; pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_read.h"

namespace mireudam::storage {

enum class ScanStep { kRunning, kWaiting };

struct RelBox {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const RelBox&) const = default;
};

struct ScanBatchPage {
  std::uint32_t n = 0;
  std::optional<std::string> student_id;
  std::optional<bool> excluded;  // absent reads as false; written only when true
  std::uint32_t painted = 0;
  std::vector<std::string> stamped;
  std::vector<RelBox> marks;
  bool operator==(const ScanBatchPage&) const = default;
};

struct ScanBatch {
  std::vector<ScanBatchPage> pages;
  std::optional<std::string> form_id;
  std::string confirmed_at;
  bool operator==(const ScanBatch&) const = default;
};

enum class ScanAssignKind { kOne, kOrder, kClassWide, kUnknown };

struct ScanAssign {
  ScanAssignKind kind = ScanAssignKind::kUnknown;
  std::string student_id;           // kOne
  std::uint32_t per = 0;            // kOrder
  std::vector<std::string> absent;  // kOrder
  bool operator==(const ScanAssign&) const = default;
};

struct ScanChoice {
  std::uint32_t index = 0;
  std::optional<std::string> student_id;
  bool exclude = false;
  bool operator==(const ScanChoice&) const = default;
};

struct ScanPageMarks {
  std::uint32_t page = 0;
  std::vector<RelBox> marks;
  bool operator==(const ScanPageMarks&) const = default;
};

struct ScanState {
  ScanAssign assign;
  ScanStep step = ScanStep::kRunning;
  std::string started_at;
  std::uint32_t pending = 0;
  std::uint32_t students = 0;
  std::vector<ScanChoice> choices;
  std::vector<ScanPageMarks> marks;
  bool operator==(const ScanState&) const = default;
};

const json::StructReader<RelBox>& describe(std::type_identity<RelBox>);
const json::StructReader<ScanBatchPage>& describe(std::type_identity<ScanBatchPage>);
const json::StructReader<ScanBatch>& describe(std::type_identity<ScanBatch>);
const json::StructReader<ScanChoice>& describe(std::type_identity<ScanChoice>);
const json::StructReader<ScanPageMarks>& describe(std::type_identity<ScanPageMarks>);
const json::StructReader<ScanState>& describe(std::type_identity<ScanState>);

nlohmann::ordered_json rel_box_json(const RelBox& box);
nlohmann::ordered_json scan_batch_json(const ScanBatch& batch);
nlohmann::ordered_json scan_state_json(const ScanState& state);

// The shortest decimal text that reads back as the same 32-bit float ("0.1" for 0.1f,
// "0.12345679" for 0.123456789f); none for a value that is not finite.
std::optional<std::string> shortest_float_text(float value);
// The same float as a JSON number that the writers print as that text ("1.0" for a whole value),
// or null when it is not finite.
nlohmann::ordered_json float_json(float value);

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct EnumNames<storage::ScanStep> {
  static constexpr std::array<std::pair<storage::ScanStep, std::string_view>, 2> kNames{
      {{storage::ScanStep::kRunning, "running"}, {storage::ScanStep::kWaiting, "waiting"}}};
};

template <>
struct Reader<storage::ScanAssign> {
  static ReadResult<void> read(Source& source, storage::ScanAssign& out);
  static std::string expected() { return "internally tagged enum ScanAssign"; }
};

}  // namespace mireudam::json

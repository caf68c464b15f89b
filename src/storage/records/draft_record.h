// Draft: the text of one record section of one student (and, for a section written per class,
// one class), stored as `data/drafts/<id>.json`. File form: the record metadata, then
// `studentId`, `sectionKey`, `classId` (only when set; an empty text stays and is written),
// `current`, `versions` (always, [] when empty, oldest first), `status`, `ignoredLintIds` (only
// when set; an empty list stays and is written). Each version: `id`, `at`, `text`, `source`, then
// `aiRequestId`, `sentences`, `skeleton`, `thread`, `short`, `ask`, `mode`, `target`, each only
// when set (a set value is written as it is: "", [] and a `target` of 0 included). A sentence:
// `text`, `evidence`, then `noteIds` when set; an ask: `text`, `options`. Statuses and sources
// are written by their lower-case names.
//
// Reading: members in any order, null reads as "not set" for every optional member (never for
// `versions`), unknown members are passed over and dropped on the next write, a member given
// twice or a missing required member makes the whole draft unreadable, names are case-sensitive
// and `target` must be a plain integer of 0 to 4294967295 (no fraction, no exponent). Nothing is
// validated beyond the types. Plain value types; the functions are pure and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/record_meta.h"
#include "json/json_read.h"

namespace mireudam::storage {

// Where a draft's text stands: blank; being worked on; declared finished by a save; passed the
// finalize gate (only the gate sets it).
enum class DraftStatus { kEmpty, kWriting, kDone, kFinal };
// Who wrote a version's text.
enum class DraftVersionSource { kManual, kAi, kImport };

struct DraftSentence {
  std::string text;
  std::vector<std::string> evidence;  // evidence labels the sentence rests on ("E3")
  std::optional<std::vector<std::string>> note_ids;

  bool operator==(const DraftSentence&) const = default;
};

// A follow-up question of a chat drafting turn, with the answers offered.
struct DraftAsk {
  std::string text;
  std::vector<std::string> options;

  bool operator==(const DraftAsk&) const = default;
};

struct DraftVersion {
  std::string id;  // a ULID, unique within the draft
  std::string at;  // when the version was made, RFC 3339 UTC with milliseconds
  std::string text;
  DraftVersionSource source = DraftVersionSource::kManual;
  std::optional<std::string> ai_request_id;
  std::optional<std::vector<DraftSentence>> sentences;
  std::optional<std::string> skeleton;  // id of the drafting skeleton followed
  std::optional<std::string> thread;
  std::optional<std::string> short_reason;  // member `short`
  std::optional<std::vector<DraftAsk>> ask;
  std::optional<std::string> mode;
  std::optional<std::uint32_t> target;  // NEIS bytes aimed at

  bool operator==(const DraftVersion&) const = default;
};

struct Draft {
  RecordMeta meta;
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;  // absent is not the empty text
  std::string current;                  // the working text; not a copy of any version
  std::vector<DraftVersion> versions;   // oldest first
  DraftStatus status = DraftStatus::kEmpty;
  std::optional<std::vector<std::string>> ignored_lint_ids;

  bool operator==(const Draft&) const = default;
};

// The key of one draft: two keys are equal only when the three parts are equal byte for byte,
// and an absent class differs from every text, the empty one included. Also the argument `key`
// of draft_get and draft_finalize (`studentId`, `sectionKey`, `classId`; null or absent class:
// none).
struct DraftKey {
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;

  bool operator==(const DraftKey&) const = default;
};

DraftKey draft_key(const Draft& draft);

const json::StructReader<DraftSentence>& describe(std::type_identity<DraftSentence>);
const json::StructReader<DraftAsk>& describe(std::type_identity<DraftAsk>);
const json::StructReader<DraftVersion>& describe(std::type_identity<DraftVersion>);
const json::StructReader<Draft>& describe(std::type_identity<Draft>);
const json::StructReader<DraftKey>& describe(std::type_identity<DraftKey>);

// Reads a draft from the JSON text of one object (a draft file, its byte-order mark already
// dropped; an archive entry). The error names the member or value and its position.
json::ReadResult<Draft> read_draft_fields(std::string_view text);
// The store's name for the same reader.
inline json::ReadResult<Draft> read_draft_record(std::string_view text) {
  return read_draft_fields(text);
}
// Reads a list of sentences from a value already parsed (an array of sentence objects).
json::ReadResult<std::vector<DraftSentence>> read_draft_sentences(const nlohmann::json& value);
// The status or source of exactly this name, or none.
std::optional<DraftStatus> draft_status_from_name(std::string_view name);
std::optional<DraftVersionSource> draft_source_from_name(std::string_view name);

// The draft as an ordered object in its key order: dumped pretty it is the file, dumped compact
// the command result.
nlohmann::ordered_json draft_json(const Draft& record);
// The value form: the same members and omissions in a key-sorted value (archive import equality).
nlohmann::json draft_to_value(const Draft& record);
// The parts other writers reuse: a sentence list and an ask list as arrays of objects, and the
// member `status` added to an object being written.
nlohmann::ordered_json write_draft_sentences(const std::vector<DraftSentence>& sentences);
nlohmann::ordered_json write_draft_asks(const std::vector<DraftAsk>& asks);
void write_draft_status(nlohmann::ordered_json& out, DraftStatus status);

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct EnumNames<storage::DraftStatus> {
  static constexpr std::array<std::pair<storage::DraftStatus, std::string_view>, 4> kNames{
      {{storage::DraftStatus::kEmpty, "empty"},
       {storage::DraftStatus::kWriting, "writing"},
       {storage::DraftStatus::kDone, "done"},
       {storage::DraftStatus::kFinal, "final"}}};
};

template <>
struct EnumNames<storage::DraftVersionSource> {
  static constexpr std::array<std::pair<storage::DraftVersionSource, std::string_view>, 3> kNames{
      {{storage::DraftVersionSource::kManual, "manual"},
       {storage::DraftVersionSource::kAi, "ai"},
       {storage::DraftVersionSource::kImport, "import"}}};
};

}  // namespace mireudam::json

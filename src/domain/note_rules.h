// The note rules: the arguments of the note commands, the date check and the note a save stores,
// rebuilt from its input alone (members cleaned, defaults stored as absent, section keys derived
// from the area word). The note workers (note_workers.h) lock the store around them.
// Thread rule: pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/note_record.h"
#include "json/json_read.h"

namespace mireudam::domain {

// Argument `query` of note_list; a member null or absent is not given.
struct NoteQuery {
  std::optional<std::string> student_id;  // wins over class_id
  std::optional<std::string> class_id;
};

// What a caller sends to create or replace a note (argument `input` of note_save). The further
// members are read as a note file's are; metadata members are ignored.
struct NoteInput {
  std::optional<std::string> id;  // none: a new note; "" names no note
  std::string student_id;
  std::optional<std::string> class_id;
  std::string date;
  std::string domain;
  std::string activity;
  std::string evidence;
  std::vector<std::string> tags;
  std::optional<std::uint64_t> expected_rev;
  storage::NoteFields fields;
};

const json::StructReader<NoteQuery>& describe(std::type_identity<NoteQuery>);
const json::StructReader<NoteInput>& describe(std::type_identity<NoteInput>);

// "날짜는 YYYY-MM-DD 형식이어야 합니다."
extern const std::string_view kNoteDateInvalid;

// Whether `text` is a real Gregorian date written "YYYY-MM-DD": four digits, two, two, nothing
// around them (2024-02-29 is, 2024-02-30 and 2024-2-9 are not).
bool is_note_date(std::string_view text);

// The note a save stores, from the input alone: a member the input leaves out is absent, texts
// are trimmed, lists cleaned, defaults ("none", "observed", false) kept out, and the section keys
// are the given ones cleaned or else those of the area word. Its metadata is left for the save
// to fill, apart from the id.
storage::Note note_from_input(NoteInput input);

}  // namespace mireudam::domain

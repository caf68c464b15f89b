// Finding one student in texts: the word-boundary rule for a given name written alone ("민수가
// 발표했다"), the given name that is unique within a roster, and the lines of material texts that
// concern the student, with the page heads ("[3쪽 · 김민수]") that transcribed materials carry. A
// full name is found anywhere; a given name only where it stands as a word. Pure functions; any
// thread (the page-head pattern is compiled once and shared).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/material_record.h"
#include "storage/records/student_record.h"

namespace mireudam::chat::context {

// One material with its text (as stored, or a search text made from it).
struct MaterialWithText {
  storage::Material material;
  std::string text;

  bool operator==(const MaterialWithText&) const = default;
};

// The lines of one material that concern the student: each trimmed, in text order, never empty.
struct MaterialLines {
  std::string material_id;
  std::string name;  // the material's name
  std::vector<std::string> lines;

  bool operator==(const MaterialLines&) const = default;
};

// A page head line: "[", digits, "쪽", optionally " · " and a caption, "]".
struct PageHead {
  std::string_view page;
  std::optional<std::string_view> caption;
};

// The head that the whole (already trimmed) line is, or none.
std::optional<PageHead> read_page_head(std::string_view line);

// Whether the occurrence text[start, start + length) stands as a word: no Hangul syllable right
// before it, and after it the end, white space, ")", ",", "." or one of the particles 이, 가, 은,
// 는, 을, 를, 의, 에게, 한테, 랑, 와, 과, 도, 만 (only the start of the rest is looked at, so
// "민수랑은" counts and "민수야" does not).
bool korean_word_boundary(std::string_view text, std::size_t start, std::size_t length);

// The student's given-name key, or none when the student has none or another roster member (by
// id) has the same key, so the given name alone cannot tell the two apart.
std::optional<std::string> unique_given_name(const storage::Student& student,
                                             const std::vector<storage::Student>& roster);

// Whether the text names the student: the full name anywhere (when not empty), or the given name
// (when given and not empty) at a word boundary.
bool mentions_student(std::string_view text, std::string_view full_name,
                      const std::optional<std::string>& given_name);

// For each material with a non-empty text, in order: its lines (split at line feeds, trimmed)
// that name the student or follow a page head whose caption names the student, up to the next
// head; heads and empty lines are never taken. Materials without such a line give nothing.
std::vector<MaterialLines> student_lines_in_materials(
    const std::vector<MaterialWithText>& materials, std::string_view full_name,
    const std::optional<std::string>& given_name);

}  // namespace mireudam::chat::context

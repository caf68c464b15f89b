/*
 * Matches the words of a page to roster students and turns the matches into alias stamps. Matching
 * goes from strict to loose: full name, unique beginning, then fuzzy distance, and a step that
 * finds two students picks neither. class_table_column uses these matches to choose a name column,
 * and apply_class_table stores its words as the entry's rows. match_table_rows then gives one
 * optional student id per row, and stamp_names needs that list in the same order as the rows. The
 * entry is the only state changed; the masking table is only read.
 */
#include "scan/session/page_names.h"

#include <algorithm>
#include <set>
#include <utility>

#include "deid/class_masking.h"
#include "deid/picture_masking.h"
#include "scan/fields/hangul_key.h"
#include "scan/fields/name_match.h"
#include "text/utf8.h"

namespace mireudam::scan {
namespace {

// Counts code points, not bytes: "김민수" is 3, though it takes 9 bytes in UTF-8.
std::size_t characters(std::string_view text) { return text::to_code_points(text).size(); }

std::string spaceless(std::string_view name) {
  std::string out(name);
  std::erase(out, ' ');
  return out;
}

// The student of the table's class that the whole text names: by one of its full name forms
// (`by_full_name`) or by its given name only.
struct ClassStudentMatch {
  // Points into the table's student list, so it is valid only while the table lives unchanged.
  const deid::StudentTerm* student = nullptr;
  bool by_full_name = false;
};

std::optional<ClassStudentMatch> class_student_named(const deid::ClassMaskTerms& table,
                                                     std::string_view text) {
  const auto match = deid::student_named_by_text(table, text);
  if (!match || match->student == nullptr) return std::nullopt;
  for (const deid::StudentTerm& student : table.students) {
    // Compared by address, so a matched term that is not an element of table.students gives no
    // student.
    if (&student == match->student) return ClassStudentMatch{&student, match->by_full_name};
  }
  return std::nullopt;
}

// Steps 1 and 2: the full name, then the one name the text begins.
std::optional<std::string> strict_name(const deid::ClassMaskTerms& table, std::string_view text) {
  // A hit by given name alone does not count here; the text goes on to the beginning test.
  if (const auto match = class_student_named(table, text); match && match->by_full_name) {
    return match->student->id;
  }
  const deid::StudentTerm* found = nullptr;
  for (const deid::StudentTerm& student : table.students) {
    // "김민" finds 김민수, but gives none if 김민지 is on the roster too. An empty text would begin every
    // name, so callers first require two characters. Only the roster name loses its spaces, not
    // the text.
    if (!spaceless(student.name).starts_with(text)) continue;
    if (found != nullptr) return std::nullopt;
    found = &student;
  }
  if (found == nullptr) return std::nullopt;
  return found->id;
}

bool inside_closed(const ocr::Box& box, float x, float y) {
  return box.x <= x && x <= box.x + box.w && box.y <= y && y <= box.y + box.h;
}

}  // namespace

std::optional<std::string> roster_name_of_word(const deid::ClassMaskTerms& table,
                                               std::string_view text) {
  const std::size_t count = characters(text);
  if (count < 2) return std::nullopt;
  if (auto strict = strict_name(table, text)) return strict;
  // A text that begins several names also arrives here, and the fuzzy step may still settle on one
  // student.
  const std::u32string jamo = hangul_jamo(text);
  const deid::StudentTerm* found = nullptr;
  for (const deid::StudentTerm& student : table.students) {
    if (!match_word_fuzzy(student, count, jamo)) continue;
    if (found != nullptr) return std::nullopt;
    found = &student;
  }
  if (found == nullptr) return std::nullopt;
  return found->id;
}

std::optional<std::string> strict_roster_name_of_word(const deid::ClassMaskTerms& table,
                                                      std::string_view text) {
  if (characters(text) < 2) return std::nullopt;
  return strict_name(table, text);
}

std::size_t count_named_students(const std::vector<NameCell>& words,
                                 const deid::ClassMaskTerms& table, RosterNameOf name_of) {
  // The set makes two words for the same student count once, unlike count_named_words.
  std::set<std::string> ids;
  for (const NameCell& word : words) {
    if (auto id = name_of(table, word.text)) ids.insert(std::move(*id));
  }
  return ids.size();
}

std::size_t count_long_words(const std::vector<NameCell>& words) {
  return static_cast<std::size_t>(std::count_if(
      words.begin(), words.end(), [](const NameCell& word) { return characters(word.text) >= 2; }));
}

std::size_t count_named_words(const std::vector<NameCell>& words,
                              const deid::ClassMaskTerms& table) {
  return static_cast<std::size_t>(
      std::count_if(words.begin(), words.end(), [&](const NameCell& word) {
        return roster_name_of_word(table, word.text).has_value();
      }));
}

std::vector<std::optional<std::string>> roster_names_of_words(const std::vector<NameCell>& words,
                                                              const deid::ClassMaskTerms& table) {
  std::vector<std::optional<std::string>> out;
  out.reserve(words.size());
  for (const NameCell& word : words) out.push_back(roster_name_of_word(table, word.text));
  return out;
}

std::vector<NameCell> keep_name_like_words(const std::vector<NameCell>& words,
                                           const deid::ClassMaskTerms& table) {
  std::vector<NameCell> out;
  for (const NameCell& word : words) {
    const std::size_t count = characters(word.text);
    // Longer words stay only when they name a student, and empty words drop out.
    if ((count >= 1 && count <= 4) || roster_name_of_word(table, word.text)) out.push_back(word);
  }
  return out;
}

void apply_class_table(ScanPageEntry& entry, const std::vector<NameCell>& words) {
  class_table_name_field(entry.reading, words);
  entry.table_rows = words;
}

std::map<std::string, std::string> student_alias_labels(const deid::ClassMaskTerms& table) {
  const std::vector<std::string> aliases = deid::number_aliases(table);
  std::map<std::string, std::string> labels;
  // Labels pair with students by position, so both lists must keep the table's order.
  for (std::size_t i = 0; i < table.students.size() && i < aliases.size(); ++i) {
    labels.emplace(table.students[i].id, aliases[i]);
  }
  return labels;
}

std::optional<NameStamp> stamp_for_student(const std::map<std::string, std::string>& labels,
                                           const std::string& student_id, const ocr::Box& box) {
  const auto found = labels.find(student_id);
  if (found == labels.end()) return std::nullopt;
  return NameStamp{student_id, found->second, box};
}

// `width` and `height` are those of the picture before turning. For a 100 × 200 picture and one
// turn, the box {10, 20, 30, 8} moves to {172, 10, 8, 30}.
ocr::Box upright_name_box(const ocr::Box& box, std::uint8_t turns, std::uint32_t width,
                          std::uint32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  ocr::Box moved = box;
  switch (turns % 4) {
    case 1:
      moved = {h - (box.y + box.h), box.x, box.h, box.w};
      break;
    case 2:
      moved = {w - (box.x + box.w), h - (box.y + box.h), box.w, box.h};
      break;
    case 3:
      moved = {box.y, w - (box.x + box.w), box.h, box.w};
      break;
    default:
      break;
  }
  // The margin follows the height after turning: a moved height of 30 gives 6 on each side, and
  // heights below 10 get the minimum of 2.
  const float pad = std::max(0.2F * moved.h, 2.0F);
  return {moved.x - pad, moved.y - pad, moved.w + 2 * pad, moved.h + 2 * pad};
}

std::optional<std::vector<NameCell>> class_table_column(
    const std::vector<std::vector<NameCell>>& columns, const deid::ClassMaskTerms& table) {
  std::optional<std::vector<NameCell>> chosen;
  std::size_t chosen_students = 0;
  for (const std::vector<NameCell>& column : columns) {
    std::vector<NameCell> kept = keep_name_like_words(column, table);
    const std::size_t students = count_named_students(kept, table, roster_name_of_word);
    const std::size_t long_words = count_long_words(kept);
    const std::size_t named = count_named_words(kept, table);
    const std::size_t strict = count_named_students(kept, table, strict_roster_name_of_word);
    // At least half of the long words must name a student: of 5, 2 fail (4 < 5) and 3 pass. Two
    // different students must also match without the fuzzy step, so loose matches alone cannot
    // make a class table.
    if (2 * named < long_words || strict < 2) continue;
    // Only a strictly higher count replaces the choice, which keeps the earlier column on a tie.
    if (chosen && students <= chosen_students) continue;
    chosen = std::move(kept);
    chosen_students = students;
  }
  return chosen;
}

std::vector<std::optional<std::string>> match_table_rows(ScanPageEntry& entry,
                                                         const deid::ClassMaskTerms& table) {
  std::vector<std::optional<std::string>> ids = roster_names_of_words(entry.table_rows, table);
  // Students already matched on this page are handed to the second pass, which judges each
  // leftover word with them in view.
  std::set<std::string> found;
  for (const auto& id : ids) {
    if (id) found.insert(*id);
  }
  for (std::size_t i = 0; i < entry.table_rows.size(); ++i) {
    const std::string& text = entry.table_rows[i].text;
    const std::size_t count = characters(text);
    if (ids[i] || count < 2) continue;
    const std::u32string jamo = hangul_jamo(text);
    const deid::StudentTerm* match = nullptr;
    bool several = false;
    for (const deid::StudentTerm& student : table.students) {
      if (!match_page_word_fuzzy(student, count, found, jamo, text)) continue;
      // True only from the second matching student on; the row then stays without a student.
      several = match != nullptr;
      if (several) break;
      match = &student;
    }
    if (match == nullptr || several) continue;
    ids[i] = match->id;
    // Added at once, so a row matched here influences the rows below it; the row order matters.
    found.insert(match->id);
  }
  for (std::size_t i = 0; i < entry.table_rows.size(); ++i) {
    // Adds to the count instead of setting it, so a second call on the same entry would count the
    // same rows again.
    if (!ids[i] && characters(entry.table_rows[i].text) >= 2) ++entry.unresolved_names;
  }
  return ids;
}

void stamp_names(ScanPageEntry& entry, const deid::ClassMaskTerms& table,
                 const std::vector<std::optional<std::string>>& row_ids) {
  const std::map<std::string, std::string> labels = student_alias_labels(table);
  // Collected apart and assigned at the end, so a repeated call replaces the old stamps instead of
  // adding to them.
  std::vector<NameStamp> stamps;
  for (std::size_t i = 0; i < entry.table_rows.size() && i < row_ids.size(); ++i) {
    if (!row_ids[i]) continue;
    if (auto stamp = stamp_for_student(labels, *row_ids[i], entry.table_rows[i].box)) {
      stamps.push_back(std::move(*stamp));
    }
  }
  for (const PageNameBox& name_box : entry.name_boxes) {
    const float cx = name_box.box.x + name_box.box.w / 2;
    const float cy = name_box.box.y + name_box.box.h / 2;
    // Checks stamps from rows and from earlier name boxes alike, so a name found both ways is not
    // stamped twice.
    const bool covered = std::any_of(stamps.begin(), stamps.end(), [&](const NameStamp& stamp) {
      return inside_closed(stamp.box, cx, cy);
    });
    if (covered) continue;
    for (const std::string& text : name_box.texts) {
      // A given name alone is enough here, unlike in strict_name.
      const auto match = class_student_named(table, text);
      if (!match) continue;
      if (auto stamp = stamp_for_student(labels, match->student->id, name_box.box)) {
        stamps.push_back(std::move(*stamp));
      }
      // The first text that names a student decides the box, even if that student has no label;
      // later texts are not tried.
      break;
    }
  }
  entry.stamps = std::move(stamps);
}

}  // namespace mireudam::scan

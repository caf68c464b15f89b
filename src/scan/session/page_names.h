// The names on a read page and the roster: which student a word names, whether a column of words
// under a label is a class table's name column, the roster names of a class table's rows, and the
// alias stamps that cover a roster student's name ("학생07"). The masking table decides every
// first match by its order. Pure functions over one page's words; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deid/mask_terms.h"
#include "ocr/ocr_types.h"
#include "scan/session/form_reading.h"
#include "scan/session/scan_session.h"

namespace mireudam::scan {

using RosterNameOf = std::optional<std::string> (*)(const deid::ClassMaskTerms&, std::string_view);

// The student whose name the whole word is, else the one student whose spaceless name begins
// with it, else the one student within the fuzzy distance; none for a word of one character.
std::optional<std::string> roster_name_of_word(const deid::ClassMaskTerms& table,
                                               std::string_view text);
// The same without the fuzzy step.
std::optional<std::string> strict_roster_name_of_word(const deid::ClassMaskTerms& table,
                                                      std::string_view text);

// How many distinct students `name_of` finds among the words.
std::size_t count_named_students(const std::vector<NameCell>& words,
                                 const deid::ClassMaskTerms& table, RosterNameOf name_of);
// Words of at least two characters.
std::size_t count_long_words(const std::vector<NameCell>& words);
// Words that roster_name_of_word gives a student for.
std::size_t count_named_words(const std::vector<NameCell>& words,
                              const deid::ClassMaskTerms& table);
std::vector<std::optional<std::string>> roster_names_of_words(const std::vector<NameCell>& words,
                                                              const deid::ClassMaskTerms& table);
// The words that name a student or have one to four characters, in order.
std::vector<NameCell> keep_name_like_words(const std::vector<NameCell>& words,
                                           const deid::ClassMaskTerms& table);

// The entry becomes a class-table page whose rows are `words`.
void apply_class_table(ScanPageEntry& entry, const std::vector<NameCell>& words);

// Student id → alias label, for every student of the table.
std::map<std::string, std::string> student_alias_labels(const deid::ClassMaskTerms& table);
std::optional<NameStamp> stamp_for_student(const std::map<std::string, std::string>& labels,
                                           const std::string& student_id, const ocr::Box& box);

// A name box of the received width × height picture moved into the picture turned by `turns`,
// then widened on every side by max(0.2 × its height, 2).
ocr::Box upright_name_box(const ocr::Box& box, std::uint8_t turns, std::uint32_t width,
                          std::uint32_t height);

// The class-table test over the label columns of the page: the kept words of the column that
// passes with the most students named (the first on a tie), or none.
std::optional<std::vector<NameCell>> class_table_column(
    const std::vector<std::vector<NameCell>>& columns, const deid::ClassMaskTerms& table);

// The roster names of the entry's class-table rows, with the second fuzzy pass; raises the
// entry's unresolved-name count by the rows of two or more characters left without a student.
std::vector<std::optional<std::string>> match_table_rows(ScanPageEntry& entry,
                                                         const deid::ClassMaskTerms& table);

// The entry's name stamps: the rows with a student first, then the name boxes whose hit texts
// name one student of the class and whose centre lies in no stamp made before.
void stamp_names(ScanPageEntry& entry, const deid::ClassMaskTerms& table,
                 const std::vector<std::optional<std::string>>& row_ids);

}  // namespace mireudam::scan

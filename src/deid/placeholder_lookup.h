// Looking a placeholder of an AI answer up in the replacement rows of its request: which original
// it stands for, whether it stands for several, and which restored names are other students.
// The rows are read only; pure functions, any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deid/replacement.h"

namespace mireudam::deid {

struct PlaceholderLookup {
  enum class Outcome { kFound, kAmbiguous, kNotInList };

  Outcome outcome = Outcome::kNotInList;
  std::string original;  // kFound: the text to write back

  bool operator==(const PlaceholderLookup&) const = default;
};

// What `key` (a canonical placeholder such as "학생A" or "[기타1]") stands for. A student comes
// back in the form that was masked: the full name when it was replaced anywhere, the given name
// when only that was; "[학교명]" gives the first school row, or the school's distinctive part as
// written when that was the only form masked; the teacher's rows that name one
// person (the full name, written apart or as the given name) give the full name; anything else
// must have one value.
PlaceholderLookup resolve_placeholder(std::span<const Replacement> rows, std::string_view key);

enum class RowCounting { kAll, kUsedOnly };

// How many distinct originals (exact strings) the rows of `kind` with `placeholder` hold; with
// kUsedOnly only rows whose count is above 0.
std::size_t count_distinct_values(std::span<const Replacement> rows, std::string_view placeholder,
                                  ReplacementKind kind, RowCounting counting);

// Appends `restored` to `names` when `key` is not the own alias, names another student (a
// student_name row with that placeholder and original) and is not listed yet. A restored given
// name, teacher or school never enters the list.
void note_other_student(std::span<const Replacement> rows,
                        std::optional<std::string_view> own_alias, std::string_view key,
                        std::string_view restored, std::vector<std::string>& names);

}  // namespace mireudam::deid

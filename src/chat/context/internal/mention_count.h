// How often a text names one student: every full-name occurrence, wherever it stands, and every
// given-name occurrence that stands as a word. Occurrences of one name never overlap; each name is
// found by a plain substring scan, so a whole material is counted in linear time. Pure function;
// any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mireudam::chat::context {

// The non-overlapping occurrences of `full_name` (none when empty) plus those of `given_name`
// (when given and not empty) that pass korean_word_boundary. A given name inside a full name is
// normally not counted again: the surname syllable before it blocks it.
std::size_t student_mention_count(std::string_view text, std::string_view full_name,
                                  const std::optional<std::string>& given_name);

}  // namespace mireudam::chat::context

// Small text helpers that the chat prompts share: plain placeholder replacement, the month/day of
// a note's date, the profile suffix of the student line, the cleaning of a drafted text and the
// line filter of transcription answers. Characters are Unicode scalar values; white space is the
// Unicode White_Space set. Pure functions; any thread (the cleaning patterns are compiled once).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::chat {

// The lines joined by single line feeds, none after the last: how the fixed prompt texts are
// written down line by line.
std::string join_lines(std::span<const std::string_view> lines);

// `text` with every occurrence of `needle` (not empty) replaced by `replacement`, left to right,
// the replaced text never searched again.
std::string replace_all(std::string_view text, std::string_view needle,
                        std::string_view replacement);

// "3/5" for a text that begins with "2024-03-05" (exactly ten bytes, or more when the eleventh
// starts a character); the empty text for anything else. Month and day are not range-checked.
std::string parse_date_prefix(std::string_view text);

// " · 역할: …", " · 동아리: …", " · 진로 관심: …" for the parts that are not empty, in that order.
std::string profile_suffix(std::string_view role, std::string_view club,
                           std::string_view career_interest);

// A drafted text as one line: line breaks and runs of white space made one space, quotation
// marks (" ' “ ”) and white space taken off both ends together, and a final "." added unless
// the text is empty or already ends in ".", "!" or "?".
std::string tidy_draft_text(std::string_view text);

// The lines of `text` (split at line feeds) without a line whose trimmed text equals the trimmed
// text of the line just before it; blank lines always stay.
std::vector<std::string> skip_repeated_lines(std::string_view text);

}  // namespace mireudam::chat

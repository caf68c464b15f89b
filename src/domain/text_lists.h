// The list and text cleaning that the roster, student and note rules share: trimming of Unicode
// white space, lists of texts cleaned of blanks and repetitions, and lists of ids cleaned of
// exact repetitions only. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::domain {

// Each entry trimmed of Unicode white space, blank entries dropped, then every entry equal byte
// for byte to an earlier kept one dropped; the first occurrence and the order of the rest stay.
std::vector<std::string> clean_text_list(const std::vector<std::string>& texts);

// Only the last step of clean_text_list: exact repetitions dropped, the first kept. Entries are
// neither trimmed nor dropped when blank (lists of ids such as a class's members).
std::vector<std::string> drop_repeated(const std::vector<std::string>& ids);

// The text trimmed of Unicode white space, or none when nothing is left (or none was given).
std::optional<std::string> trimmed_unless_blank(const std::optional<std::string>& text);

}  // namespace mireudam::domain

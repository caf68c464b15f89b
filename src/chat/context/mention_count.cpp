/*
 * Counts how often a text names a student by adding two independent scans, one for the full name
 * and one for the given name.
 */
#include "chat/context/internal/mention_count.h"

#include "chat/context/internal/roster_names.h"
#include "text/find_bytes.h"

namespace mireudam::chat::context {
namespace {

// Calls `visit` with the start of each non-overlapping occurrence of `needle` (not empty).
template <class Visit>
void for_each_occurrence(std::string_view text, std::string_view needle, Visit visit) {
  // Resuming behind the whole needle keeps matches apart; an empty needle would never advance.
  for (std::size_t at = text::find_bytes(text, needle); at != std::string_view::npos;
       at = text::find_bytes(text, needle, at + needle.size())) {
    visit(at);
  }
}

}  // namespace

std::size_t student_mention_count(std::string_view text, std::string_view full_name,
                                  const std::optional<std::string>& given_name) {
  std::size_t count = 0;
  if (!full_name.empty()) {
    for_each_occurrence(text, full_name, [&count](std::size_t) { ++count; });
  }
  if (given_name && !given_name->empty()) {
    const std::string_view given = *given_name;
    for_each_occurrence(text, given, [&](std::size_t at) {
      // "김민수가 민수를" gives 2: one full name, plus the second 민수, since 김 blocks the first.
      if (korean_word_boundary(text, at, given.size())) ++count;
    });
  }
  return count;
}

}  // namespace mireudam::chat::context

// Section keys: the fixed ASCII names of the five record sections ("behavior", "autonomy",
// "career", "club", "subject_detail"; a subject section may also be named "subject:<subject>"),
// the built-in description of each section (labels, the writing guide handed to the AI, the
// NEIS byte limit), and the small rules that turn a teacher's word into a key, pick one key for a
// note and match a class subject against a section's budget group. Keys are compared byte for
// byte. Pure functions over constant data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/catalog_years.h"
#include "storage/records/note_record.h"

namespace mireudam::storage {

struct SectionSpec {
  std::string_view key;
  std::string_view label;
  std::string_view full_label;
  std::string_view guide;
  std::uint32_t byte_limit = 0;
};

// The five built-in rows, in their fixed order.
std::span<const SectionSpec> section_specs();

// The row whose key is exactly `key`, or nothing.
std::optional<SectionSpec> section_spec(std::string_view key);

// The key a teacher's word names: "behavior"/"행동"/"행특", "autonomy"/"자율"/"자치"/"자율·자치",
// "career"/"진로", "club"/"동아리", and "subject"/"교과" with a non-blank subject as
// "subject:<trimmed subject>". The word is trimmed first and then compared exactly. At most one
// key; "subject_detail" is not a word.
std::vector<std::string> section_key_from_word(std::string_view word,
                                               std::optional<std::string_view> subject);

// A note's section keys: its own `sectionKeys` when it has them, else the key its `domain` names
// (with its `classId` as the subject).
std::vector<std::string> note_section_keys(const Note& note);

// The one section a note is filed under: the first of "behavior", "autonomy", "career", "club"
// among its section keys, else "behavior".
std::string_view primary_section_key(const Note& note);

// The budget group key of `subject` in `section`: the subject without spaces and without one
// trailing semester mark (1, 2, Ⅰ or Ⅱ), compared with each listed subject without spaces; the
// group's key with every "{subject}" replaced. Nothing when the section has no group, no subject
// is given, nothing is left of it, or no listed subject matches.
std::optional<std::string> budget_subject_match(const SectionDef& section,
                                                std::optional<std::string_view> subject);

}  // namespace mireudam::storage

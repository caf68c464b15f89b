/*
 * Supplies the escaped pattern fragments, the edge tests and the name variants that masking terms
 * are made from. The functions that take a name apart normalise and trim it first, then walk it
 * one UTF-8 character at a time, so cuts fall on character boundaries. strip_name_suffix feeds
 * name_key, and masking_given_name falls back on a rule for two-syllable names when name_key finds
 * nothing. The two school functions cut the same suffixes, one to build other spellings and the
 * other to keep the bare stem. No state is shared between calls.
 */
#include "deid/name_rules.h"

#include <algorithm>
#include <utility>

#include "text/char_classes.h"
#include "deid/text_fold.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

// White space (spelled out: the engine's \s is ASCII-only), format characters and the dots,
// hyphens and low line that teachers put between the syllables of a name.
constexpr std::string_view kSeparatorRun =
    "[\\x{0009}-\\x{000D}\\x{0020}\\x{0085}\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}"
    "\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\p{Cf}\\x{00AD}\\x{00B7}\\x{2027}\\x{30FB}\\x{FF65}"
    ".\\-_]*";

// What of kSeparatorRun can stand in a normalised text: white space that is no space separator,
// U+0020, the dots, hyphens and low line.
constexpr std::string_view kNormalizedSeparatorRun =
    "[\\x{0009}-\\x{000D}\\x{0020}\\x{0085}\\x{2028}\\x{2029}\\x{00B7}\\x{2027}\\x{30FB}"
    "\\x{FF65}.\\-_]*";

constexpr std::string_view kEscaped = "\\.+*?()|[]{}^$#&-~";

// Only a one-byte character can need escaping; the bytes of a Hangul syllable pass unchanged. RE2
// reads a backslash before ASCII punctuation as that character itself, so escaping more than the
// strict metacharacters does no harm.
void append_escaped(std::string& out, std::string_view character) {
  if (character.size() == 1 && kEscaped.find(character[0]) != std::string_view::npos) {
    out.push_back('\\');
  }
  out.append(character);
}

// Calls `visit(character, bytes)` for each character of `text`.
template <class Visit>
void for_each_char(std::string_view text, Visit visit) {
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    visit(c.value, text.substr(pos, c.length));
    pos += c.length;
  }
}

// Returns an own string because the trimmed view points into the temporary that normalising made.
std::string normalized_trimmed(std::string_view text) {
  return std::string(text::trim_white_space(normalize_for_masking(text)));
}

// Strictly longer, so a name that is nothing but the suffix never leaves an empty stem.
bool has_proper_suffix(std::string_view text, std::string_view suffix) {
  return text.size() > suffix.size() && text.ends_with(suffix);
}

}  // namespace

std::string escape_term(std::string_view term) {
  std::string out;
  out.reserve(term.size() * 2);
  for_each_char(term, [&](char32_t, std::string_view bytes) { append_escaped(out, bytes); });
  return out;
}

namespace {

// The separator goes between characters, not before the first or after the last, so a match starts
// and ends on the term's own characters and takes in no surrounding space.
std::string join_escaped(std::string_view term, std::string_view separator) {
  std::string out;
  bool first = true;
  for_each_char(term, [&](char32_t, std::string_view bytes) {
    if (!first) out.append(separator);
    first = false;
    append_escaped(out, bytes);
  });
  return out;
}

}  // namespace

std::string separated_term_pattern(std::string_view term) {
  return join_escaped(term, kSeparatorRun);
}

std::string normalized_separated_term_pattern(std::string_view term) {
  return join_escaped(term, kNormalizedSeparatorRun);
}

// Only a letter just before `pos` refuses the start; a digit or punctuation mark does not. `pos`
// must lie on a character boundary.
bool word_start_ok(std::string_view text, std::size_t pos) {
  if (pos == 0) return true;
  return !text::is_alphabetic(text::char_before(text, pos).value);
}

// A suffix need only begin the rest of the text, so a list with 에서 also admits 에서는.
bool word_end_ok(std::string_view text, std::size_t pos,
                 std::initializer_list<SuffixList> suffix_lists) {
  if (pos >= text.size()) return true;
  const char32_t next = text::decode_utf8_at(text, pos).value;
  if (text::is_white_space(next) || !text::is_alphanumeric(next)) return true;
  const std::string_view rest = text.substr(pos);
  for (const SuffixList& list : suffix_lists) {
    for (std::string_view suffix : list) {
      if (rest.starts_with(suffix)) return true;
    }
  }
  return false;
}

// Keeps the number 3 from being found inside 13 or 35; letters on either side do not matter.
bool number_boundary_ok(std::string_view text, std::size_t start, std::size_t end) {
  if (start != 0 && text::is_numeric(text::char_before(text, start).value)) return false;
  if (end < text.size() && text::is_numeric(text::decode_utf8_at(text, end).value)) return false;
  return true;
}

// Drops the surname from a name of at least three Hangul syllables: 홍길동 gives 길동. Punctuation is
// skipped, but a digit or a Latin letter gives none.
std::optional<std::string> given_name_key(std::string_view name) {
  const std::string t = normalized_trimmed(name);
  std::vector<std::string_view> collected;
  bool all_syllables = true;
  bool seen_space = false;
  std::string after_space;
  std::size_t after_space_count = 0;
  for_each_char(t, [&](char32_t c, std::string_view bytes) {
    if (text::is_white_space(c)) seen_space = true;
    if (!text::is_alphanumeric(c)) return;
    collected.push_back(bytes);
    all_syllables = all_syllables && text::is_hangul_syllable(c);
    if (seen_space) {
      after_space.append(bytes);
      ++after_space_count;
    }
  });
  if (collected.size() < 3 || !all_syllables) return std::nullopt;
  if (seen_space) {
    // White space is taken as the border after the surname: 홍 길동 gives 길동, while 홍길 동 leaves one
    // syllable after it and gives none.
    if (after_space_count < 2) return std::nullopt;
    return after_space;
  }
  std::size_t surname = 1;
  // A two-syllable surname is looked for from four syllables on, so that at least two remain as
  // the given name; a three-syllable name loses just its first.
  if (collected.size() >= 4) {
    const std::string pair = std::string(collected[0]) + std::string(collected[1]);
    if (std::find(kTwoSyllableSurnames.begin(), kTwoSyllableSurnames.end(), pair) !=
        kTwoSyllableSurnames.end()) {
      surname = 2;
    }
  }
  std::string given;
  for (std::size_t i = surname; i < collected.size(); ++i) given.append(collected[i]);
  return given;
}

// Cuts after the last Hangul syllable, so 홍길동2 and 홍길동(2) both give 홍길동. None when the tail has no
// letter or digit (홍길동.), or when something other than syllables and white space stands before the
// cut, as in 홍길동2반.
std::optional<std::string> strip_name_suffix(std::string_view name) {
  const std::string t = normalized_trimmed(name);
  std::size_t prefix_end = std::string::npos;
  for (std::size_t pos = 0; pos < t.size();) {
    const text::Utf8Char c = text::decode_utf8_at(t, pos);
    pos += c.length;
    if (text::is_hangul_syllable(c.value)) prefix_end = pos;
  }
  if (prefix_end == std::string::npos) return std::nullopt;
  const std::string_view prefix = std::string_view(t).substr(0, prefix_end);
  const std::string_view tail = std::string_view(t).substr(prefix_end);

  std::size_t syllables = 0;
  bool prefix_ok = true;
  for_each_char(prefix, [&](char32_t c, std::string_view) {
    if (text::is_hangul_syllable(c)) {
      ++syllables;
    } else if (!text::is_white_space(c)) {
      prefix_ok = false;
    }
  });
  if (!prefix_ok || syllables < 2) return std::nullopt;

  bool tail_has_alphanumeric = false;
  for_each_char(tail, [&](char32_t c, std::string_view) {
    tail_has_alphanumeric = tail_has_alphanumeric || text::is_alphanumeric(c);
  });
  if (!tail_has_alphanumeric) return std::nullopt;
  return std::string(text::trim_white_space(prefix));
}

// When the stripped base gives no key, the full name need not be tried: the letter or digit in its
// tail would fail given_name_key's all-syllables test.
std::optional<std::string> name_key(std::string_view name) {
  if (auto base = strip_name_suffix(name)) return given_name_key(*base);
  return given_name_key(name);
}

// Also reaches two-syllable names, for which name_key gives none: 홍길 and 홍길2 both give 길.
// given_name_end_ok holds such a one-syllable result to its stricter rule.
std::optional<std::string> masking_given_name(std::string_view name) {
  if (std::optional<std::string> key = name_key(name)) return key;
  const std::string t = normalized_trimmed(strip_name_suffix(name).value_or(std::string(name)));
  std::vector<std::string_view> syllables;
  bool only_syllables = true;
  for_each_char(t, [&](char32_t c, std::string_view bytes) {
    if (text::is_hangul_syllable(c)) {
      syllables.push_back(bytes);
    } else if (text::is_alphanumeric(c)) {
      only_syllables = false;
    }
  });
  if (!only_syllables || syllables.size() != 2) return std::nullopt;
  return std::string(syllables[1]);
}

std::vector<std::string> student_name_forms(std::string_view name,
                                            const std::vector<std::string>& former_names) {
  std::vector<std::string> forms;
  // The linear search keeps the order of first occurrence: the current name, its base, then the
  // former names. 홍길동2 with the former name 홍길동 gives two forms, not three.
  const auto add = [&](std::string form) {
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) {
      forms.push_back(std::move(form));
    }
  };
  // The stored form goes in exactly as written; only the base has been normalised and trimmed.
  const auto add_with_base = [&](std::string_view stored) {
    add(std::string(stored));
    if (auto base = strip_name_suffix(stored)) add(std::move(*base));
  };
  add_with_base(name);
  for (const std::string& former : former_names) add_with_base(former);
  return forms;
}

std::vector<std::string> student_name_forms(const PersonTerm& person) {
  return student_name_forms(person.name, person.former_names);
}

// 새솔여고 has the stem 새솔여 and gives 새솔여고등학교, 새솔여고교 and 새솔여고, then 새솔여자고등학교 and 새솔여자고 from the stem
// without 여.
std::vector<std::string> school_name_mask_variants(std::string_view school_name) {
  const std::string n = normalize_for_masking(text::trim_white_space(school_name));
  if (n.empty()) return {};
  std::vector<std::string> variants;
  variants.reserve(6);  // the name, three suffix forms and at most two cross-forms
  variants.push_back(n);

  std::string_view base;
  for (std::string_view suffix :
       {std::string_view("고등학교"), std::string_view("고교"), std::string_view("고")}) {
    if (has_proper_suffix(n, suffix)) {
      base = std::string_view(n).substr(0, n.size() - suffix.size());
      break;
    }
  }
  // A name with none of the three suffixes stands for itself alone.
  if (base.empty()) return variants;

  const auto add = [&](std::string_view stem, std::string_view suffix) {
    std::string variant(stem);
    variant.append(suffix);
    variants.push_back(std::move(variant));
  };
  add(base, "고등학교");
  add(base, "고교");
  add(base, "고");
  if (has_proper_suffix(base, "여자")) {
    add(base.substr(0, base.size() - std::string_view("여자").size()), "여고");
  } else if (has_proper_suffix(base, "여")) {
    const std::string_view without = base.substr(0, base.size() - std::string_view("여").size());
    add(without, "여자고등학교");
    add(without, "여자고");
  }
  // The name itself is usually built again from its stem; sorting puts equal strings side by side,
  // which std::unique needs to drop the repeat.
  sort_terms_longest_first(variants);
  variants.erase(std::unique(variants.begin(), variants.end()), variants.end());
  return variants;
}

// Both 새솔고등학교 and 새솔여고 give 새솔. Without a known suffix the base stays empty, and the length test
// at the end turns that into none.
std::optional<std::string> school_name_part(std::string_view school_name) {
  const std::string n = normalize_for_masking(text::trim_white_space(school_name));
  std::string_view base;
  for (std::string_view suffix :
       {std::string_view("고등학교"), std::string_view("고교"), std::string_view("고")}) {
    if (has_proper_suffix(n, suffix)) {
      base = std::string_view(n).substr(0, n.size() - suffix.size());
      break;
    }
  }
  for (std::string_view women : {std::string_view("여자"), std::string_view("여")}) {
    if (has_proper_suffix(base, women)) {
      base.remove_suffix(women.size());
      break;
    }
  }
  base = text::trim_white_space(base);
  // Counted after trimming, so the space left over from 새솔 고등학교 does not help a one-character stem
  // pass.
  if (text::count_chars(base) < 2) return std::nullopt;
  return std::string(base);
}

// Length is counted in characters, not bytes, and ties go by bytes, so the result does not depend
// on the input order.
void sort_terms_longest_first(std::vector<std::string>& terms) {
  std::vector<std::pair<std::size_t, std::string>> keyed;
  keyed.reserve(terms.size());
  // std::move is only a cast here; the string is moved inside emplace_back, after its characters
  // have been counted.
  for (std::string& term : terms) keyed.emplace_back(text::count_chars(term), std::move(term));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) terms[i] = std::move(keyed[i].second);
}

}  // namespace mireudam::deid

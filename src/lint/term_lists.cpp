/*
 * Prepares term lists for matching by bringing each entry to one spelling: blanks trimmed, then
 * NFC. A school name is split into stem and suffix and rebuilt with the other usual suffixes. The
 * extra terms are then filtered against those variants, so the variants have to be made first.
 * Both lists leave here ordered and free of repeats.
 */
#include "lint/term_lists.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::lint {
namespace {

constexpr std::u32string_view kBlanks = U"\t\n\r \u00A0\u3000\uFEFF";

bool is_blank(char32_t c) { return kBlanks.find(c) != std::u32string_view::npos; }

// Gives the text back unchanged when ICU reports a failure, so a term is not lost here.
std::string to_nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return std::string(text);
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::UnicodeString normalized = nfc->normalize(input, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

// Counts Hangul syllables only, so Latin letters and digits add nothing. The callers pass text
// from clean_term, where NFC has joined a syllable typed as separate jamo into one character.
std::size_t count_syllables(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (text::is_hangul_syllable(c.value)) ++count;
    pos += c.length;
  }
  return count;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Most characters first, equal counts in code point order (the byte order of UTF-8), then
// repeated entries removed.
void order_terms(std::vector<std::string>& terms) {
  // The byte comparison breaks ties, so only identical strings count as equal and end up adjacent,
  // which std::unique needs.
  std::stable_sort(terms.begin(), terms.end(), [](const std::string& a, const std::string& b) {
    const std::size_t count_a = text::count_chars(a);
    const std::size_t count_b = text::count_chars(b);
    if (count_a != count_b) return count_a > count_b;
    return a < b;
  });
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
}

std::string clean_term(std::string_view text) { return to_nfc(trim_blanks(text)); }

}  // namespace

std::string_view trim_blanks(std::string_view text) { return text::trim_chars_if(text, is_blank); }

std::vector<std::string> school_name_variants(std::string_view school_name) {
  const std::string name = clean_term(school_name);
  if (name.empty()) return {};
  constexpr std::array<std::string_view, 3> kSuffixes = {"고등학교", "고교", "고"};
  std::vector<std::string> variants;
  const auto suffix = std::find_if(kSuffixes.begin(), kSuffixes.end(), [&](std::string_view s) {
    // A name that is nothing but a suffix has no stem: 고등학교 goes to the branch below and is kept
    // as it stands.
    return ends_with(name, s) && s.size() < name.size();
  });
  if (suffix == kSuffixes.end()) {
    if (count_syllables(name) >= 2) variants.push_back(name);
    return variants;
  }
  const std::string stem = name.substr(0, name.size() - suffix->size());
  const bool long_stem = count_syllables(stem) >= 2;
  // With a one-syllable stem the form in 고 is left out even when it was the name given: 강고 yields
  // only 강고등학교 and 강고교. Where the name comes up again below, order_terms removes the repeat.
  if (*suffix != "고" || long_stem) variants.push_back(name);
  variants.push_back(stem + "고등학교");
  variants.push_back(stem + "고교");
  if (long_stem) variants.push_back(stem + "고");
  constexpr std::string_view kGirls = "여자";
  constexpr std::string_view kGirlsShort = "여";
  // 한빛여자고 has the stem 한빛여자 and adds 한빛여고; 한빛여고 has the stem 한빛여 and adds 한빛여자고등학교 and 한빛여자고. The
  // size checks require something before 여자 or 여.
  if (ends_with(stem, kGirls) && stem.size() > kGirls.size()) {
    variants.push_back(stem.substr(0, stem.size() - kGirls.size()) + "여고");
  } else if (ends_with(stem, kGirlsShort) && stem.size() > kGirlsShort.size()) {
    const std::string base = stem.substr(0, stem.size() - kGirlsShort.size());
    variants.push_back(base + "여자고등학교");
    variants.push_back(base + "여자고");
  }
  order_terms(variants);
  return variants;
}

std::vector<std::string> extra_term_list(const std::vector<std::string>& extra_terms,
                                         const std::vector<std::string>& school_variants) {
  std::vector<std::string> terms;
  for (const std::string& term : extra_terms) {
    std::string cleaned = clean_term(term);
    if (text::count_chars(cleaned) < 2) continue;
    // Compares the cleaned form exactly, so the variants must be in NFC too, as
    // school_name_variants makes them.
    if (std::find(school_variants.begin(), school_variants.end(), cleaned) !=
        school_variants.end()) {
      continue;
    }
    terms.push_back(std::move(cleaned));
  }
  order_terms(terms);
  return terms;
}

}  // namespace mireudam::lint

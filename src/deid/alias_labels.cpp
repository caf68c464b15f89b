/*
 * Builds the ordered list of student labels, hands labels out to persons, and finds or rewrites
 * label-like mentions in typed text. One generator fills a static list, which `alias_label` reads
 * with a clamped index; `assign_alias` draws from it while advancing the counter held in the
 * caller's state. The mention functions share the patterns and helpers: a match gives a byte
 * range, from which the letters are cut and read as ASCII. Rewriting handles letters first, then
 * numbers on the text that the first walk produced.
 */
#include "deid/alias_labels.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "deid/match_walk.h"
#include "deid/text_fold.h"
#include "text/find_bytes.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

constexpr std::string_view kLabelPrefix = "학생";

// Two-letter pairs that read as words or common abbreviations; they never become labels.
constexpr std::array<std::string_view, 41> kAliasCodes = {
    "AI", "AM", "AP", "AR", "BJ", "CD", "CF", "DJ", "EQ", "EU", "GO", "HW", "IB", "ID",
    "IQ", "IT", "MC", "MR", "NO", "OF", "OK", "ON", "OS", "OX", "PC", "PD", "PM", "PR",
    "PT", "QR", "SF", "SW", "TV", "UI", "UK", "UN", "UP", "US", "UX", "VR", "XR"};

// Characters after a number mention that make it a count, not a label ("학생20명").
constexpr std::array<std::string_view, 15> kCounterSuffixes = {
    "개", "년", "대", "등", "명", "분", "살", "세", "시", "여", "월", "일", "점", "쪽", "회"};

const re2::RE2& letter_mention_pattern() {
  static const re2::RE2 pattern("학생[ \\t]?([A-ZＡ-Ｚ]{1,2})");
  return pattern;
}

const re2::RE2& number_mention_pattern() {
  static const re2::RE2 pattern("학생[0-9]{2,3}(?:-[0-9]+)?");
  return pattern;
}

// Calls `sink(label_text)` with the labels of the list, in order.
template <class Sink>
void next_alias_label(Sink sink) {
  // 26 single letters and 26 * 26 = 676 pairs less the 41 codes make 661. This must stay equal to
  // `kAliasLabelCount`, the number by which `assign_alias` ends its search.
  for (char c = 'A'; c <= 'Z'; ++c) sink(std::string(1, c));
  for (char first = 'A'; first <= 'Z'; ++first) {
    for (char second = 'A'; second <= 'Z'; ++second) {
      const std::string pair{first, second};
      if (!is_alias_code(pair)) sink(pair);
    }
  }
}

// The letters of a mention without "학생" and the space or tab that may follow it.
std::string_view mention_letters(std::string_view match) {
  std::string_view letters = match.substr(kLabelPrefix.size());
  while (!letters.empty() && (letters.front() == ' ' || letters.front() == '\t')) {
    letters.remove_prefix(1);
  }
  return letters;
}

// Full-width capitals Ａ to Ｚ read as A to Z.
std::string ascii_code(std::string_view letters) {
  std::string code;
  for (std::size_t pos = 0; pos < letters.size();) {
    const text::Utf8Char c = text::decode_utf8_at(letters, pos);
    if (c.value >= U'Ａ' && c.value <= U'Ｚ') {
      // The capitals form one unbroken run, so the offset from Ａ carries over: Ｃ lies 2 after it
      // and becomes 'A' + 2, which is C.
      code.push_back(static_cast<char>('A' + (c.value - U'Ａ')));
    } else {
      code.append(letters.substr(pos, c.length));
    }
    pos += c.length;
  }
  return code;
}

// A match takes at most two letters, so this check tells a whole mention from the start of a
// longer word: "학생ABC" matches as "학생AB", and the C after it is seen here.
bool letter_follows(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  const char32_t next = text::decode_utf8_at(text, pos).value;
  return (next < 0x80 && ((next | 0x20) >= 'a' && (next | 0x20) <= 'z')) ||
         (next >= 0xFF21 && next <= 0xFF5A);
}

bool count_follows(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  const char next = text[pos];
  // The pattern stops after three digits, so a digit here means a longer number: "학생2024" matches
  // as "학생202" with the 4 left over.
  if (next == '%' || (next >= '0' && next <= '9')) return true;
  const std::string_view rest = text.substr(pos);
  return std::any_of(kCounterSuffixes.begin(), kCounterSuffixes.end(),
                     [&](std::string_view counter) { return rest.starts_with(counter); });
}

const auto kFindLetter = [](std::string_view text, std::size_t from) {
  return find_match(letter_mention_pattern(), text, from);
};
const auto kFindNumber = [](std::string_view text, std::size_t from) {
  return find_match(number_mention_pattern(), text, from);
};

}  // namespace

const std::vector<std::string>& alias_labels() {
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> list;
    list.reserve(kAliasLabelCount);
    next_alias_label(
        [&](const std::string& letters) { list.push_back(std::string(kLabelPrefix) + letters); });
    return list;
  }();
  return labels;
}

std::string alias_label(std::size_t index) {
  const auto& labels = alias_labels();
  return labels[std::min(index, labels.size() - 1)];
}

bool is_alias_code(std::string_view letters) {
  return std::find(kAliasCodes.begin(), kAliasCodes.end(), letters) != kAliasCodes.end();
}

std::string assign_alias(ReplacementState& state, std::size_t person) {
  if (auto found = state.aliases.find(person); found != state.aliases.end()) {
    return found->second;
  }
  for (;;) {
    const std::size_t index = state.next_label_index++;
    std::string label = alias_label(index);
    // The second condition ends the loop: past the list the label is "학생ZZ" each time, and if that
    // one is reserved the first condition would never hold. With "학생A" reserved and the counter at
    // 0, index 0 is passed over, the person gets "학생B" and the counter stands at 2.
    if (!state.reserved_labels.contains(label) || index >= kAliasLabelCount) {
      state.aliases.emplace(person, label);
      return label;
    }
  }
}

std::vector<std::string> next_alias_mention(std::string_view normalized_text) {
  std::vector<std::string> labels;
  // Every mention starts with the prefix: the search begins at its first place.
  for (std::size_t from = text::find_bytes(normalized_text, kLabelPrefix);
       from < normalized_text.size();) {
    const auto match = kFindLetter(normalized_text, from);
    if (!match) break;
    const auto [start, end] = *match;
    labels.push_back(std::string(kLabelPrefix) +
                     ascii_code(mention_letters(normalized_text.substr(start, end - start))));
    from = end;
  }
  return labels;
}

CanonicalAliases canonicalize_aliases(std::string_view text) {
  CanonicalAliases result;
  const std::string normalized = normalize_for_masking(text);

  auto letters_done = walk_matches(
      normalized, kFindLetter,
      [&](std::size_t start, std::size_t end) -> Result<std::optional<std::string>, MaskError> {
        // An empty optional leaves the mention as it stands, and it is not listed in `labels`.
        if (letter_follows(normalized, end)) return std::optional<std::string>();
        const std::string_view letters =
            mention_letters(std::string_view(normalized).substr(start, end - start));
        const std::string code = ascii_code(letters);
        if (is_alias_code(code)) return std::optional<std::string>();
        result.labels.push_back(std::string(kLabelPrefix) + code);
        // The bracket after the prefix keeps both patterns from matching again. The text keeps the
        // letters as they were matched while the label has them in ASCII, and a space or tab
        // before them is dropped: "학생 B" becomes "학생(B)".
        return std::optional<std::string>(std::string(kLabelPrefix) + "(" + std::string(letters) +
                                          ")");
      });
  // The walk fails only when a step fails, and these steps never do.
  const std::string after_letters = std::move(letters_done).value();

  auto numbers_done = walk_matches(
      after_letters, kFindNumber,
      [&](std::size_t start, std::size_t end) -> Result<std::optional<std::string>, MaskError> {
        // Offsets of this walk belong to `after_letters`, because the brackets added by the first
        // walk have moved the bytes; testing `normalized` here would look at the wrong characters.
        if (count_follows(after_letters, end)) return std::optional<std::string>();
        const std::string_view match = std::string_view(after_letters).substr(start, end - start);
        result.labels.emplace_back(match);
        return std::optional<std::string>(std::string(kLabelPrefix) + "(" +
                                          std::string(match.substr(kLabelPrefix.size())) + ")");
      });
  result.text = std::move(numbers_done).value();
  return result;
}

}  // namespace mireudam::deid

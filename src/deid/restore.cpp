/*
 * Puts original values back where an AI answer uses placeholders, tolerating small differences in
 * spelling. Restorer walks the answer once: a regex finds candidates, classify drops what merely
 * looks like a placeholder and builds the canonical key, and restore looks the key up and writes
 * either the original or the text as written. Copying is lazy: everything before copied_ has been
 * dealt with, and the rest is appended at the next candidate or at the end.
 * unmask_single_student_reply gathers warnings and names over several values in a RestoreContext,
 * and add_other_students_warning then turns the names into one warning.
 */
#include "deid/restore.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "base/log.h"
#include "deid/alias_labels.h"
#include "deid/arg_text.h"
#include "deid/given_name_echo.h"
#include "text/char_classes.h"
#include "text/particle_choice.h"
#include "deid/placeholder_lookup.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

constexpr std::string_view kLogTarget = "mireudam::deid::restore";
constexpr std::string_view kStudentPrefix = "학생";

using Outcome = PlaceholderLookup::Outcome;

// Group 1: a space or tab after 학생; 2: one or two capitals (ASCII or full-width); 3: a number
// alias; 4: the name inside a bracket placeholder (ASCII or full-width brackets).
const re2::RE2& tolerant_placeholder_regex() {
  // A space is tolerated before letters but not before digits, so "학생 07" is no match while "학생 B"
  // is. One or two capitals are taken, two where possible; what follows them is checked in
  // classify.
  static const re2::RE2 pattern(
      "학생([ \\t]?)([A-ZＡ-Ｚ]{1,2})|학생([0-9]{2,3}(?:-[0-9]+)?)"
      "|[\\[［][ \\t]?(학교명|교사|전화|주민번호|이메일|학번|이름|기타[ \\t]?[0-9０-９]+)[ "
      "\\t]?[\\]］]");
  return pattern;
}

// A further number written after a restored number alias: group 1 the separator as written,
// group 2 the number.
const re2::RE2& abbreviated_number_regex() {
  // A punctuation mark is required between the numbers, so "학생07 08" does not start a list.
  static const re2::RE2 pattern("^([ \\t]*[,，、·ㆍ][ \\t]*)([0-9]{2,3}(?:-[0-9]+)?)");
  return pattern;
}

std::string_view view(const re2::StringPiece& piece) { return {piece.data(), piece.size()}; }

// Full-width capitals and digits turned into ASCII, white space dropped.
std::string canonical_chars(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    // Example: "기타 １" loses its space, and U+FF11 minus U+FF10 gives 1, so the result is "기타1".
    if (c.value >= 0xFF21 && c.value <= 0xFF3A) {
      out.push_back(static_cast<char>('A' + (c.value - 0xFF21)));
    } else if (c.value >= 0xFF10 && c.value <= 0xFF19) {
      out.push_back(static_cast<char>('0' + (c.value - 0xFF10)));
    } else if (!text::is_white_space(c.value)) {
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

std::optional<char32_t> char_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  return text::decode_utf8_at(text, pos).value;
}

bool continues_letters(std::optional<char32_t> c) {
  if (!c) return false;
  const bool ascii = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z');
  // The full-width range runs from capital A to small z. In "학생ABC" the regex takes AB and the C
  // that follows shows that this is a longer word.
  return ascii || (*c >= 0xFF21 && *c <= 0xFF5A);
}

// A number alias followed by one of these reads as a date or a quantity ("학생07명").
bool is_counter(std::optional<char32_t> c) {
  static constexpr std::u32string_view kCounters = U"%개년대등명분살세시여월일점쪽회";
  if (!c) return false;
  // Digits count too: of "학생0712" the regex takes 071, and the 2 behind it rules the match out.
  return (*c >= '0' && *c <= '9') || kCounters.find(*c) != std::u32string_view::npos;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string variant_message(std::string_view written, std::string_view key) {
  return quoted(written) + "을(를) " + quoted(key) + "(으)로 보고 되살렸습니다.";
}
std::string unknown_message(std::string_view written) {
  return quoted(written) +
         "은(는) 이 요청에서 쓴 자리표시가 아니라 그대로 두었습니다. 확인해 주세요.";
}
std::string several_values_message(std::string_view key) {
  return quoted(key) + "에 해당하는 원래 값이 여러 개라 되살리지 않았습니다. 직접 고쳐 주세요.";
}
std::string short_list_message(std::string_view key) {
  return quoted(key) +
         " 뒤에 줄여 쓴 번호가 있지만 날짜·수량일 수도 있어 이름으로 바꾸지 않았습니다. 확인해 "
         "주세요.";
}

// The sentence of a placeholder that is never restored; none for any other key.
std::optional<std::string> never_restored_message(std::string_view key) {
  // Compared with the canonical key, so spaced or full-width spellings are caught as well. restore
  // asks this before any lookup, so these values stay masked even when the rows hold them.
  if (key == "[전화]" || key == "[주민번호]" || key == "[이메일]") {
    return quoted(key) + "은(는) 개인정보라 되살리지 않았습니다. 꼭 필요하면 직접 고쳐 쓰세요.";
  }
  if (key == "[이름]") {
    return quoted(key) +
           "은(는) 같은 이름의 학생이 여럿이라 가린 이름이어서 되살리지 않았습니다. 필요하면 직접 "
           "고쳐 쓰세요.";
  }
  return std::nullopt;
}

// Whether a number of a short list may be read as a name, by what follows it.
bool short_list_number_accepted(std::string_view after,
                                const std::optional<text::ParticleChoice>& particle) {
  // Characters after which a number can stand as a finished list item. The end of the answer
  // counts as well.
  static constexpr std::u32string_view kClosing = U"\n\r),]·、」』ㆍ），";
  if (after.empty()) return true;
  const text::Utf8Char d = text::decode_utf8_at(after, 0);
  if (kClosing.find(d.value) != std::u32string_view::npos) return true;
  // A full stop is accepted only at the end of a line or of the answer: "08." passes, while
  // "08.15" is refused as it may be a date.
  if (d.value == U'.' || d.value == U'。') {
    const std::string_view rest = after.substr(d.length);
    return rest.empty() || rest.front() == '\n' || rest.front() == '\r';
  }
  // Anything else that is not Hangul, a space included, refuses the number.
  if (!text::is_hangul_syllable(d.value)) return false;
  if (particle) return true;
  // Endings accepted without a particle choice. They must end the word: "도" passes before a space,
  // but not in "도착", where another syllable follows.
  static constexpr std::array<std::string_view, 4> kWords = {"의", "도", "에게", "께"};
  return std::any_of(kWords.begin(), kWords.end(), [&](std::string_view word) {
    if (!after.starts_with(word)) return false;
    const auto next = char_at(after, word.size());
    return !next || !text::is_hangul_syllable(*next);
  });
}

enum class MatchKind { kLetters, kNumber, kBracket };

// A regex match that classify accepted, with what restore needs to look it up and report it. start
// and end are byte offsets into the answer.
struct Candidate {
  MatchKind kind = MatchKind::kLetters;
  std::size_t start = 0;
  std::size_t end = 0;
  // The canonical spelling used for lookups, whatever the answer wrote.
  std::string key;
  // The answer's spelling differs from the key, which is worth a warning once the value is
  // restored.
  bool variant = false;
  // Two letters after a space, as in "학생 AB": reported as unknown without a lookup, since the
  // letters may be a separate word.
  bool spaced_pair = false;
  std::optional<PlaceholderLookup> lookup;  // already looked up (number aliases)
};

// One pass over one answer: the output, the copy position and the warnings raised so far.
class Restorer {
 public:
  Restorer(std::string_view answer, std::span<const Replacement> rows,
           std::optional<std::string_view> own_alias)
      : answer_(answer), rows_(rows), own_alias_(own_alias) {
    result_.text.reserve(answer.size() + 16);
  }

  // Moves the result out, so it can run only once per object; restored() may still be read
  // afterwards.
  UnmaskResult run() {
    const re2::RE2& regex = tolerant_placeholder_regex();
    const re2::StringPiece input(answer_.data(), answer_.size());
    std::array<re2::StringPiece, 5> groups;
    for (std::size_t from = 0; from < answer_.size();) {
      // Matches from an offset within the whole answer, so the group pointers can be turned into
      // positions by subtracting its start.
      if (!regex.Match(input, from, answer_.size(), re2::RE2::UNANCHORED, groups.data(), 5)) break;
      const auto start = static_cast<std::size_t>(groups[0].data() - answer_.data());
      const std::size_t end = start + groups[0].size();
      from = end;  // every alternative matches at least "학생" and one more character
      // Restoring may have moved copied_ beyond the previous match, over a particle or a short
      // list. A match starting inside that stretch is already used up, and start - copied_ would
      // wrap.
      if (start < copied_) continue;
      std::optional<Candidate> candidate = classify(groups, start, end);
      // copied_ is not moved, so a rejected match is copied as ordinary text with the next
      // stretch.
      if (!candidate) continue;
      result_.text.append(answer_.substr(copied_, start - copied_));
      restore(*candidate);
    }
    result_.text.append(answer_.substr(copied_));
    return std::move(result_);
  }

  std::size_t restored() const { return restored_; }

 private:
  std::optional<Candidate> classify(const std::array<re2::StringPiece, 5>& groups,
                                    std::size_t start, std::size_t end) const {
    Candidate candidate{.start = start, .end = end};
    const std::optional<char32_t> next = char_at(answer_, end);
    // A group that took no part in the match has null data, while group 1 can take part and be
    // empty. Groups 2 and 3 therefore tell which alternative matched.
    if (groups[2].data() != nullptr) {
      if (continues_letters(next)) return std::nullopt;
      const std::string letters = canonical_chars(view(groups[2]));
      // Letters that is_alias_code accepts are left as written, without a warning.
      if (is_alias_code(letters)) return std::nullopt;
      candidate.key = std::string(kStudentPrefix) + letters;
      candidate.variant = !groups[1].empty() || letters != view(groups[2]);
      candidate.spaced_pair = !groups[1].empty() && letters.size() == 2;
      return candidate;
    }
    if (groups[3].data() != nullptr) {
      if (is_counter(next)) return std::nullopt;
      candidate.kind = MatchKind::kNumber;
      candidate.key = std::string(view(groups[0]));
      // Looked up already here, because a number missing from the rows is taken for ordinary text
      // and dropped silently, whereas an unknown letter label gets a warning. The result is kept
      // to spare restore a second lookup.
      candidate.lookup = resolve_placeholder(rows_, candidate.key);
      if (candidate.lookup->outcome == Outcome::kNotInList) return std::nullopt;
      return candidate;
    }
    candidate.kind = MatchKind::kBracket;
    candidate.key = "[" + canonical_chars(view(groups[4])) + "]";
    // Compared with the whole match, so full-width brackets count too: "［기타 1］" has the key
    // "[기타1]" and is a variant.
    candidate.variant = candidate.key != view(groups[0]);
    return candidate;
  }

  void restore(const Candidate& candidate) {
    const std::string_view written =
        answer_.substr(candidate.start, candidate.end - candidate.start);
    // Set before any early return: each of those branches appends the written text itself, and it
    // must not be copied again later.
    copied_ = candidate.end;
    if (std::optional<std::string> message = never_restored_message(candidate.key)) {
      result_.text.append(written);
      raise(AiWarningCode::kOther, candidate.key, std::move(*message));
      return;
    }
    PlaceholderLookup lookup;
    // For a spaced pair the lookup keeps its default outcome, kNotInList, and so ends in the next
    // branch.
    if (!candidate.spaced_pair) {
      lookup = candidate.lookup ? *candidate.lookup : resolve_placeholder(rows_, candidate.key);
    }
    if (lookup.outcome == Outcome::kNotInList) {
      result_.text.append(written);
      // Keyed by the written form, so two spellings of an unknown placeholder give two warnings;
      // the other warnings are keyed by the canonical key.
      raise(AiWarningCode::kUnknownPlaceholder, std::string(written), unknown_message(written));
      return;
    }
    if (lookup.outcome == Outcome::kAmbiguous) {
      result_.text.append(written);
      raise(AiWarningCode::kOther, candidate.key, several_values_message(candidate.key));
      return;
    }
    // A label that replaced a given name written as a word too: where the answer keeps what
    // followed that word, the word comes back as written, not as the full name.
    const std::optional<std::string> echoed =
        candidate.kind == MatchKind::kBracket
            ? std::nullopt
            : echoed_given_name(rows_, candidate.key, answer_.substr(candidate.end));
    if (echoed && *echoed != lookup.original) {
      write_name(*echoed, candidate.key, candidate.end);
    } else {
      write_name(lookup.original, candidate.key, candidate.end);
      // Runs after write_name, because the list is searched from copied_, which by then lies
      // behind the name and its particle.
      if (candidate.kind == MatchKind::kNumber) restore_short_list(candidate.key);
    }
    if (candidate.variant) {
      raise(AiWarningCode::kPlaceholderVariant, std::string(written),
            variant_message(written, candidate.key));
    }
  }

  // Writes a restored name with its particle chosen anew and moves the copy position past it.
  void write_name(const std::string& name, const std::string& key, std::size_t end) {
    result_.text.append(name);
    ++restored_;
    note_other_student(rows_, own_alias_, key, name, result_.other_students);
    copied_ = end;
    // The particle has to suit the restored name instead of the label: "학생B와" becomes "김하늘과".
    // copied_ then skips the particle the answer had.
    if (auto particle = text::rechoose_particle(name, answer_.substr(end))) {
      result_.text.append(particle->particle);
      copied_ = end + particle->replaced_length;
    }
  }

  // One accepted number of a short list, held back until the whole list is accepted. The separator
  // is a view into the answer.
  struct ListedNumber {
    std::string_view separator;
    std::string name;
    std::string key;
    std::optional<text::ParticleChoice> particle;
  };

  // "학생07, 08은": the numbers written after a restored number alias, all restored or none.
  void restore_short_list(const std::string& first_key) {
    std::vector<ListedNumber> listed;
    std::size_t pos = copied_;
    for (;;) {
      // Matched on the rest of the answer: the pattern is anchored at its first character.
      const re2::StringPiece rest(answer_.data() + pos, answer_.size() - pos);
      std::array<re2::StringPiece, 3> groups;
      if (!abbreviated_number_regex().Match(rest, 0, rest.size(), re2::RE2::ANCHOR_START,
                                            groups.data(), 3)) {
        // The list ends here. If nothing was listed, the loop below writes nothing and copied_
        // keeps its value.
        break;
      }
      const std::string key = std::string(kStudentPrefix) + std::string(view(groups[2]));
      PlaceholderLookup lookup = resolve_placeholder(rows_, key);
      // An ambiguous number ends the attempt just like an unknown one.
      if (lookup.outcome != Outcome::kFound) {
        if (listed.empty()) return;  // the first number is none of ours: a list of something else
        // Some numbers were names and this one is not, so the whole list is doubtful and none of
        // it is restored; the first alias stays restored.
        give_up_short_list(first_key);
        return;
      }
      const std::size_t number_end = pos + groups[0].size();
      const std::string_view after = answer_.substr(number_end);
      std::optional<text::ParticleChoice> particle = text::rechoose_particle(lookup.original, after);
      if (!short_list_number_accepted(after, particle)) {
        give_up_short_list(first_key);
        return;
      }
      // Continues behind the particle, so in "학생07, 08은" the next search starts after "은".
      pos = number_end + (particle ? particle->replaced_length : 0);
      listed.push_back({view(groups[1]), std::move(lookup.original), key, particle});
    }
    // Output begins only now, when no number can be refused any more; each keeps its own separator
    // and particle.
    for (const ListedNumber& number : listed) {
      result_.text.append(number.separator);
      result_.text.append(number.name);
      ++restored_;
      note_other_student(rows_, own_alias_, number.key, number.name, result_.other_students);
      if (number.particle) result_.text.append(number.particle->particle);
    }
    copied_ = pos;
  }

  void give_up_short_list(const std::string& first_key) {
    // Nothing was written and copied_ is unchanged, so the numbers are copied as they stand. The
    // comma keeps this entry apart from other kOther warnings on the same key.
    raise(AiWarningCode::kOther, first_key + ",", short_list_message(first_key));
  }

  void raise(AiWarningCode code, std::string key, std::string message) {
    // Only the first warning for a code and key is kept, so a placeholder repeated in the answer
    // is reported once.
    if (!raised_.emplace(code, std::move(key)).second) return;
    result_.warnings.push_back({code, std::move(message)});
  }

  // Views of the caller's data, which must outlive the object.
  const std::string_view answer_;
  const std::span<const Replacement> rows_;
  const std::optional<std::string_view> own_alias_;
  UnmaskResult result_;
  std::size_t copied_ = 0;  // the answer is copied up to here
  std::size_t restored_ = 0;
  std::set<std::pair<AiWarningCode, std::string>> raised_;
};

}  // namespace

UnmaskResult unmask_answer(std::string_view answer, std::span<const Replacement> rows,
                           std::optional<std::string_view> own_alias) {
  Restorer restorer(answer, rows, own_alias);
  UnmaskResult result = restorer.run();
  // Logs the two counts only, not the answer or any name.
  log::debug(kLogTarget, "답 되살림",
             {{"restored", restorer.restored()}, {"warnings", result.warnings.size()}});
  return result;
}

std::string unmask_single_student_reply(const nlohmann::json& value, RestoreContext& context) {
  std::string text = arg_as_text(&value);
  // An empty text returns at once and leaves the context untouched.
  if (text.empty()) return text;
  // The label student_mask_source gives to the student of the request, so that name is not listed
  // as another student's.
  UnmaskResult result = unmask_answer(text, context.rows, "학생A");
  for (AiWarning& warning : result.warnings) {
    // The same context can serve several values of one reply; a linear search drops repeats and
    // keeps the order of first appearance.
    if (std::find(context.warnings.begin(), context.warnings.end(), warning) ==
        context.warnings.end()) {
      context.warnings.push_back(std::move(warning));
    }
  }
  for (std::string& name : result.other_students) {
    if (std::find(context.other_students.begin(), context.other_students.end(), name) ==
        context.other_students.end()) {
      context.other_students.push_back(std::move(name));
    }
  }
  return std::move(result.text);
}

void add_other_students_warning(RestoreContext& context) {
  // To be called after the last value is restored: it names the students gathered so far, and a
  // later call with more names would add a second, different warning.
  if (context.other_students.empty()) return;
  std::string names;
  for (const std::string& name : context.other_students) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  AiWarning warning{AiWarningCode::kOther,
                    "다른 학생 이름이 들어 있어요: " + names + ". 맞는지 확인해 주세요."};
  // Calling again with the same names builds an equal warning, which is not added twice.
  if (std::find(context.warnings.begin(), context.warnings.end(), warning) ==
      context.warnings.end()) {
    context.warnings.push_back(std::move(warning));
  }
}

}  // namespace mireudam::deid

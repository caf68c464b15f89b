#include "deid/scrub.h"

#include <map>
#include <utility>

#include "base/log.h"
#include "deid/alias_labels.h"
#include "text/char_classes.h"
#include "deid/fixed_patterns.h"
#include "deid/match_walk.h"
#include "deid/name_rules.h"
#include "deid/text_fold.h"

namespace mireudam::deid {
namespace {

constexpr std::string_view kLogTarget = "mireudam::deid::mask";

using StepResult = Result<std::optional<std::string>, MaskError>;

StepResult keep() { return std::optional<std::string>(); }

// Counts the row and gives the token that replaces the match.
StepResult replace(ReplacementState& state, ReplacementKind kind, std::string_view original,
                   std::string_view placeholder) {
  count_replacement(state, kind, original, placeholder);
  auto token = protection_token(state, placeholder);
  if (!token) return fail(std::move(token).error());
  return std::optional<std::string>(std::move(*token));
}

auto finder(const NameMatcher& matcher) {
  return [&matcher](std::string_view text, std::size_t from) { return matcher.find(text, from); };
}
auto finder(const re2::RE2& regex) {
  return
      [&regex](std::string_view text, std::size_t from) { return find_match(regex, text, from); };
}

bool is_ascii_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_alphanumeric(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!text::is_alphanumeric(c.value)) return false;
    pos += c.length;
  }
  return true;
}

Result<std::string, MaskError> protect_placeholders(ReplacementState& state,
                                                    std::string_view text) {
  return walk_matches(text, finder(existing_placeholder_pattern()),
                      [&](std::size_t start, std::size_t end) -> StepResult {
                        if (end < text.size()) {
                          const char next = text[end];
                          if (is_ascii_letter(next)) return keep();
                          if (is_ascii_digit(text[end - 1]) && is_ascii_digit(next)) return keep();
                        }
                        auto token = protection_token(state, text.substr(start, end - start));
                        if (!token) return fail(std::move(token).error());
                        return std::optional<std::string>(std::move(*token));
                      });
}

// A step whose every match is replaced by one placeholder, the matched text as the original.
template <class Find, class Test>
Result<std::string, MaskError> replace_matches(ReplacementState& state, std::string_view text,
                                               Find find, Test test, ReplacementKind kind,
                                               std::string_view placeholder) {
  return walk_matches(text, find, [&](std::size_t start, std::size_t end) -> StepResult {
    if (!test(start, end)) return keep();
    return replace(state, kind, text.substr(start, end - start), placeholder);
  });
}

constexpr auto kAlways = [](std::size_t, std::size_t) { return true; };

Result<std::string, MaskError> mask_extra_terms(MaskTable& table, std::string_view text) {
  return walk_matches(
      text, finder(*table.extra_term_matcher),
      [&](std::size_t start, std::size_t end) -> StepResult {
        const auto found = table.extra_term_index.find(text::full_lower(text.substr(start, end - start)));
        if (found == table.extra_term_index.end()) return keep();
        const ExtraTermEntry& entry = found->second;
        return replace(table.state, ReplacementKind::kExtra, entry.term,
                       "[기타" + std::to_string(entry.number) + "]");
      });
}

Result<std::string, MaskError> mask_given_names(MaskTable& table, std::string_view text) {
  return walk_matches(
      text, finder(*table.given_name_matcher),
      [&](std::size_t start, std::size_t end) -> StepResult {
        if (!word_start_ok(text, start) || !word_end_ok(text, end, {kNameParticles})) {
          return keep();
        }
        const auto found =
            table.given_name_index.find(fold_normalized(text.substr(start, end - start)).folded);
        if (found == table.given_name_index.end()) return keep();
        const GivenNameEntry& entry = found->second;
        const std::string placeholder =
            entry.person ? assign_alias(table.state, *entry.person) : std::string("[이름]");
        return replace(table.state, ReplacementKind::kGivenName, entry.text, placeholder);
      });
}

}  // namespace

Result<std::string, MaskError> mask_full_names(MaskTable& table, std::string_view text) {
  if (!table.full_name_matcher) return std::string(text);
  return walk_matches(
      text, finder(*table.full_name_matcher),
      [&](std::size_t start, std::size_t end) -> StepResult {
        const std::string_view match = text.substr(start, end - start);
        if (!all_alphanumeric(match) && !(word_start_ok(text, start) &&
                                          word_end_ok(text, end, {kNameParticles, kNameTitles}))) {
          return keep();
        }
        const auto found = table.full_name_index.find(fold_normalized(match).folded);
        if (found == table.full_name_index.end()) return keep();
        const std::size_t person = found->second;
        const std::string label = assign_alias(table.state, person);
        return replace(table.state, ReplacementKind::kStudentName, table.full_names[person], label);
      });
}

Result<std::string, MaskError> scrub_text(MaskTable& table, std::string_view input) {
  ReplacementState& state = table.state;
  std::string text = normalize_for_masking(input);
  std::optional<MaskError> error;
  // Runs one step on the text as it stands; after a failure the later steps do nothing.
  const auto step = [&](auto run) {
    if (error) return;
    Result<std::string, MaskError> done = run(std::string_view(text));
    if (!done) {
      error = std::move(done).error();
      return;
    }
    text = std::move(*done);
  };
  const auto numbers_apart = [&](std::string_view current) {
    return [current](std::size_t start, std::size_t end) {
      return number_boundary_ok(current, start, end);
    };
  };

  step([&](std::string_view t) { return protect_placeholders(state, t); });
  step([&](std::string_view t) { return mask_full_names(table, t); });
  if (table.school_matcher) {
    step([&](std::string_view t) {
      return replace_matches(state, t, finder(*table.school_matcher), kAlways,
                             ReplacementKind::kSchool, "[학교명]");
    });
  }
  if (table.teacher_matcher) {
    step([&](std::string_view t) {
      return replace_matches(state, t, finder(*table.teacher_matcher), kAlways,
                             ReplacementKind::kTeacher, "[교사]");
    });
  }
  step([&](std::string_view t) {
    return replace_matches(state, t, finder(rrn_pattern()), numbers_apart(t), ReplacementKind::kRrn,
                           "[주민번호]");
  });
  step([&](std::string_view t) {
    return replace_matches(state, t, finder(email_pattern()), kAlways, ReplacementKind::kEmail,
                           "[이메일]");
  });
  step([&](std::string_view t) {
    return replace_matches(state, t, finder(phone_pattern()), numbers_apart(t),
                           ReplacementKind::kPhone, "[전화]");
  });
  if (table.student_code_matcher) {
    step([&](std::string_view t) {
      return replace_matches(state, t, finder(*table.student_code_matcher), numbers_apart(t),
                             ReplacementKind::kStudentNo, "[학번]");
    });
  }
  if (table.extra_term_matcher) {
    step([&](std::string_view t) { return mask_extra_terms(table, t); });
  }
  step([&](std::string_view t) { return mask_full_names(table, t); });
  if (table.given_name_matcher) {
    step([&](std::string_view t) { return mask_given_names(table, t); });
  }
  if (error) return fail(std::move(*error));
  return text;
}

Result<void, MaskError> order_aliases_by_appearance(MaskTable& table,
                                                    const std::vector<std::string>& texts) {
  ReplacementState trial = new_replacement_state();
  trial.aliases = table.state.aliases;
  trial.reserved_labels = table.state.reserved_labels;
  trial.next_label_index = table.state.next_label_index;
  std::swap(table.state, trial);  // `trial` now holds the real state, set aside

  std::vector<std::string> outputs;
  outputs.reserve(texts.size());
  for (const std::string& text : texts) {
    auto masked = scrub_text(table, text);
    if (!masked) {
      std::swap(table.state, trial);
      return fail(std::move(masked).error());
    }
    outputs.push_back(std::move(*masked));
  }
  std::swap(table.state, trial);  // the real state is back; `trial` holds the trial run

  std::map<std::string, std::size_t> person_of_label;
  for (const auto& [person, label] : trial.aliases) person_of_label.try_emplace(label, person);
  for (const std::string& output : outputs) {
    for (std::size_t pos = output.find('\xEE'); pos != std::string::npos;
         pos = output.find('\xEE', pos + 1)) {
      const auto index = protection_token_at(output, pos);
      if (!index || *index >= trial.tokens.size()) continue;
      const auto found = person_of_label.find(trial.tokens[*index]);
      if (found != person_of_label.end()) assign_alias(table.state, found->second);
    }
  }
  return {};
}

namespace {

// Logs why a call gave no text: the rule's message, or how many pieces were left. The pieces
// themselves are real names and go only into the teacher's sentence.
MaskError logged(MaskError error) {
  if (error.kind == MaskError::Kind::kRule) {
    log::warn(kLogTarget, "가리기 실패: 규칙 오류", {{"message", error.message}});
  } else {
    log::warn(kLogTarget, "가리기 실패: 가린 글에 실명이 남음", {{"count", error.count}});
  }
  return error;
}

// Once the label list is used up, several persons share its last label; their names are masked
// all the same but can no longer be restored.
void log_shared_last_label(const ReplacementState& state) {
  if (state.next_label_index <= kAliasLabelCount) return;
  const std::string& last = alias_labels().back();
  std::size_t sharing = 0;
  for (const auto& [person, label] : state.aliases) sharing += label == last ? 1 : 0;
  if (sharing > 1) {
    log::warn(kLogTarget, "학생 별칭이 모자라 여러 학생이 같은 별칭을 받음",
              {{"label", last}, {"persons", sharing}});
  }
}

}  // namespace

Result<MaskedTexts, MaskError> mask_texts(const std::vector<std::string>& texts,
                                          const MaskSource& source,
                                          const std::vector<std::string>& names_to_check) {
  auto table = build_mask_table(source, texts);
  if (!table) return fail(logged(std::move(table).error()));

  MaskedTexts result;
  result.texts.reserve(texts.size());
  for (const std::string& text : texts) {
    auto masked = scrub_text(*table, text);
    if (!masked) return fail(logged(std::move(masked).error()));
    result.texts.push_back(restore_protection_tokens(*masked, table->state.tokens));
  }

  auto matcher = build_name_matcher(names_to_check);
  if (!matcher) return fail(logged(std::move(matcher).error()));
  std::vector<std::string> pieces;
  for (const std::string& masked : result.texts) {
    for (std::string& piece : find_unmasked_names(masked, *matcher)) {
      pieces.push_back(std::move(piece));
    }
  }
  if (!pieces.empty()) return fail(logged(MaskError::left_over(std::move(pieces))));
  log_shared_last_label(table->state);
  result.rows = std::move(table->state.rows);
  return result;
}

}  // namespace mireudam::deid

/*
 * Turns the text of an AI answer into an AiRunResult. parse_stage_answer first restores the names
 * in the whole text, then, for a JSON request, finds the object in the still masked text and lets
 * read_stage_value pick the reader for the stage. The readers are lenient: they drop unusable
 * elements and return none only when the required shape is missing. Restoring each field adds to
 * the same warnings and other-student list, so duplicates are removed on the way.
 * gather_check_context stands apart and collects the records and settings that checking a section
 * needs.
 */
#include "drafting/internal/stage_answers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "deid/restore.h"
#include "drafting/internal/pipeline_text.h"
#include "lint/term_lists.h"
#include "providers/answer_json.h"
#include "text/utf8.h"

namespace mireudam::ai::pipeline {
namespace {

using nlohmann::json;
using deid::AiWarning;
using deid::AiWarningCode;

// Given to unmask_answer together with the request's rows on every restoration, so the whole text
// and the single fields are restored alike.
constexpr std::string_view kOwnAlias = "학생A";

// std::round takes halves away from zero: 2.5 gives 3. NaN, which JSON has no literal for but
// strtod accepts as a string, becomes 0. The upper bound literal becomes 2^63 as a double, the
// first value that does not fit, hence >=; casting a double that does not fit would be undefined
// behaviour.
std::int64_t rounded(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r >= 9223372036854775807.0 || r < -9223372036854775808.0) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(r);
}

// An integer as is; a fraction or a numeric string rounded half away from zero.
std::optional<std::int64_t> read_number(const json& value) {
  // Must come before the is_number_integer test, which is also true for unsigned values; a number
  // above the signed maximum is capped here instead of wrapping to a negative one.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return rounded(value.get<double>());
  if (!value.is_string()) return std::nullopt;
  const std::string text(text::trim_white_space(value.get_ref<const std::string&>()));
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  // The whole string has to be a number: "1.5" is read and rounds to 2, while "2/3" stops at the
  // slash and gives none.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return rounded(parsed);
}

// A sentence number: at least 1 and within 32 bits (a larger one would wrap onto another
// sentence, so it drops the element).
std::optional<std::uint32_t> sentence_number(std::optional<std::int64_t> number) {
  if (!number || *number < 1 || *number > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*number);
}

// A missing key, a value that is not a string and a blank string all give "", so callers need just
// one emptiness test.
std::string trimmed_string(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return "";
  return std::string(text::trim_white_space(found->get_ref<const std::string&>()));
}

// Accepts a bare string or an object with `text`; a bare string has no evidence, as
// read_evidence_refs returns an empty list for anything but an object. Blank text drops the
// sentence. Note ids are not read from the answer.
std::optional<ai::DraftSentence> read_candidate_sentence(const json& element) {
  std::string text;
  if (element.is_string()) {
    text = std::string(text::trim_white_space(element.get_ref<const std::string&>()));
  } else if (element.is_object()) {
    text = trimmed_string(element, "text");
  }
  if (text.empty()) return std::nullopt;
  return ai::DraftSentence{ensure_sentence_end(text), read_evidence_refs(element), std::nullopt};
}

std::optional<DraftCandidate> read_candidate(const json& value) {
  if (!value.is_object()) return std::nullopt;
  DraftCandidate candidate;
  candidate.focus = trimmed_string(value, "focus");
  candidate.skeleton = trimmed_string(value, "skeleton");
  if (auto sentences = value.find("sentences"); sentences != value.end() && sentences->is_array()) {
    for (const json& element : *sentences) {
      if (auto sentence = read_candidate_sentence(element)) {
        candidate.sentences.push_back(std::move(*sentence));
      }
    }
  }
  // Only a real boolean counts; a string such as "true" leaves the default.
  if (auto flag = value.find("insufficient"); flag != value.end() && flag->is_boolean()) {
    candidate.insufficient = flag->get<bool>();
  }
  // A candidate without a usable sentence is dropped, even if it has a focus or is marked
  // insufficient.
  if (candidate.sentences.empty()) return std::nullopt;
  return candidate;
}

// Brings a score into 0 to 2, with 0 also standing for missing or unreadable: 5 gives 2, "1.5"
// rounds to 2, 0.4 rounds to 0.
std::uint8_t score(const json& scores, const char* key) {
  auto found = scores.find(key);
  if (found == scores.end()) return 0;
  const std::optional<std::int64_t> number = read_number(*found);
  if (!number || *number < 1) return 0;
  return *number == 1 ? 1 : 2;
}

// An issue needs a valid sentence number to be kept; a missing type or note is passed on as an
// empty string.
std::optional<CritiqueIssue> read_issue(const json& element) {
  if (!element.is_object()) return std::nullopt;
  auto sentence = element.find("sentence");
  if (sentence == element.end()) return std::nullopt;
  const std::optional<std::uint32_t> number = sentence_number(read_number(*sentence));
  if (!number) return std::nullopt;
  return CritiqueIssue{*number, parse_issue_type(trimmed_string(element, "type")),
                       trimmed_string(element, "note")};
}

std::optional<RevisedSentence> read_revised(const json& element) {
  if (!element.is_object()) return std::nullopt;
  std::optional<std::int64_t> number;
  auto sentence = element.find("sentence");
  if (sentence != element.end()) number = read_number(*sentence);
  // Falls back on `index` when `sentence` is missing or cannot be read as a number, for instance
  // when it holds the sentence itself: {"sentence": "글", "index": 3} gives 3. A readable number is
  // final, so {"sentence": 0, "index": 3} is dropped by the range check and does not become 3.
  if (sentence == element.end() || (!number && !sentence->is_number())) {
    if (auto index = element.find("index"); index != element.end()) number = read_number(*index);
  }
  const std::optional<std::uint32_t> checked = sentence_number(number);
  if (!checked) return std::nullopt;
  // Unlike a draft sentence, a revised one with no text is kept, with an empty string.
  return RevisedSentence{*checked, ensure_sentence_end(trimmed_string(element, "text")),
                         read_evidence_refs(element)};
}

// Restores one field, adding its warnings and the other students it names.
std::string restore_field_text(const PendingRequest& request, std::string_view text,
                               AiRunResult& result) {
  deid::UnmaskResult restored = deid::unmask_answer(text, request.mapping.entries, kOwnAlias);
  result.warnings.insert(result.warnings.end(), restored.warnings.begin(),
                         restored.warnings.end());
  for (std::string& name : restored.other_students) {
    // The same name turns up in the whole text and again in a field, so it is added once, in order
    // of first appearance.
    if (std::find(result.other_students.begin(), result.other_students.end(), name) ==
        result.other_students.end()) {
      result.other_students.push_back(std::move(name));
    }
  }
  // A member of a local is not moved from implicitly on return; without std::move the text would
  // be copied.
  return std::move(restored.text);
}

// Reads the object by stage and restores its texts; false when it has not the stage's shape.
bool read_stage_value(const PendingRequest& request, const json& object, AiRunResult& result) {
  // In each branch the reader runs before any field is restored, so a false return leaves `result`
  // as it was. A request with no stage compares unequal to both values and is read as candidates.
  if (request.stage == storage::AiStage::kCritique) {
    auto critique = read_critique(object);
    if (!critique) return false;
    for (CritiqueIssue& issue : critique->issues) {
      issue.note = restore_field_text(request, issue.note, result);
    }
    result.critique = std::move(critique);
  } else if (request.stage == storage::AiStage::kRevise) {
    auto revised = read_revised_sentences(object);
    if (!revised) return false;
    for (RevisedSentence& sentence : *revised) {
      sentence.text = restore_field_text(request, sentence.text, result);
    }
    result.revised = std::move(revised);
  } else {
    auto candidates = read_candidates(object);
    if (!candidates) return false;
    for (DraftCandidate& candidate : *candidates) {
      candidate.focus = restore_field_text(request, candidate.focus, result);
      for (ai::DraftSentence& sentence : candidate.sentences) {
        sentence.text = restore_field_text(request, sentence.text, result);
      }
    }
    result.candidates = std::move(candidates);
  }
  return true;
}

// Keeps the first of equal warnings and the order of the rest. Repeats are normal, because a
// passage is restored once in the whole text and once more in its field.
void drop_duplicate_warnings(std::vector<AiWarning>& warnings) {
  std::vector<AiWarning> kept;
  for (AiWarning& warning : warnings) {
    if (std::find(kept.begin(), kept.end(), warning) == kept.end()) {
      kept.push_back(std::move(warning));
    }
  }
  warnings = std::move(kept);
}

}  // namespace

AiRunResult parse_stage_answer(const PendingRequest& request, const ExtractedAnswer& answer,
                               std::uint64_t duration_ms, std::optional<std::string> model) {
  AiRunResult result;
  // Has to precede the next line: restore_field_text appends to result.warnings, and this
  // assignment would wipe out what it added.
  result.warnings = answer.warnings;
  result.text = restore_field_text(request, answer.text, result);
  if (request.json) {
    // Searches the masked text, not result.text: names are put back after parsing, so a quote or
    // backslash in a name cannot disturb the JSON, and no field is restored twice.
    auto found = extract_json_object(answer.text);
    if (found && read_stage_value(request, found->value, result)) {
      if (found->repaired) {
        result.warnings.push_back(
            {AiWarningCode::kJsonRepaired,
             "답의 끝부분을 잘라 내고 읽었습니다. 문장이 빠지지 않았는지 확인하세요."});
      }
    } else {
      // Covers both no object found and an object without the stage's shape. The restored text is
      // already in the result, so the answer is still returned.
      result.warnings.push_back(
          {AiWarningCode::kJsonParseFailed,
           "AI 답을 정해진 형식으로 읽지 못했습니다. 받은 글을 그대로 보여 줍니다. 다시 "
           "요청하거나, 복사·붙이기라면 답 전체를 다시 붙이세요."});
    }
  }
  result.request_id = request.request_id;
  result.provider_id = request.provider_id;
  result.stage = request.stage;
  result.duration_ms = duration_ms;
  result.model = std::move(model);
  // Comes last, once the envelope, the restorations and the parsing have added their warnings.
  drop_duplicate_warnings(result.warnings);
  return result;
}

// Takes a `candidates` array or, failing that, a single candidate at the top level: {"sentences":
// ["가"]} gives one candidate with the sentence "가.". When `candidates` is an array, even an empty
// one, top-level sentences are ignored. The pointers refer into `object` and do not outlive the
// call.
std::optional<std::vector<DraftCandidate>> read_candidates(const json& object) {
  std::vector<const json*> values;
  if (auto list = object.find("candidates"); list != object.end() && list->is_array()) {
    for (const json& value : *list) values.push_back(&value);
  } else if (object.contains("sentences")) {
    values.push_back(&object);
  }
  std::vector<DraftCandidate> candidates;
  for (const json* value : values) {
    if (auto candidate = read_candidate(*value)) candidates.push_back(std::move(*candidate));
  }
  if (candidates.empty()) return std::nullopt;
  return candidates;
}

// Only the `scores` object is required. Unreadable issues are dropped, and a critique without
// issues is still valid.
std::optional<CritiqueResult> read_critique(const json& object) {
  auto scores = object.find("scores");
  if (scores == object.end() || !scores->is_object()) return std::nullopt;
  CritiqueResult critique;
  if (auto issues = object.find("issues"); issues != object.end() && issues->is_array()) {
    for (const json& element : *issues) {
      if (auto issue = read_issue(element)) critique.issues.push_back(std::move(*issue));
    }
  }
  CritiqueScores& s = critique.scores;
  s.evidence = score(*scores, "evidence");
  s.specificity = score(*scores, "specificity");
  auto process = scores->find("process_change");
  // The camel-case key is used only when the snake-case one is missing or unreadable: "?" beside a
  // processChange of 2 gives 2, but a readable 0 stays 0.
  const bool readable = process != scores->end() && read_number(*process).has_value();
  s.process_change = score(*scores, readable ? "process_change" : "processChange");
  s.fit = score(*scores, "fit");
  s.competency = score(*scores, "competency");
  s.style = score(*scores, "style");
  return critique;
}

std::optional<std::vector<RevisedSentence>> read_revised_sentences(const json& object) {
  auto sentences = object.find("sentences");
  if (sentences == object.end() || !sentences->is_array()) return std::nullopt;
  std::vector<RevisedSentence> revised;
  for (const json& element : *sentences) {
    if (auto sentence = read_revised(element)) revised.push_back(std::move(*sentence));
  }
  // None, rather than an empty list, makes read_stage_value report the shape as wrong.
  if (revised.empty()) return std::nullopt;
  return revised;
}

// Takes an array or a single value. Strings are split at spaces, commas and slashes, and the
// pieces are normalized: "E1, E2/3" gives E1, E2, E3. For "E 1" the lone "E" has no digits and is
// dropped, and "1" gives E1.
std::vector<std::string> read_evidence_refs(const json& element) {
  std::vector<std::string> ids;
  if (!element.is_object()) return ids;
  auto evidence = element.find("evidence");
  if (evidence == element.end()) return ids;
  std::vector<json> values;
  const auto add = [&values](const json& value) {
    if (!value.is_string()) {
      values.push_back(value);
      return;
    }
    std::string piece;
    const auto flush = [&] {
      const std::string_view t = text::trim_white_space(piece);
      if (!t.empty()) values.emplace_back(std::string(t));
      piece.clear();
    };
    // Going byte by byte is sound in UTF-8, as these ASCII separators do not occur inside a
    // multi-byte character.
    for (char c : value.get_ref<const std::string&>()) {
      if (c == ' ' || c == ',' || c == '/') {
        flush();
      } else {
        piece += c;
      }
    }
    flush();
  };
  if (evidence->is_array()) {
    for (const json& value : *evidence) add(value);
  } else {
    add(*evidence);
  }
  for (const json& value : values) {
    auto id = normalize_evidence_ref(value);
    // Duplicates are compared after normalizing, so "E1", "1" and "e01" end up as a single E1.
    if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(std::move(*id));
  }
  return ids;
}

// Accepts digits with at most one E or e beside them and writes them as E plus the number without
// leading zeros: "e007" gives E7, "000" gives E0. A number goes through its JSON text, so 3 gives
// E3, while 1.5 and -1 are refused for the point and the sign.
std::optional<std::string> normalize_evidence_ref(const json& value) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_number()) {
    text = value.dump();
  } else {
    return std::nullopt;
  }
  std::string digits;
  std::string rest;
  for (char32_t c : text::to_code_points(text)) {
    if (c >= '0' && c <= '9') {
      digits += static_cast<char>(c);
    } else if (!text::is_unicode_white_space(c)) {
      text::append_utf8(rest, c);
    }
  }
  if (digits.empty() || !(rest.empty() || rest == "E" || rest == "e")) return std::nullopt;
  const std::size_t first = digits.find_first_not_of('0');
  return "E" + (first == std::string::npos ? std::string("0") : digits.substr(first));
}

std::string ensure_sentence_end(std::string_view text) {
  std::string out(text::trim_white_space(text));
  if (out.empty()) return out;
  // Looks at the last code point, not the last byte, because the ideographic full stop takes three
  // bytes in UTF-8.
  const char32_t last = text::char_before(out, out.size()).value;
  if (last != U'.' && last != U'?' && last != U'!' && last != U'\u3002') out += '.';
  return out;
}

StageCheckContext gather_check_context(const storage::RecordStoreRead& records,
                                       const storage::Student& student,
                                       const storage::SectionDef& section,
                                       const std::optional<std::string>& class_id) {
  StageCheckContext context;
  context.classmates = gather_class_context(records, student.meta.id, section, class_id).classmates;
  if (class_id) {
    // Without a class id, or when the class is not found, the subject keeps its default.
    if (auto chosen = records.get_class(*class_id)) context.subject = chosen->subject;
  }
  context.check_rules = records.check_rules_for_year();
  context.lint_rules = records.lint_rules_for_year();
  const storage::Settings settings = records.settings_snapshot();
  context.school_names = lint::school_name_variants(settings.profile.school_name);
  // Needs the school name variants from the line above; both come from the same settings snapshot.
  context.terms = lint::extra_term_list(settings.ai.extra_scrub_terms, context.school_names);
  context.section_key = section.key;
  context.limit_bytes = section.limit.bytes;
  return context;
}

}  // namespace mireudam::ai::pipeline

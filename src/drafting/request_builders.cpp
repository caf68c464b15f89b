/*
 * Builds the AI requests about one student and one record section: a request from a chosen
 * template, a first draft, and the follow-up stages critique, revise and shorten. Each path purges
 * expired requests, checks provider, student, section and AI scope, gathers the notes, keywords
 * and lists its template needs, renders it, and gives the result to seal, which passes it to
 * seal_pending_request with the runtime's services. The first failure ends the path, so nothing is
 * sealed after an error. Avoid lists are masked and critique lines filtered for personal fragments
 * before they reach the template.
 */
#include "drafting/request_builders.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>

#include "deid/fixed_patterns.h"
#include "deid/name_rules.h"
#include "deid/text_fold.h"
#include "domain/lint_context.h"
#include "domain/mask_context.h"
#include "drafting/checks/run_draft_check.h"
#include "drafting/internal/avoid_lists.h"
#include "drafting/internal/class_context.h"
#include "drafting/internal/request_log.h"
#include "drafting/internal/stage_answers.h"
#include "drafting/note_evidence.h"
#include "lint/lint_engine.h"
#include "lint/neis_length.h"
#include "providers/ai_runtime.h"
#include "text/sentence_split.h"
#include "text/utf8.h"

namespace mireudam::ai::pipeline {
namespace {

using deid::AiWarning;
using deid::AiWarningCode;

constexpr std::string_view kAlias = "학생A";

// The student and section a request is about, with the settings read at its start.
struct RequestSubject {
  storage::Settings settings;
  storage::Student student;
  storage::SectionDef section;
};

std::vector<OfferedProvider> offered_providers(const AiRuntime& runtime) {
  std::vector<OfferedProvider> offered;
  for (const std::shared_ptr<Provider>& provider : runtime.providers()) {
    offered.push_back(offered_provider(runtime, *provider));
  }
  return offered;
}

Result<PreparedRequest, AiError> seal(const AiRuntime& runtime,
                                      const storage::RecordStoreRead& records, SealInput input) {
  // Every provider of the runtime is described here, not just the one the request names.
  const std::vector<OfferedProvider> offered = offered_providers(runtime);
  // The callback holds runtime by reference and logs the request as prepared when the sealing
  // calls it.
  const SealServices services{
      runtime.pending(), records, runtime.clock(), runtime.random(), offered,
      [&runtime](const PendingRequest& request) {
        log_request_event(runtime, request, AiLogStatus::kPrepared);
      }};
  return seal_pending_request(services, std::move(input));
}

Result<void, AiError> check_provider(const AiRuntime& runtime, storage::ProviderId id) {
  // An id can be a valid enum value and still have no provider in this runtime; that case stops
  // here.
  if (runtime.provider(id) != nullptr) return {};
  return fail(plain_ai_error(AiErrorCode::kUnknown, fmt::format("'{}' 제공자는 아직 쓸 수 없습니다.",
                                                                json::enum_name(id))));
}

Result<storage::Student, AiError> find_student(const storage::RecordStoreRead& records,
                                               std::string_view id) {
  std::optional<storage::Student> student = records.get_student(id);
  if (!student) return fail(record_not_found("학생"));
  return std::move(*student);
}

Result<storage::SectionDef, AiError> find_section(const storage::RecordStoreRead& records,
                                                  std::string_view key) {
  std::optional<storage::SectionDef> section = records.section_def_by_key(key);
  if (!section) return fail(record_not_found("학교생활기록부 항목"));
  return std::move(*section);
}

// Purge, settings, provider, student, section: the prologue of ai_prepare and the stages.
Result<RequestSubject, AiError> open_request(const AiRuntime& runtime,
                                             const storage::RecordStoreRead& records,
                                             storage::ProviderId provider,
                                             std::string_view student_id,
                                             std::string_view section_key) {
  // The purge runs before any check, so it happens even when this request then fails.
  runtime.pending().purge_expired();
  // One snapshot serves the scope check, the school year and the lint context, so a change of
  // settings midway cannot split a request.
  storage::Settings settings = records.settings_snapshot();
  // The order of the checks decides which message the teacher sees when several things are
  // missing: provider, then student, then section.
  if (auto usable = check_provider(runtime, provider); !usable) return fail(usable.error());
  auto student = find_student(records, student_id);
  if (!student) return fail(student.error());
  auto section = find_section(records, section_key);
  if (!section) return fail(section.error());
  return RequestSubject{std::move(settings), std::move(*student), std::move(*section)};
}

std::optional<storage::Class> request_class(const storage::RecordStoreRead& records,
                                            const std::optional<std::string>& class_id) {
  // A missing class id is not an error; the request goes on without a class record.
  if (!class_id) return std::nullopt;
  return records.get_class(*class_id);
}

TemplateBasics request_basics(const RequestSubject& subject,
                              std::optional<storage::Class> class_record) {
  TemplateBasics basics;
  basics.alias = std::string(kAlias);
  basics.student = subject.student;
  basics.section = subject.section;
  basics.class_record = std::move(class_record);
  const std::uint32_t year = subject.settings.profile.school_year;
  // A profile year of 0 counts as unset, and the student's own school year steps in.
  basics.year = year != 0 ? year : subject.student.school_year;
  basics.semester = subject.settings.profile.semester;
  return basics;
}

bool is_draft_screen_stage(storage::AiStage stage) {
  return stage == storage::AiStage::kDraft || stage == storage::AiStage::kCritique ||
         stage == storage::AiStage::kRevise || stage == storage::AiStage::kShorten;
}

bool belongs_to_draft_screen(const std::optional<storage::AiStage>& asked,
                             const storage::Template& prompt) {
  // The stage the caller asks for is enough by itself. Without it, only a JSON template made for
  // one of the four draft stages belongs to the draft screen; a template in another format passes
  // even if it has such a stage.
  if (asked && is_draft_screen_stage(*asked)) return true;
  return prompt.format == storage::TemplateFormat::kJson && prompt.stage &&
         is_draft_screen_stage(*prompt.stage);
}

// The picked notes in the order of their ids, each once; another student's notes and ids that
// name no live note are dropped without a trace.
std::vector<storage::Note> picked_notes(const storage::RecordStoreRead& records,
                                        const storage::Student& student,
                                        const std::vector<std::string>& ids) {
  // This list is only searched, so the order in which the store returns the notes does not matter;
  // the result follows ids.
  const std::vector<storage::Note> found = records.notes_by_ids(ids);
  std::vector<storage::Note> picked;
  std::set<std::string_view> seen;
  for (const std::string& id : ids) {
    // The views in the set point into ids, which outlives it. Skipping a repeated id keeps one
    // note from getting two E labels later.
    if (!seen.insert(id).second) continue;
    auto note = std::find_if(found.begin(), found.end(),
                             [&id](const storage::Note& n) { return n.meta.id == id; });
    if (note == found.end() || note->student_id != student.meta.id) continue;
    picked.push_back(*note);
  }
  return picked;
}

std::optional<AiWarning> over_limit_warning(const storage::SectionDef& section,
                                            std::string_view current_text) {
  const std::uint64_t bytes = lint::neis_length(current_text).bytes;
  // A text of exactly the limit gives no warning.
  if (bytes <= section.limit.bytes) return std::nullopt;
  // The number of characters is an estimate from the bytes: 1600 bytes give 1600 / 2.46 = 650.4,
  // shown as about 650.
  const auto approx = std::llround(static_cast<double>(bytes) / 2.46);
  return AiWarning{AiWarningCode::kOverLimit,
                   fmt::format("지금 글이 「{}」 한도 {}바이트를 넘습니다(현재 {}바이트, 약 {}자).",
                               section.label, section.limit.bytes, bytes, approx)};
}

std::optional<AiWarning> lint_errors_warning(const RequestSubject& subject,
                                             const lint::CompiledLintRuleSet& rules,
                                             const std::optional<storage::Class>& class_record,
                                             std::string_view current_text) {
  const lint::LintContext context = domain::lint_context_for_settings(
      subject.settings, class_record ? class_record->subject : std::nullopt);
  std::vector<std::string> items;
  for (const lint::LintIssue& issue :
       lint::lint_text(current_text, subject.section.key, rules, context)) {
    // Findings of any other severity are passed over and do not enter the count.
    if (issue.severity != lint::LintSeverity::kError) continue;
    items.push_back(fmt::format("「{}」({})", issue.matched, issue.category));
  }
  if (items.empty()) return std::nullopt;
  // The count is taken before the list is cut, so the message keeps the true total: 7 hits show
  // the first five and then "외 2건".
  const std::size_t count = items.size();
  if (count > 5) {
    items.resize(5);
    items.push_back(fmt::format("외 {}건", count - 5));
  }
  return AiWarning{AiWarningCode::kLintErrors,
                   fmt::format("지금 글에 학교생활기록부에 쓸 수 없는 표현 {}건이 있습니다: {}. "
                               "확정 전에 고치세요.",
                               count, fmt::join(items, ", "))};
}

std::vector<EvidenceNote> chained(const std::vector<EvidenceNote>& evidence,
                                  const std::vector<EvidenceNote>& concerns) {
  // Evidence stays ahead of concerns, and the entries keep the labels they came with.
  std::vector<EvidenceNote> all = evidence;
  all.insert(all.end(), concerns.begin(), concerns.end());
  return all;
}

std::vector<EvidenceNote> without_notes(const std::vector<EvidenceNote>& entries,
                                        const std::set<std::string, std::less<>>& excluded) {
  std::vector<EvidenceNote> kept;
  for (const EvidenceNote& entry : entries) {
    // Kept entries are copied with their labels, not renumbered: dropping E2 from E1, E2, E3
    // leaves E1 and E3, so a citation still means the note it had in the plan.
    if (!excluded.contains(entry.note_id)) kept.push_back(entry);
  }
  return kept;
}

// The student's notes, in the store's order, that stand behind one of the evidence entries.
std::vector<storage::Note> notes_behind(const storage::RecordStoreRead& records,
                                        const storage::Student& student,
                                        const std::vector<EvidenceNote>& evidence) {
  std::vector<storage::Note> behind;
  // The student's notes are walked, not the entries, so an entry whose note the store does not
  // return for this student has no counterpart in the result.
  for (storage::Note& note : records.notes_of_student(student.meta.id)) {
    const bool cited = std::any_of(evidence.begin(), evidence.end(), [&note](const EvidenceNote& e) {
      return e.note_id == note.meta.id;
    });
    if (cited) behind.push_back(std::move(note));
  }
  return behind;
}

std::string chosen_skeleton(const DraftPlan& plan, const DraftPrepareInput& input) {
  std::vector<std::string> ids;
  for (const storage::SkeletonDef& skeleton : plan.skeletons) ids.push_back(skeleton.id);
  std::string current = plan.skeleton;
  // A requested skeleton counts only if the plan offers it; an unknown id leaves the plan's own
  // choice in place without an error.
  if (input.skeleton && std::find(ids.begin(), ids.end(), *input.skeleton) != ids.end()) {
    current = *input.skeleton;
  }
  // Regenerating steps on from the current skeleton, even when the caller has just requested that
  // one.
  if (input.regenerate.value_or(false)) return next_skeleton_id(ids, current);
  return current;
}

AvoidLists rebuilt_avoid_lists(const storage::RecordStoreRead& records,
                               const storage::Student& student,
                               const storage::SectionDef& section,
                               const std::optional<std::string>& class_id,
                               std::vector<std::string> own_previous,
                               const std::vector<EvidenceNote>& own,
                               const std::vector<std::string>& keywords, bool with_trait_orders) {
  const auto taxonomy = records.taxonomy_for_year();
  // The pointer refers to what taxonomy holds, so taxonomy has to live until the trait orders are
  // built. Null stands for a year without a card list.
  const storage::Taxonomy* cards = taxonomy ? &*taxonomy : nullptr;
  const ClassContext context = gather_class_context(records, student.meta.id, section, class_id);
  const deid::StudentMaskTerms terms = domain::build_student_mask_context(records, student);
  // Only a regenerated draft asks for the trait orders; the revise stage passes false and gets an
  // empty list.
  const std::vector<std::string> trait_orders =
      with_trait_orders ? classmate_trait_orders(records, context.classmates, cards)
                        : std::vector<std::string>{};
  // The same terms serve twice: first to prepare the classmates' texts, then to mask the finished
  // lists. The lists before masking must not leave this function, as they are built from
  // classmates' texts and the student's own sentences.
  const AvoidLists lists = compute_avoid_lists(
      own_previous, maskable_classmate_texts(context.classmates, terms),
      own_evidence_text(own, keywords), trait_orders, *records.check_rules_for_year());
  return mask_avoid_lists(lists, terms);
}

// The folded name forms of everyone the request's table knows, the teacher and the school.
std::vector<std::string> folded_personal_forms(const deid::StudentMaskTerms& terms) {
  std::vector<std::string> forms;
  const auto add = [&forms](std::string_view form) {
    // Folded with the same function as the quotes in quotes_personal_fragment; with different
    // folding the two would not match.
    std::string folded = deid::fold_for_match(form).folded;
    if (!folded.empty()) forms.push_back(std::move(folded));
  };
  for (const std::string& form : deid::student_name_forms(terms.student)) add(form);
  for (const deid::PersonTerm& other : terms.other_students) {
    for (const std::string& form : deid::student_name_forms(other)) add(form);
  }
  for (const std::string& teacher : terms.teacher_names) add(teacher);
  if (terms.school_name) {
    for (const std::string& form : deid::school_name_mask_variants(*terms.school_name)) add(form);
  }
  return forms;
}

// Whether a check line quotes (「…」) a piece of a personal form: a surname cut off a spaced
// name (「김」 of 「김 하늘은」) or part of the school, which the masking of the whole line could
// not recognise.
bool quotes_personal_fragment(std::string_view line, const std::vector<std::string>& forms) {
  constexpr std::string_view kOpen = "「";
  constexpr std::string_view kClose = "」";
  // The search resumes right after the opening mark, not after the closing one, so a quote inside
  // a quote is tested as well. An opening mark without a closing one ends the search.
  for (std::size_t open = line.find(kOpen); open != std::string_view::npos;
       open = line.find(kOpen, open + kOpen.size())) {
    const std::size_t start = open + kOpen.size();
    const std::size_t close = line.find(kClose, start);
    if (close == std::string_view::npos) break;
    const std::string quoted = deid::fold_for_match(line.substr(start, close - start)).folded;
    // An empty string is found in every form, so without this skip a quote that folds to nothing
    // would count as personal.
    if (quoted.empty()) continue;
    for (const std::string& form : forms) {
      // The quote has to be a piece of the form, not the other way round, so a long quoted
      // sentence does not match merely because a name occurs in it.
      if (form.find(quoted) != std::string::npos) return true;
    }
  }
  return false;
}

// The ASCII words of `text` (runs of letters and digits), lower-cased.
std::set<std::string> ascii_words(std::string_view text) {
  std::set<std::string> words;
  std::string word;
  for (const char c : text) {
    // The casts keep bytes above 127 from reaching isalnum and tolower as negative values, which
    // would be undefined. In the default C locale the bytes of Korean letters end a word, so
    // "kim은" gives "kim".
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.insert(std::move(word));
      // After the insert the string may be moved from or, for a repeated word, untouched, so it is
      // cleared before the next word starts.
      word.clear();
    }
  }
  if (!word.empty()) words.insert(std::move(word));
  return words;
}

// The words of the e-mail addresses the candidate's sentences hold. A sentence's address is
// masked whole, but a check line names its words on their own (「daon」 of daon.kim@…, or "근거에
// 없는 말: daon, kim"), where the masking of the line no longer sees an address.
std::set<std::string> address_words(const DraftCandidate& candidate) {
  const re2::RE2& email = deid::email_pattern();
  std::set<std::string> words;
  for (const DraftSentence& sentence : candidate.sentences) {
    const re2::StringPiece text(sentence.text);
    std::size_t at = 0;
    re2::StringPiece found;
    while (at < text.size() &&
           email.Match(text, at, text.size(), re2::RE2::UNANCHORED, &found, 1)) {
      // The words after the @ are collected too, so a check line that names one of those is also
      // held back.
      words.merge(ascii_words(std::string_view(found.data(), found.size())));
      // The next search starts where this match ended, which collects every address of a sentence
      // that holds several.
      at = static_cast<std::size_t>(found.data() + found.size() - text.data());
      // An empty match would leave the position where it was and the loop would not end.
      if (found.empty()) ++at;
    }
  }
  return words;
}

bool names_an_address_word(std::string_view line, const std::set<std::string>& words) {
  if (words.empty()) return false;
  const std::set<std::string> own = ascii_words(line);
  // Whole words are compared: with "kim" in the set, a line with the word "kim" is a hit and one
  // with "kimono" is not.
  return std::any_of(own.begin(), own.end(),
                     [&](const std::string& word) { return words.count(word) != 0; });
}

std::vector<std::string> critique_lines(const storage::RecordStoreRead& records,
                                        const RequestSubject& subject, const StageInput& input,
                                        const std::vector<EvidenceNote>& evidence,
                                        const std::vector<std::string>& keywords) {
  const StageCheckContext stage =
      gather_check_context(records, subject.student, subject.section, input.class_id);
  checks::CheckContext context = checks::draft_check_context(stage, evidence, keywords,
                                                             checks::CheckMode::kDraft, std::string());
  context.own_names = {subject.student.name};
  const checks::CheckResult found = checks::check_draft(input.candidate, context);
  const std::vector<std::string> forms =
      folded_personal_forms(domain::build_student_mask_context(records, subject.student));
  const std::set<std::string> addresses = address_words(input.candidate);
  std::vector<std::string> lines;
  for (const checks::CheckIssue& issue : found.issues) {
    std::string line = critique_check_line(issue);
    // A line that may give away a piece of a name, the school or an address is dropped whole, so
    // the critique can get fewer lines than the check found issues.
    if (!quotes_personal_fragment(line, forms) && !names_an_address_word(line, addresses)) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::uint32_t clamp_u32(std::uint64_t value) {
  // A value beyond 32 bits stops at the maximum; a plain cast would wrap it to a small number.
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

ShortenFigures shorten_figures(const DraftCandidate& candidate, std::uint32_t limit_bytes) {
  std::string text;
  for (const DraftSentence& sentence : candidate.sentences) {
    // The single spaces between sentences are part of the measured text, so they count toward the
    // bytes.
    if (!text.empty()) text += ' ';
    text += text::trim_white_space(sentence.text);
  }
  ShortenFigures figures;
  figures.current_bytes = clamp_u32(lint::neis_length(text).bytes);
  figures.limit_bytes = limit_bytes;
  // floor(limit × 0.95) in whole numbers, so 1500 gives exactly 1425.
  const std::uint64_t goal = static_cast<std::uint64_t>(limit_bytes) * 95 / 100;
  // With a limit of 1500 and a text of 1600 bytes, 1600 - 1425 = 175 bytes have to go. The
  // comparison guards the subtraction, which is unsigned and would wrap for a text below the goal.
  figures.remove_bytes =
      figures.current_bytes > goal ? clamp_u32(figures.current_bytes - goal) : 0;
  // A text already at or below the goal still asks for one byte less, so the figures given to the
  // template never say that nothing is to be removed.
  if (figures.remove_bytes == 0) figures.remove_bytes = 1;
  return figures;
}

storage::AiStage stage_of(FollowUpStage stage) {
  switch (stage) {
    case FollowUpStage::kCritique:
      return storage::AiStage::kCritique;
    case FollowUpStage::kRevise:
      return storage::AiStage::kRevise;
    case FollowUpStage::kShorten:
      return storage::AiStage::kShorten;
  }
  // Reached only by a value the switch does not name.
  return storage::AiStage::kCritique;
}

}  // namespace

OfferedProvider offered_provider(const AiRuntime& runtime, const Provider& provider) {
  const ProviderManifests& manifests = runtime.manifest().providers;
  OfferedProvider entry;
  entry.id = provider.id();
  // Every mode other than kSync is offered as a roundtrip.
  entry.mode =
      provider.mode() == ProviderMode::kSync ? RequestMode::kSync : RequestMode::kRoundtrip;
  // An id without a CLI manifest keeps the default of takes_system_prompt, and one without an HTTP
  // manifest the default of data_warning.
  if (const CliManifest* cli = manifests.cli(entry.id)) {
    entry.takes_system_prompt = !cli->run.system_prompt_args.empty();
  }
  if (const HttpManifest* http = manifests.http(entry.id)) entry.data_warning = http->data_warning;
  return entry;
}

std::vector<std::string> keywords_for_evidence(const storage::Student& student,
                                               std::string_view section_key,
                                               const std::vector<EvidenceNote>& evidence) {
  // A keyword tied to a note counts only while that note is among the given entries, so leaving a
  // note out also takes its keywords out of the prompt. The draft and follow-up paths therefore
  // pass evidence and concerns together.
  return student_section_keywords(student, section_key, [&evidence](std::string_view note_id) {
    return std::any_of(evidence.begin(), evidence.end(),
                       [note_id](const EvidenceNote& e) { return e.note_id == note_id; });
  });
}

std::string critique_check_line(const checks::CheckIssue& issue) {
  std::string text;
  // For duplicate and similar sentences fixed wording takes the place of the check's own message,
  // so nothing that message holds reaches the prompt by this way; a missing similarity prints as
  // 0.00. Every other code passes its message on unchanged.
  switch (issue.code) {
    case checks::CheckCode::kDuplicateSentence:
      text = "같은 반 다른 학생의 글에 똑같은 문장이 있습니다.";
      break;
    case checks::CheckCode::kSimilarSentence:
      text = fmt::format("같은 반 다른 학생의 문장과 비슷합니다(유사도 {:.2f}).",
                         issue.similarity.value_or(0.0));
      break;
    default:
      text = issue.message;
      break;
  }
  // An issue without a sentence number gets no prefix; a number is printed as it is stored,
  // without a shift by one.
  if (!issue.sentence) return text;
  return fmt::format("{}번 문장: {}", *issue.sentence, text);
}

Result<PreparedRequest, AiError> prepare_template_request(const AiRuntime& runtime,
                                                          const storage::RecordStoreRead& records,
                                                          const AiRequestInput& input) {
  auto subject =
      open_request(runtime, records, input.provider_id, input.student_id, input.section_key);
  if (!subject) return fail(subject.error());
  auto prompt =
      check_ai_scope(records, input.template_id, input.section_key, subject->settings.ai.scope);
  if (!prompt) return fail(prompt.error());
  // This comes after the scope check, so a template that fails there is reported with that reason.
  if (belongs_to_draft_screen(input.stage, *prompt)) {
    return fail(plain_ai_error(
        AiErrorCode::kUnknown,
        "이 템플릿은 초안 화면에서만 쓸 수 있습니다. 「초안 만들기」 화면을 여세요."));
  }
  std::optional<storage::Class> class_record = request_class(records, input.class_id);
  const auto lint_rules = records.lint_rules_for_year();

  std::vector<storage::Note> kept;
  std::vector<std::string> reasons;
  for (storage::Note& note : picked_notes(records, subject->student, input.note_ids)) {
    // A note with a flag or a sensitive expression is held back even though the teacher picked it;
    // only its reason goes on, into the notice for the teacher.
    if (auto reason = note_exclusion_reason(note, *lint_rules)) {
      reasons.push_back(std::move(*reason));
    } else {
      kept.push_back(std::move(note));
    }
  }
  TemplateExtras extras;
  for (const storage::Note& note : kept) {
    // The labels count the kept notes, so they have no gaps: if the second of three picked notes
    // is held back, the first and third become E1 and E2.
    extras.evidence.push_back(make_evidence_note(fmt::format("E{}", extras.evidence.size() + 1),
                                                 note, input.section_key, nullptr));
  }
  extras.keywords = keywords_for_evidence(subject->student, input.section_key, extras.evidence);

  // Both findings travel with the request as warnings and do not stop it.
  std::vector<AiWarning> warnings;
  if (auto over = over_limit_warning(subject->section, input.current_text)) {
    warnings.push_back(std::move(*over));
  }
  if (auto lint = lint_errors_warning(*subject, *lint_rules, class_record, input.current_text)) {
    warnings.push_back(std::move(*lint));
  }

  TemplateBasics basics = request_basics(*subject, class_record);
  // The notes are moved away here, so the evidence entries and the keywords drawn from them have
  // to be made earlier.
  basics.notes = std::move(kept);
  basics.current_text = input.current_text;
  basics.extra_instruction = input.extra_instruction;
  auto rendered = render_prompt_template(*prompt, basics, extras);
  if (!rendered) return fail(rendered.error());

  // The stage the caller names wins over the template's own; with neither, it stays unset.
  const std::optional<storage::AiStage> stage = input.stage ? input.stage : prompt->stage;
  return seal(runtime, records,
              SealInput{std::move(*rendered), std::move(warnings), input.class_id,
                        domain::notes_excluded_notice(reasons), asked_model(input.options),
                        subject->student, input.section_key, *prompt, input.provider_id, stage});
}

Result<DraftPrepared, AiError> prepare_draft_request(const AiRuntime& runtime,
                                                     const storage::RecordStoreRead& records,
                                                     const DraftPrepareInput& input) {
  runtime.pending().purge_expired();
  if (auto usable = check_provider(runtime, input.provider_id); !usable) {
    return fail(usable.error());
  }
  storage::Settings settings = records.settings_snapshot();
  // The plan comes before the scope check because it names the template to be checked. An error of
  // the plan is therefore reported ahead of one about the scope.
  auto plan = build_draft_plan(records, {input.student_id, input.section_key, input.class_id});
  if (!plan) return fail(plan.error());
  auto prompt = check_ai_scope(records, plan->template_id, input.section_key, settings.ai.scope);
  if (!prompt) return fail(prompt.error());
  auto student = find_student(records, input.student_id);
  if (!student) return fail(student.error());
  auto section = find_section(records, input.section_key);
  if (!section) return fail(section.error());
  RequestSubject subject{std::move(settings), std::move(*student), std::move(*section)};

  // The const reference keeps the temporary that value_or returns alive until the end of the
  // function.
  const auto& dropped = input.excluded_note_ids.value_or(std::vector<std::string>{});
  const std::set<std::string, std::less<>> excluded(dropped.begin(), dropped.end());
  const std::vector<EvidenceNote> evidence = without_notes(plan->evidence, excluded);
  const std::vector<EvidenceNote> concerns = without_notes(plan->concerns, excluded);
  // Coverage is judged after the caller's exclusions and on the evidence alone, without the
  // concerns. Leaving out too many notes therefore ends here, before anything is rendered or
  // sealed.
  if (auto hint = coverage_hint(subject.section.key,
                                notes_behind(records, subject.student, evidence))) {
    return fail(plain_ai_error(
        AiErrorCode::kInsufficientEvidence,
        fmt::format("근거 부족: {}. 인터뷰에서 장면을 더 적거나, 직접 쓴 글을 편집기에서 윤문하세요.",
                    *hint)));
  }

  const std::string skeleton = chosen_skeleton(*plan, input);
  // Keywords and avoid lists look at evidence and concerns together, while the template receives
  // them apart.
  const std::vector<EvidenceNote> own = chained(evidence, concerns);
  std::vector<std::string> keywords =
      keywords_for_evidence(subject.student, subject.section.key, own);
  const bool regenerate = input.regenerate.value_or(false);
  // Without regenerate the avoid lists stay as the plan built them. With it they are rebuilt from
  // the student's earlier sentences plus those of the texts sent in previous, split into sentences
  // first because the lists work on single sentences.
  if (regenerate) {
    std::vector<std::string> previous =
        own_previous_sentences(records, subject.student, subject.section);
    for (const std::string& text : input.previous.value_or(std::vector<std::string>{})) {
      for (std::string& sentence : text::split_record_sentences(text)) {
        previous.push_back(std::move(sentence));
      }
    }
    plan->avoid = rebuilt_avoid_lists(records, subject.student, subject.section, input.class_id,
                                      std::move(previous), own, keywords, true);
  }
  // The plan goes back to the caller, so it takes over the skeleton and keywords this request
  // really uses. The keywords are copied here because the extras take them by move further down.
  plan->skeleton = skeleton;
  plan->keywords = keywords;

  TemplateExtras extras;
  extras.evidence = evidence;
  extras.concerns = concerns;
  extras.keywords = std::move(keywords);
  extras.avoid = plan->avoid;
  auto step = std::find_if(plan->skeletons.begin(), plan->skeletons.end(),
                           [&skeleton](const storage::SkeletonDef& s) { return s.id == skeleton; });
  // The prompt gets no skeleton when the plan's list lacks the chosen id.
  if (step != plan->skeletons.end()) extras.skeleton = *step;
  extras.target = plan->target;
  const TemplateBasics basics = request_basics(subject, request_class(records, input.class_id));
  auto rendered = render_prompt_template(*prompt, basics, extras);
  if (!rendered) return fail(rendered.error());

  std::vector<std::string> reasons;
  // The notice is built from the notes the plan left out; those the caller excluded by id are not
  // in it.
  for (const ExcludedNote& note : plan->excluded) reasons.push_back(note.reason);
  auto prepared = seal(
      runtime, records,
      SealInput{std::move(*rendered), {}, input.class_id, domain::notes_excluded_notice(reasons),
                asked_model(input.options), subject.student, input.section_key, *prompt,
                input.provider_id, storage::AiStage::kDraft});
  if (!prepared) return fail(prepared.error());
  return DraftPrepared{std::move(*prepared), std::move(*plan)};
}

Result<PreparedRequest, AiError> prepare_stage_request(const AiRuntime& runtime,
                                                       const storage::RecordStoreRead& records,
                                                       FollowUpStage stage,
                                                       const StageInput& input) {
  auto subject =
      open_request(runtime, records, input.provider_id, input.student_id, input.section_key);
  if (!subject) return fail(subject.error());
  const storage::AiStage ai_stage = stage_of(stage);
  // The template id is derived from the section key and the stage name, joined by a dot. If no
  // template has that id, check_ai_scope reports it as not found.
  const std::string template_id =
      fmt::format("{}.{}", subject->section.key, json::enum_name(ai_stage));
  auto prompt = check_ai_scope(records, template_id, input.section_key, subject->settings.ai.scope);
  if (!prompt) return fail(prompt.error());

  // The notes are read afresh from the store, and each label follows the id's position in
  // evidence_note_ids. The ids have to come in the order used for the draft, or its E numbers
  // would point at other notes.
  const ResolvedEvidence resolved = resolve_evidence_notes(
      records, subject->student.meta.id, subject->section.key, input.evidence_note_ids,
      input.excluded_note_ids.value_or(std::vector<std::string>{}));
  const std::vector<EvidenceNote> own = chained(resolved.evidence, resolved.concerns);
  TemplateExtras extras;
  extras.evidence = resolved.evidence;
  extras.concerns = resolved.concerns;
  extras.keywords = keywords_for_evidence(subject->student, subject->section.key, own);
  // Follow-up stages have no plan to take the target from, so it is worked out from the section's
  // byte limit.
  extras.target = length_target(subject->section.key, subject->section.limit.bytes);
  extras.candidate = input.candidate;

  // Each stage fills only the extras of its own: check lines for critique, issues and avoid lists
  // for revise, byte figures for shorten.
  switch (stage) {
    case FollowUpStage::kCritique:
      extras.checks = critique_lines(records, *subject, input, own, extras.keywords);
      break;
    case FollowUpStage::kRevise:
      // A missing list and an empty one are treated alike, and the request ends before the avoid
      // lists are gathered.
      if (!input.issues || input.issues->empty()) {
        return fail(plain_ai_error(AiErrorCode::kUnknown,
                                   "고칠 문장이 없습니다. 먼저 「비평 받기」로 지적을 받으세요."));
      }
      extras.issues = *input.issues;
      // The empty list means that no earlier sentences of the student are handed in for the avoid
      // lists; trait orders are left out too.
      extras.avoid = rebuilt_avoid_lists(records, subject->student, subject->section,
                                         input.class_id, {}, own, extras.keywords, false);
      break;
    case FollowUpStage::kShorten:
      extras.shorten = shorten_figures(input.candidate, subject->section.limit.bytes);
      break;
  }

  const TemplateBasics basics = request_basics(*subject, request_class(records, input.class_id));
  auto rendered = render_prompt_template(*prompt, basics, extras);
  if (!rendered) return fail(rendered.error());
  // Unlike a template request or a draft, a follow-up carries no notice about left-out notes,
  // since resolve_evidence_notes returns no reasons.
  return seal(runtime, records,
              SealInput{std::move(*rendered), {}, input.class_id, std::nullopt,
                        asked_model(input.options), subject->student, input.section_key, *prompt,
                        input.provider_id, ai_stage});
}

}  // namespace mireudam::ai::pipeline

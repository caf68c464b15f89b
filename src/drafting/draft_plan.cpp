/*
 * Works out what a draft for one student and section should be built from, and turns that plan
 * into JSON. Building runs in stages: look up the student, section and template, sort the notes
 * into evidence, concerns and excluded, read the class context, then derive the skeleton,
 * keywords, avoid lists, hint and target length. Later stages read fields of the plan that earlier
 * ones filled, so their order matters. The smaller functions are pure calculations on their
 * arguments.
 */
#include "drafting/draft_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "domain/mask_context.h"
#include "drafting/internal/avoid_lists.h"
#include "drafting/internal/class_context.h"

namespace mireudam::ai::pipeline {
namespace {

AiError not_found(std::string_view what) {
  return plain_ai_error(
      AiErrorCode::kUnknown,
      fmt::format("{}을(를) 찾을 수 없습니다. 화면을 새로 고친 뒤 다시 시도하세요.", what));
}

// Decides which notes may contribute keywords. Concerns count as well as evidence, while a note
// that was excluded does not.
bool in_request(const DraftPlan& plan, std::string_view note_id) {
  const auto has = [note_id](const std::vector<EvidenceNote>& list) {
    return std::any_of(list.begin(), list.end(),
                       [note_id](const EvidenceNote& e) { return e.note_id == note_id; });
  };
  return has(plan.evidence) || has(plan.concerns);
}

// Needs the plan's evidence, concerns and keywords already filled in, because they make up the
// student's own text that the classmates' expressions are weighed against. The same mask terms
// serve twice, on the classmates' texts before the lists are computed and on the finished lists.
AvoidLists plan_avoid_lists(const storage::RecordStoreRead& records, const storage::Student& student,
                            const DraftPlan& plan, const std::vector<ClassmateText>& classmates,
                            const storage::Taxonomy* cards) {
  const deid::StudentMaskTerms terms = domain::build_student_mask_context(records, student);
  std::vector<EvidenceNote> own = plan.evidence;
  own.insert(own.end(), plan.concerns.begin(), plan.concerns.end());
  const AvoidLists lists = compute_avoid_lists(
      {}, maskable_classmate_texts(classmates, terms), own_evidence_text(own, plan.keywords),
      classmate_trait_orders(records, classmates, cards), *records.check_rules_for_year());
  return mask_avoid_lists(lists, terms);
}

}  // namespace

Result<DraftPlan, AiError> build_draft_plan(const storage::RecordStoreRead& records,
                                            const DraftPlanQuery& query) {
  const std::optional<storage::Student> student = records.get_student(query.student_id);
  if (!student) return fail(not_found("학생"));
  const std::optional<storage::SectionDef> section = records.section_def_by_key(query.section_key);
  if (!section) return fail(not_found("학교생활기록부 항목"));
  // The template is found by naming convention: the section "behavior" needs a template
  // "behavior.draft". A section without one has no draft screen, and the call ends before any
  // notes are read.
  const std::string template_id = section->key + ".draft";
  const std::optional<storage::Template> draft_template = records.template_by_id(template_id);
  if (!draft_template) {
    return fail(plain_ai_error(
        AiErrorCode::kUnknown,
        fmt::format("「{}」 항목은 아직 초안 화면을 쓸 수 없습니다(편집기에서 윤문하세요).",
                    section->label)));
  }

  const auto taxonomy = records.taxonomy_for_year();
  // Points into the local taxonomy, which must stay alive until the last use of cards below. Null
  // stands for a year without a taxonomy.
  const storage::Taxonomy* cards = taxonomy ? &*taxonomy : nullptr;
  const SectionEvidence evidence = collect_section_evidence(
      records.notes_of_student(student->meta.id), section->key, cards,
      *records.lint_rules_for_year());
  const ClassContext context =
      gather_class_context(records, student->meta.id, *section, query.class_id);

  DraftPlan plan;
  plan.student_id = student->meta.id;
  plan.section_key = section->key;
  plan.class_id = query.class_id;
  plan.template_id = template_id;
  plan.evidence = evidence.evidence;
  plan.concerns = evidence.concerns;
  plan.excluded = evidence.excluded;
  plan.skeletons = draft_template->skeletons.value_or(std::vector<storage::SkeletonDef>{});
  // The student's position in the class spreads the skeletons over its members, and the previous
  // member's skeleton keeps two neighbours from sharing one where there is a choice.
  plan.skeleton = choose_skeleton(plan.skeletons, context.position, context.previous_skeleton);
  plan.previous_skeleton = context.previous_skeleton;
  // Must follow the evidence and concerns, which in_request searches, and come before the avoid
  // lists, which read the keywords.
  plan.keywords = student_section_keywords(
      *student, section->key, [&plan](std::string_view id) { return in_request(plan, id); });
  plan.avoid = plan_avoid_lists(records, *student, plan, context.classmates, cards);
  // Thin evidence does not fail the plan. The hint is added as advice and the rest is still
  // delivered.
  if (auto hint = coverage_hint(section->key, evidence.evidence_notes)) {
    plan.insufficient = fmt::format(
        "근거 부족: {}. 인터뷰에서 장면을 더 적거나, 직접 쓴 글을 편집기에서 윤문하세요.", *hint);
  }
  plan.target = length_target(section->key, section->limit.bytes);
  return plan;
}

// An empty set of usable notes gets a hint worded for the section. Beyond that, only behavior is
// held to more than one note: it wants two scenes, or one scene and one change.
std::optional<std::string> coverage_hint(std::string_view section_key,
                                         const std::vector<storage::Note>& notes) {
  const std::vector<const storage::Note*> usable = usable_section_notes(notes, section_key);
  if (usable.empty()) {
    if (section_key == "behavior") return std::string("행특 장면 2건 더");
    if (section_key == "autonomy") return std::string("자율·자치 역할 또는 장면 1건 더");
    const std::string_view label = section_key == "career" ? "진로"
                                   : section_key == "club" ? "동아리"
                                                           : "기타";
    return fmt::format("{} 1건 더", label);
  }
  if (section_key != "behavior") return std::nullopt;
  const auto changes = static_cast<std::size_t>(std::count_if(
      usable.begin(), usable.end(), [](const storage::Note* n) { return n->fields.change; }));
  // A note with a change counts as a change and not also as a scene. Three changes alone therefore
  // still lack a scene, and one scene alone lacks either a second scene or a change.
  const std::size_t scenes = usable.size() - changes;
  if (scenes >= 2 || (scenes == 1 && changes >= 1)) return std::nullopt;
  if (scenes == 0) return std::string("행특 장면 1건 더");
  return std::string("행특 장면 1건 또는 변화 1건 더");
}

LengthTarget length_target(std::string_view section_key, std::uint32_t bytes) {
  const bool behavior = section_key == "behavior";
  // A limit of 1500 bytes gives 1500 × 0.9 ÷ 2.46 = 548.78, rounded to 549 characters.
  const double approx = std::round(static_cast<double>(bytes) * 0.9 / 2.46);
  const double clamped =
      std::clamp(approx, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  return LengthTarget{behavior ? 3u : 4u, behavior ? 4u : 6u, static_cast<std::uint32_t>(clamped),
                      bytes};
}

// With three skeletons, position 4 gives index 1; if the previous student has that one, (4 + 1) %
// 3 moves on to index 2. A lone skeleton is repeated, since there is nothing to move to. The empty
// check also prevents a modulo by zero.
std::string choose_skeleton(const std::vector<storage::SkeletonDef>& skeletons,
                            std::size_t position, const std::optional<std::string>& previous) {
  if (skeletons.empty()) return "";
  const std::size_t n = skeletons.size();
  std::size_t index = position % n;
  if (n > 1 && previous && *previous == skeletons[index].id) index = (position + 1) % n;
  return skeletons[index].id;
}

// Starting from an explicit array makes an empty list come out as [] and not null. Keys keep the
// order in which they are inserted, so moving a line here changes the output.
nlohmann::ordered_json evidence_list_json(const std::vector<EvidenceNote>& notes) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const EvidenceNote& note : notes) {
    nlohmann::ordered_json entry = {{"id", note.id},           {"noteId", note.note_id},
                                    {"date", note.date},       {"section", note.section},
                                    {"activity", note.activity}, {"observation", note.observation}};
    if (note.quote) entry["quote"] = *note.quote;
    if (note.artifact) entry["artifact"] = *note.artifact;
    if (note.role) entry["role"] = *note.role;
    if (note.change) {
      entry["change"] = {{"before", note.change->before}, {"after", note.change->after}};
    }
    // Written even when there are no tags, unlike the optional fields around it.
    entry["traitTags"] = note.trait_tags;
    if (note.source_type) entry["sourceType"] = *note.source_type;
    list.push_back(std::move(entry));
  }
  return list;
}

// Lists are present even when empty, so a reader needs to allow for absence only in the optional
// fields. The avoid lists are written straight into the top-level object, between the skeleton
// fields and the target, and their keys must not clash with those set here.
nlohmann::ordered_json serialize_draft_context(const DraftPlan& plan) {
  nlohmann::ordered_json out = {{"studentId", plan.student_id}, {"sectionKey", plan.section_key}};
  if (plan.class_id) out["classId"] = *plan.class_id;
  out["templateId"] = plan.template_id;
  out["evidence"] = evidence_list_json(plan.evidence);
  out["concerns"] = evidence_list_json(plan.concerns);
  nlohmann::ordered_json excluded = nlohmann::ordered_json::array();
  for (const ExcludedNote& note : plan.excluded) {
    excluded.push_back({{"noteId", note.note_id},
                        {"date", note.date},
                        {"activity", note.activity},
                        {"observation", note.observation},
                        {"reason", note.reason}});
  }
  out["excluded"] = std::move(excluded);
  out["keywords"] = plan.keywords;
  nlohmann::ordered_json skeletons = nlohmann::ordered_json::array();
  for (const storage::SkeletonDef& skeleton : plan.skeletons) {
    // The pair of braces becomes an object because skeletons is already an array; on an object,
    // push_back would take a two-element list as a key and its value.
    skeletons.push_back({{"id", skeleton.id}, {"order", skeleton.order}});
  }
  out["skeletons"] = std::move(skeletons);
  out["skeleton"] = plan.skeleton;
  if (plan.previous_skeleton) out["previousSkeleton"] = *plan.previous_skeleton;
  write_avoid_lists(out, plan.avoid);
  out["target"] = {{"sentences",
                    {{"min", plan.target.min_sentences}, {"max", plan.target.max_sentences}}},
                   {"approxChars", plan.target.approx_chars},
                   {"bytes", plan.target.bytes}};
  if (plan.insufficient) out["insufficient"] = *plan.insufficient;
  return out;
}

}  // namespace mireudam::ai::pipeline

/*
 * Turns the inputs of a drafting prompt into one ordered JSON object and renders a prompt template
 * against it. The small builders each shape one branch of that object, and build_template_context
 * joins them under fixed top-level keys. Those keys are set whether or not the optional inputs are
 * there, so a template meets null, an empty string, an empty list or zeros instead of a missing
 * key. Critique issues join the candidate's sentences by sentence number. The builders keep no
 * state between calls.
 */
#include "drafting/internal/template_context.h"

#include <nlohmann/json.hpp>

#include "lint/neis_length.h"

namespace mireudam::ai {
namespace {

using Json = nlohmann::ordered_json;

// Applies collapse_lines to each entry, keeping order and duplicates; an empty vector gives [] and
// not null, because the list starts out as an array.
Json collapsed_list(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const auto& text : texts) list.push_back(collapse_lines(text));
  return list;
}

// The alias comes from the basics themselves, the other fields from the student record inside
// them.
Json student_map(const TemplateBasics& basics) {
  Json student = Json::object();
  student["alias"] = basics.alias;
  student["grade"] = basics.student.grade;
  student["ban"] = basics.student.ban;
  student["no"] = basics.student.no;
  return student;
}

Json section_map(const TemplateBasics& basics) {
  Json section = Json::object();
  section["key"] = basics.section.key;
  // The label depends on the student's grade as well as the section, so it is worked out here and
  // not copied from the definition.
  section["label"] = storage::section_label_for_grade(basics.section, basics.student.grade);
  section["limit"] = Json::object();
  section["limit"]["chars"] = basics.section.limit.chars;
  section["limit"]["bytes"] = basics.section.limit.bytes;
  return section;
}

Json class_map(const std::optional<storage::Class>& class_record) {
  // Without a class the whole branch is null, not an object with empty fields, so a template has
  // to test for the class before reading its name.
  if (!class_record) return nullptr;
  Json map = Json::object();
  map["name"] = class_record->name;
  map["subject"] = class_record->subject.value_or("");
  map["kind"] = std::string(json::enum_name(class_record->kind));
  return map;
}

Json note_maps(const std::vector<storage::Note>& notes) {
  Json list = Json::array();
  for (const auto& note : notes) {
    Json map = Json::object();
    map["date"] = collapse_lines(note.date);
    map["domain"] = collapse_lines(note.domain);
    map["activity"] = collapse_lines(note.activity);
    map["evidence"] = collapse_lines(note.evidence);
    map["tags"] = collapsed_list(note.tags);
    list.push_back(std::move(map));
  }
  return list;
}

Json skeleton_map(const std::optional<storage::SkeletonDef>& skeleton) {
  Json map = Json::object();
  map["id"] = skeleton ? skeleton->id : std::string();
  // Both arms must have one type, hence the explicit Json around the order; without a skeleton the
  // id is "" and the order [], so loops over it run zero times.
  map["order"] = skeleton ? Json(skeleton->order) : Json::array();
  return map;
}

Json avoid_map(const AvoidLists& avoid) {
  Json map = Json::object();
  map["phrases"] = avoid.phrases;
  map["openers"] = avoid.openers;
  map["closers"] = avoid.closers;
  map["traitOrders"] = avoid.trait_orders;
  return map;
}

Json target_map(const std::optional<LengthTarget>& target, const storage::SectionDef& section) {
  // Without a target the sentence and character figures are zero, and only the section's own byte
  // limit is carried over as a real bound.
  const LengthTarget figures = target.value_or(LengthTarget{0, 0, 0, section.limit.bytes});
  Json map = Json::object();
  map["sentences"] = Json::object();
  map["sentences"]["min"] = figures.min_sentences;
  map["sentences"]["max"] = figures.max_sentences;
  map["approxChars"] = figures.approx_chars;
  map["bytes"] = figures.bytes;
  return map;
}

Json candidate_map(const std::optional<DraftCandidate>& candidate,
                   const std::vector<CritiqueIssue>& issues) {
  Json map = Json::object();
  map["focus"] = candidate ? candidate->focus : std::string();
  map["skeleton"] = candidate ? candidate->skeleton : std::string();
  Json sentences = Json::array();
  if (candidate) {
    // Sentence numbers start at 1 and follow the candidate's order. They are the key that issues
    // are matched on, so skipping or reordering sentences here would attach issues to the wrong
    // text.
    std::uint32_t n = 0;
    for (const auto& sentence : candidate->sentences) {
      ++n;
      Json item = Json::object();
      item["n"] = n;
      item["text"] = collapse_lines(sentence.text);
      item["evidence"] = sentence.evidence;
      // Measured on the sentence as stored, not on the collapsed text put in the map above.
      item["bytes"] = lint::neis_length(sentence.text).bytes;
      // An issue numbered 2 lands under the second sentence; one whose number fits no sentence,
      // such as 5 in a draft of three, appears nowhere in this map.
      item["issues"] = sentence_issue_maps(issues, n);
      sentences.push_back(std::move(item));
    }
  }
  map["sentences"] = std::move(sentences);
  return map;
}

// The three figures are copied as given; nothing here checks that they agree with each other.
Json shorten_map(const ShortenFigures& shorten) {
  Json map = Json::object();
  map["currentBytes"] = shorten.current_bytes;
  map["limitBytes"] = shorten.limit_bytes;
  map["removeBytes"] = shorten.remove_bytes;
  return map;
}

}  // namespace

std::string_view critique_issue_label(CritiqueIssueType type) {
  // There is no default case, so a compiler that checks switch coverage can point out a new
  // enumerator lacking a label. The views returned refer to string literals and never expire.
  switch (type) {
    case CritiqueIssueType::kUnsupported:
      return "근거에 없는 내용";
    case CritiqueIssueType::kGeneric:
      return "누구에게나 쓸 수 있는 문장";
    case CritiqueIssueType::kListing:
      return "활동 나열";
    case CritiqueIssueType::kStandardRepeat:
      return "상투 표현 반복";
    case CritiqueIssueType::kAdjective:
      return "근거 없는 평가 형용사";
    case CritiqueIssueType::kForbidden:
      return "기재 금지 사항";
    case CritiqueIssueType::kStyle:
      return "문체";
    case CritiqueIssueType::kOther:
      return "기타";
  }
  // Reached only by a value outside the listed enumerators, which gets the same label as kOther.
  return "기타";
}

// Serves both the evidence and the concerns of the context, so a change to this shape reaches both
// branches.
Json write_evidence_note(const std::vector<EvidenceNote>& notes) {
  Json list = Json::array();
  for (const auto& note : notes) {
    Json map = Json::object();
    map["id"] = note.id;
    map["date"] = collapse_lines(note.date);
    map["section"] = note.section;
    map["activity"] = collapse_lines(note.activity);
    map["observation"] = collapse_lines(note.observation);
    map["quote"] = template_text_value(note.quote);
    map["artifact"] = template_text_value(note.artifact);
    map["role"] = template_text_value(note.role);
    if (note.change) {
      map["change"] = Json::object();
      map["change"]["before"] = collapse_lines(note.change->before);
      map["change"]["after"] = collapse_lines(note.change->after);
    } else {
      // The key stays present as null when there is no change, letting a template test it before
      // asking for before and after.
      map["change"] = nullptr;
    }
    map["traitTags"] = collapsed_list(note.trait_tags);
    list.push_back(std::move(map));
  }
  return list;
}

// Scans the whole issue list once per sentence and keeps the matches in their given order; a
// sentence without issues gets [].
Json sentence_issue_maps(const std::vector<CritiqueIssue>& issues, std::uint32_t n) {
  Json list = Json::array();
  for (const auto& issue : issues) {
    if (issue.sentence != n) continue;
    Json map = Json::object();
    map["type"] = std::string(json::enum_name(issue.type));
    map["label"] = std::string(critique_issue_label(issue.type));
    map["note"] = issue.note;
    list.push_back(std::move(map));
  }
  return list;
}

Json build_template_context(const TemplateBasics& basics, const TemplateExtras& extras) {
  Json context = Json::object();
  context["student"] = student_map(basics);
  context["section"] = section_map(basics);
  context["class"] = class_map(basics.class_record);
  context["notes"] = note_maps(basics.notes);
  // The current text and the extra instruction go in without collapse_lines, unlike the note
  // fields.
  context["current_text"] = basics.current_text;
  context["extra_instruction"] = basics.extra_instruction;
  context["term"] = Json::object();
  context["term"]["year"] = basics.year;
  context["term"]["semester"] = basics.semester;
  context["evidence"] = write_evidence_note(extras.evidence);
  context["concerns"] = write_evidence_note(extras.concerns);
  context["keywords"] = collapsed_list(extras.keywords);
  context["skeleton"] = skeleton_map(extras.skeleton);
  context["avoid"] = avoid_map(extras.avoid);
  // The section goes along because its byte limit stands in for an absent target.
  context["target"] = target_map(extras.target, basics.section);
  context["candidate"] = candidate_map(extras.candidate, extras.issues);
  context["checks"] = extras.checks;
  context["shorten"] = shorten_map(extras.shorten);
  return context;
}

Result<RenderedPrompt, AiError> render_prompt_template(const storage::Template& prompt,
                                                       const TemplateBasics& basics,
                                                       const TemplateExtras& extras) {
  return render_prompt_with_context(prompt, build_template_context(basics, extras));
}

}  // namespace mireudam::ai

/*
 * Builds the strict JSON readers that turn the page's command arguments into plain records,
 * binding each key to a struct field as required or optional. The type_identity argument only
 * selects the overload; its value is never read. Records nested in others, such as the candidate
 * inside a stage input, have readers of their own here. Each reader is a function-local static:
 * the first call builds it, under the language's guard against concurrent initialisation, and
 * later calls return the same object. The last function flattens the optional options record to
 * the model it asks for.
 */
#include "drafting/request_inputs.h"

namespace mireudam::ai {

// Evidence must be present for a sentence to be read, while noteIds may be left out. Candidates
// hold a list of these records, so the rule applies to each sentence in that list.
const json::StructReader<DraftSentence>& describe(std::type_identity<DraftSentence>) {
  static const auto reader = json::StructReader<DraftSentence>("DraftSentence")
                                 .required("text", &DraftSentence::text)
                                 .required("evidence", &DraftSentence::evidence)
                                 .optional("noteIds", &DraftSentence::note_ids);
  return reader;
}

// All four keys are required: a candidate that leaves out insufficient is refused instead of being
// read with a default.
const json::StructReader<DraftCandidate>& describe(std::type_identity<DraftCandidate>) {
  static const auto reader = json::StructReader<DraftCandidate>("DraftCandidate")
                                 .required("focus", &DraftCandidate::focus)
                                 .required("skeleton", &DraftCandidate::skeleton)
                                 .required("sentences", &DraftCandidate::sentences)
                                 .required("insufficient", &DraftCandidate::insufficient);
  return reader;
}

// No key is optional, so code that receives a critique point can count on all three fields having
// been given by the page.
const json::StructReader<CritiqueIssue>& describe(std::type_identity<CritiqueIssue>) {
  static const auto reader = json::StructReader<CritiqueIssue>("CritiqueIssue")
                                 .required("sentence", &CritiqueIssue::sentence)
                                 .required("type", &CritiqueIssue::type)
                                 .required("note", &CritiqueIssue::note);
  return reader;
}

}  // namespace mireudam::ai

namespace mireudam::ai::pipeline {

// An empty object is accepted here and leaves both fields as nullopt, the same result as sending
// both keys as null.
const json::StructReader<AiRequestOptions>& describe(std::type_identity<AiRequestOptions>) {
  static const auto reader = json::StructReader<AiRequestOptions>("AiRequestOptions")
                                 .optional("model", &AiRequestOptions::model)
                                 .optional("openSite", &AiRequestOptions::open_site);
  return reader;
}

// The struct initialises provider_id to the clipboard provider, but the key is required, so that
// initial value never stands in for a provider the page forgot to send.
const json::StructReader<AiRequestInput>& describe(std::type_identity<AiRequestInput>) {
  static const auto reader = json::StructReader<AiRequestInput>("AiRequestInput")
                                 .required("studentId", &AiRequestInput::student_id)
                                 .required("sectionKey", &AiRequestInput::section_key)
                                 .optional("classId", &AiRequestInput::class_id)
                                 .required("templateId", &AiRequestInput::template_id)
                                 .required("noteIds", &AiRequestInput::note_ids)
                                 .required("currentText", &AiRequestInput::current_text)
                                 .required("extraInstruction", &AiRequestInput::extra_instruction)
                                 .required("providerId", &AiRequestInput::provider_id)
                                 .optional("options", &AiRequestInput::options)
                                 .optional("stage", &AiRequestInput::stage);
  return reader;
}

// Only the student, the section and the provider are required. The other fields stay nullopt when
// absent, so later code can tell a missing regenerate or skeleton from one sent as false or as
// empty text.
const json::StructReader<DraftPrepareInput>& describe(std::type_identity<DraftPrepareInput>) {
  static const auto reader =
      json::StructReader<DraftPrepareInput>("DraftPrepareInput")
          .required("studentId", &DraftPrepareInput::student_id)
          .required("sectionKey", &DraftPrepareInput::section_key)
          .optional("classId", &DraftPrepareInput::class_id)
          .required("providerId", &DraftPrepareInput::provider_id)
          .optional("skeleton", &DraftPrepareInput::skeleton)
          .optional("regenerate", &DraftPrepareInput::regenerate)
          .optional("excludedNoteIds", &DraftPrepareInput::excluded_note_ids)
          .optional("previous", &DraftPrepareInput::previous)
          .optional("options", &DraftPrepareInput::options);
  return reader;
}

const json::StructReader<DraftPlanQuery>& describe(std::type_identity<DraftPlanQuery>) {
  static const auto reader = json::StructReader<DraftPlanQuery>("DraftPlanQuery")
                                 .required("studentId", &DraftPlanQuery::student_id)
                                 .required("sectionKey", &DraftPlanQuery::section_key)
                                 .optional("classId", &DraftPlanQuery::class_id);
  return reader;
}

// The order of the required calls decides which missing key is named first: with both providerId
// and candidate absent, the error names providerId. Reordering these lines changes that message.
const json::StructReader<StageInput>& describe(std::type_identity<StageInput>) {
  static const auto reader = json::StructReader<StageInput>("StageInput")
                                 .required("studentId", &StageInput::student_id)
                                 .required("sectionKey", &StageInput::section_key)
                                 .optional("classId", &StageInput::class_id)
                                 .required("providerId", &StageInput::provider_id)
                                 .required("evidenceNoteIds", &StageInput::evidence_note_ids)
                                 .optional("excludedNoteIds", &StageInput::excluded_note_ids)
                                 .required("candidate", &StageInput::candidate)
                                 .optional("issues", &StageInput::issues)
                                 .optional("options", &StageInput::options);
  return reader;
}

// The order of these calls is also the positional layout of the array form, so a new field belongs
// at the end. The last required key, evidenceNoteIds, is fifth, which is why an array needs at
// least five values; classId, third, must then be filled with a value or null.
const json::StructReader<CheckInput>& describe(std::type_identity<CheckInput>) {
  static const auto reader = json::StructReader<CheckInput>("CheckInput")
                                 .required("studentId", &CheckInput::student_id)
                                 .required("sectionKey", &CheckInput::section_key)
                                 .optional("classId", &CheckInput::class_id)
                                 .required("candidate", &CheckInput::candidate)
                                 .required("evidenceNoteIds", &CheckInput::evidence_note_ids)
                                 .optional("excludedNoteIds", &CheckInput::excluded_note_ids)
                                 .optional("mode", &CheckInput::mode)
                                 .optional("sourceText", &CheckInput::source_text)
                                 .short_arrays();
  return reader;
}

// Absent options and options without a model both give nullopt, so callers need not tell them
// apart. An empty model text is passed on as a present value.
std::optional<std::string> asked_model(const std::optional<AiRequestOptions>& options) {
  if (!options) return std::nullopt;
  return options->model;
}

}  // namespace mireudam::ai::pipeline

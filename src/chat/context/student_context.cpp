/*
 * Gathers from the record store what a chat about one student works with: the student, the class,
 * the conversation, the profile, the notes, the materials and the material lines that name the
 * student. The general student_chat_context runs the whole gathering; target_materials decides
 * which files the target may see, and their texts are read after that. The store's lock is taken
 * for short blocks, so the parts are read one after another and not as one snapshot. A missing
 * student or an unreadable material ends the call, while a matcher that cannot be built costs the
 * mentions alone.
 */
#include "chat/context/internal/student_context.h"

#include <algorithm>
#include <tuple>

#include "deid/line_break_join.h"
#include "deid/request_masking.h"
#include "deid/text_fold.h"
#include "domain/conversation_workers.h"
#include "domain/mask_context.h"
#include "storage/material_texts.h"
#include "storage/records/material_record.h"

namespace mireudam::chat::context {
namespace {

using storage::ChatTarget;
using storage::ChatTargetKind;

constexpr std::string_view kStudentMissing =
    "학생을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";

ai::AiError unknown_error(std::string message) {
  return ai::plain_ai_error(ai::AiErrorCode::kUnknown, std::move(message));
}

// The classes whose folders a target sees, read under the caller's lock.
std::vector<std::string> target_class_list(const storage::RecordStoreState& state,
                                           const ChatTarget& target) {
  // With no classes, folder_seen leaves a general chat the shared folder and the folder of its own
  // chat.
  if (target.kind == ChatTargetKind::kGeneral) return {};
  // A class the target names stands alone; the student's other classes are not added.
  if (target.class_id) return {*target.class_id};
  std::vector<std::string> ids;
  for (const auto& [id, the_class] : state.classes) {
    // Without a named class, a subject class adds nothing even when the student is a member.
    if (!the_class.meta.live() || the_class.kind == storage::ClassKind::kSubject) continue;
    const auto& members = the_class.member_ids;
    if (std::find(members.begin(), members.end(), target.student_id) != members.end()) {
      ids.push_back(id);
    }
  }
  return ids;
}

bool folder_seen(const storage::FileFolder& folder, const std::vector<std::string>& classes,
                 const std::optional<std::string>& chat_id) {
  switch (folder.kind) {
    case storage::FileFolderKind::kShared:
      return true;
    case storage::FileFolderKind::kClass:
      return std::find(classes.begin(), classes.end(), folder.id) != classes.end();
    case storage::FileFolderKind::kChat:
      // A target without a chat id sees no chat folder.
      return chat_id && *chat_id == folder.id;
  }
  return false;
}

// The texts that mentions are searched in: normalised, names broken over a line joined. A
// matcher that cannot be built leaves every search text empty (no mention, nothing reported).
std::vector<MaterialWithText> search_texts(
    const std::vector<MaterialWithText>& materials,
    const Result<std::optional<deid::NameMatcher>, deid::MaskError>& matcher) {
  std::vector<MaterialWithText> out;
  out.reserve(materials.size());
  for (const MaterialWithText& entry : materials) {
    MaterialWithText search{entry.material, {}};
    // `matcher` is false when building failed; `*matcher` is empty when the builder succeeded
    // without a matcher, and then the text is searched normalised but not joined.
    if (matcher) {
      std::string normalized = deid::normalize_for_masking(entry.text);
      if (*matcher) {
        search.text = deid::join_names_across_line_breaks(
            normalized, deid::find_name_spans_in_normalized(**matcher, normalized));
      } else {
        search.text = std::move(normalized);
      }
    }
    out.push_back(std::move(search));
  }
  return out;
}

}  // namespace

std::vector<storage::Material> target_materials(const storage::RecordStore& store,
                                                const ChatTarget& target) {
  std::vector<storage::Material> kept;
  {
    // One lock covers both the class list and the materials, so they belong to the same state. The
    // kept materials are copies and are sorted after the lock is released.
    auto locked = store.read();
    const std::vector<std::string> classes = target_class_list(locked.state(), target);
    for (const auto& [id, material] : locked->materials) {
      if (!material.meta.live()) continue;
      const storage::FileFolder folder = storage::folder_of(material);
      if (folder_seen(folder, classes, target.chat_id)) kept.push_back(material);
    }
  }
  // The id breaks ties between equal creation times, so the order does not depend on how the store
  // iterates.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const storage::Material& a, const storage::Material& b) {
                     return std::tie(a.meta.created_at, a.meta.id) <
                            std::tie(b.meta.created_at, b.meta.id);
                   });
  return kept;
}

Result<std::vector<MaterialWithText>, ai::AiError> read_material_texts(
    const storage::RecordStore& store, std::vector<storage::Material> materials) {
  std::vector<MaterialWithText> out;
  out.reserve(materials.size());
  for (storage::Material& material : materials) {
    auto text = storage::read_material_text(store, material.meta.id);
    // One unreadable text fails the whole list; no partial list is returned.
    if (!text) return fail(unknown_error(std::move(text).error()));
    out.push_back(MaterialWithText{std::move(material), std::move(*text)});
  }
  return out;
}

Result<std::vector<MaterialWithText>, ai::AiError> target_materials_with_text(
    const storage::RecordStore& store, const ChatTarget& target) {
  return read_material_texts(store, target_materials(store, target));
}

Result<StudentChatContext, ai::AiError> student_chat_context(
    const storage::RecordStore& store, std::string_view student_id,
    const storage::Class* requested_class, const std::optional<std::string>& chat_id,
    const MatcherBuilder& build_matcher) {
  std::optional<storage::Student> student = store.get_student(student_id);
  if (!student) return fail(unknown_error(std::string(kStudentMissing)));

  StudentChatContext context;
  context.context_class = context_class_of_student(store, student_id, requested_class);
  // This target carries the chat id, which the conversation and the chat's own folder need; the
  // profile below is looked up without it.
  const ChatTarget target = student_chat_target(requested_class, student_id, chat_id);
  {
    auto locked = store.read();
    if (const storage::Conversation* found = storage::find_conversation(locked.state(), target)) {
      // Copied while the lock is held, since `found` points at a conversation obtained from the
      // locked state.
      context.conversation = *found;
    }
  }
  context.profile = domain::profile_for_target(
      store, student_chat_target(requested_class, student_id, std::nullopt));
  ContextNotes notes = notes_for_context(store, student_id, requested_class);
  auto materials = target_materials_with_text(store, target);
  if (!materials) return fail(std::move(materials).error());

  const storage::Class* roster_class = context.context_class ? &*context.context_class : nullptr;
  // The given name counts only when no other student of the roster has the same name key;
  // otherwise mentions are found by the full name alone.
  const std::optional<std::string> given_name =
      unique_given_name(*student, students_of_class(store, student_id, roster_class));
  const std::vector<std::string> terms =
      deid::collect_mask_terms(domain::build_student_mask_context(store, *student));
  const auto matcher = build_matcher(terms);
  context.mentions = student_lines_in_materials(search_texts(*materials, matcher), student->name,
                                                given_name);

  // The moves come last because the name, the mask terms and the search texts above are read from
  // `student` and `materials`.
  context.student = std::move(*student);
  context.memo_notes = std::move(notes.memo_notes);
  context.notes = std::move(notes.notes);
  context.evidence_texts = std::move(notes.evidence_texts);
  context.excluded_labels = std::move(notes.excluded_labels);
  context.materials = std::move(*materials);
  if (requested_class != nullptr) {
    // The context owns a copy of the caller's class; a null pointer stays null, which
    // student_writing_level takes as a chat outside a subject class.
    context.requested_class = std::make_unique<const storage::Class>(*requested_class);
  }
  return context;
}

Result<StudentChatContext, ai::AiError> student_chat_context(
    const storage::RecordStore& store, std::string_view student_id,
    const storage::Class* requested_class, const std::optional<std::string>& chat_id) {
  return student_chat_context(store, student_id, requested_class, chat_id,
                              &deid::build_name_matcher);
}

}  // namespace mireudam::chat::context

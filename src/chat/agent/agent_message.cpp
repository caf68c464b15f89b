/*
 * Assembles the text an agent turn sends for one teacher message. Attached files join the run's
 * list, files with text get labels, and those labels then serve both the note under the teacher's
 * message and the file block of the context. One alias table is handed through the masking steps
 * and collects typed labels on the way. Where masking fails, a placeholder stands in or the block
 * is left out, so the raw text does not slip into the context.
 */
#include "chat/agent/agent_message.h"

#include <algorithm>
#include <utility>

#include "chat/memory/internal/memory_texts.h"
#include "deid/alias_labels.h"
#include "storage/material_store.h"
#include "storage/material_texts.h"
#include "text/utf8.h"

namespace mireudam::chat::agent {
namespace {

bool listed(const std::vector<context::MaterialWithText>& files, std::string_view id) {
  return std::any_of(files.begin(), files.end(),
                     [&](const context::MaterialWithText& f) { return f.material.meta.id == id; });
}

// A material without the mark counts as personal, so a file nobody has classified is masked rather
// than shown.
bool is_personal(const storage::Material& material) { return material.personal.value_or(true); }

std::string files_block(const std::vector<context::LabelledMaterial>& files,
                        deid::AliasTable& table) {
  std::string lines;
  for (const context::LabelledMaterial& file : files) {
    std::string line = context::material_context_line(file);
    if (is_personal(file.material)) {
      // If masking fails the line shrinks to its label, so the file can still be referred to, as
      // in "- 자료2 · (가린 이름)".
      line = mask_context_text(table, line).value_or("- " + file.label + " · (가린 이름)");
    }
    if (!lines.empty()) lines += '\n';
    lines += line;
  }
  return "[볼 수 있는 파일]\n" + (lines.empty() ? std::string("- 없음") : lines);
}

// The teacher's own words masked against the roster, as the message of the turn is; none when
// masking fails.
std::optional<std::string> mask_teacher_words(deid::AliasTable& table, const std::string& text) {
  // Masks the words as they stand, without the rewriting of alias mentions that mask_context_text
  // does first.
  auto masked = table.mask_text_with_aliases(text);
  if (!masked) return std::nullopt;
  return std::move(masked->text);
}

std::string turns_block(const std::optional<storage::Conversation>& conversation,
                        deid::AliasTable& table) {
  std::string lines;
  if (conversation) {
    for (const storage::ChatMessage* message :
         unsummarised_turns(conversation->messages, conversation->memory, 10)) {
      std::string line = history_line(*message);
      // A message without the mark counts as not masked. An AI answer of that kind matches neither
      // branch and is copied as it is.
      if (message->masked.value_or(false)) {
        line = mask_context_text(table, line).value_or("AI: (가린 답)");
      } else if (message->role != storage::ChatRole::kAi) {
        // An earlier message may name students as the teacher typed or pasted them.
        line = mask_teacher_words(table, line).value_or("교사: (가린 말)");
      }
      if (!lines.empty()) lines += '\n';
      lines += line;
    }
  }
  return "[최근 대화]\n" + (lines.empty() ? std::string("(처음)") : lines);
}

}  // namespace

Result<std::vector<context::MaterialWithText>, ai::AiError> add_attached_files(
    const storage::RecordStore& store, std::vector<context::MaterialWithText> files,
    const std::optional<std::vector<std::string>>& attached_ids) {
  if (!attached_ids) return files;
  for (const std::string& id : *attached_ids) {
    // `files` grows in this loop, so an id that appears twice among the attachments is added only
    // once.
    if (listed(files, id)) continue;
    auto material = storage::get_material(store, id);
    if (!material) continue;  // missing or deleted
    auto text = storage::read_material_text(store, id);
    // Unlike a missing material, which is passed over, an unreadable text ends the whole call, and
    // the files gathered so far are dropped.
    if (!text) return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown, text.error()));
    files.push_back({*std::move(material), *std::move(text)});
  }
  return files;
}

std::vector<context::LabelledMaterial> label_materials(
    std::vector<context::MaterialWithText> files) {
  std::vector<context::LabelledMaterial> out;
  for (context::MaterialWithText& file : files) {
    if (text::trim_white_space(file.text).empty()) continue;
    // Numbered by position in the output, so skipped files leave no gap: texts "a", " " and "b"
    // give 자료1 for the first and 자료2 for the third. The trimming serves the test only; the text is
    // kept whole.
    out.push_back({"자료" + std::to_string(out.size() + 1), std::move(file.material),
                   std::move(file.text)});
  }
  return out;
}

std::vector<std::string> attached_file_names(
    const std::optional<std::vector<std::string>>& attached_ids,
    const std::vector<context::LabelledMaterial>& files, bool general) {
  std::vector<std::string> names;
  if (!attached_ids) return names;
  for (const std::string& id : *attached_ids) {
    auto file = std::find_if(files.begin(), files.end(), [&](const context::LabelledMaterial& f) {
      return f.material.meta.id == id;
    });
    // A file without text got no label from label_materials and is not in the list, so its id
    // yields no name.
    if (file == files.end()) continue;
    if (general && is_personal(file->material)) {
      names.push_back(file->label);
    } else {
      names.push_back(file->label + " 「" + file->material.name + "」");
    }
  }
  return names;
}

Result<std::string, ai::AiError> agent_turn_message(
    std::string_view teacher_message, const std::optional<std::vector<std::string>>& attached_ids,
    const std::vector<context::LabelledMaterial>& files, bool general,
    std::string_view default_message) {
  const std::vector<std::string> names = attached_file_names(attached_ids, files, general);
  std::string text(text::trim_white_space(teacher_message));
  // An attachment that yields no name does not count here, so a blank message with only a textless
  // file attached also ends in this error.
  if (text.empty() && names.empty()) {
    return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                                   "보낼 말이 없습니다. 할 일을 적거나 파일을 붙여 주세요."));
  }
  if (text.empty()) text = std::string(default_message);
  if (names.empty()) return text;
  std::string joined;
  // The separator goes before every name but the first: "자료1 「a」" and "자료2" become "자료1 「a」, 자료2".
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return text + "\n[이 메시지에 붙인 파일] " + joined + " — 먼저 이 파일을 읽어 보세요.";
}

std::optional<std::string> mask_context_text(deid::AliasTable& table, const std::string& text) {
  // An alias written as "학생 B" in an earlier text is no label once rewritten; the label is
  // remembered as typed so the answer cannot turn it into somebody's name.
  deid::CanonicalAliases canonical = deid::canonicalize_aliases(text);
  // Done before masking, so the table has been given the labels even when the masking below fails
  // and the caller uses a placeholder.
  table.add_typed_aliases(canonical.labels);
  auto masked = table.mask_text_for_chat(canonical.text);
  if (!masked) return std::nullopt;
  return std::move(masked->text);
}

std::string general_agent_context(const storage::RecordStore& store,
                                  const storage::ChatTarget& target,
                                  const std::vector<context::LabelledMaterial>& files,
                                  deid::AliasTable& table, std::string_view message) {
  std::optional<storage::Conversation> conversation;
  {
    auto locked = store.read();
    if (const storage::Conversation* found = storage::find_conversation(locked.state(), target)) {
      // Copied, because `found` leads into the state held by `locked`, which ends with this block.
      // The slower masking below then works on the copy without holding the store.
      conversation = *found;
    }
  }
  std::vector<std::string> blocks{files_block(files, table)};
  if (conversation) {
    if (std::optional<std::string> rules = writing_rules_block(conversation->memory)) {
      // Rules drawn from the teacher's words are masked as those words are.
      rules = conversation->memory && conversation->memory->masked
                  ? mask_context_text(table, *rules)
                  : mask_teacher_words(table, *rules);
      // Rules have no placeholder: when masking fails or leaves nothing, the block is dropped,
      // whereas the file and turn blocks are present in every context.
      if (rules && !rules->empty()) blocks.push_back(*std::move(rules));
    }
  }
  blocks.push_back(turns_block(conversation, table));
  blocks.push_back("[교사의 말]\n" + std::string(message));
  std::string out;
  // The first block goes in without a separator, so the context neither starts nor ends with an
  // empty line of its own.
  for (const std::string& block : blocks) out += (out.empty() ? "" : "\n\n") + block;
  return out;
}

}  // namespace mireudam::chat::agent

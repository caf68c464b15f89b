/*
 * Folds turns of a stored conversation into its remembered summary and rules with one AI request.
 * The work runs on a copy of the conversation: its texts are prepared and masked through one
 * masking table, sent, and the answer is read back with that same table. A single update then
 * writes the result, so an error on the way leaves the stored memory untouched. Because the live
 * memory may have changed during the request, the write compares the rules again before replacing
 * them.
 */
#include "chat/memory/compact_memory.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_memory.h"
#include "chat/internal/assist_gate.h"
#include "chat/memory/internal/memory_masking.h"
#include "chat/memory/internal/memory_texts.h"
#include "chat/send/internal/chat_send.h"
#include "deid/ai_warning_json.h"
#include "deid/clip_text.h"
#include "deid/restore.h"
#include "drafting/request_builders.h"
#include "drafting/seal.h"
#include "providers/ai_runtime.h"
#include "providers/masking_ai_error.h"
#include "text/utf8.h"

namespace mireudam::chat {
namespace {

using ai::AiError;
using storage::ChatMemory;
using storage::ChatMessage;

// A history line is cut to this many characters, never through a name.
constexpr std::size_t kMaxLineChars = 1000;

// Returns a copy because the found pointer is good only while the read lock is held, and the lock
// ends with this function. None when the target has no conversation.
std::optional<storage::Conversation> conversation_copy(const storage::RecordStore& store,
                                                       const storage::ChatTarget& target) {
  auto locked = store.read();
  const storage::Conversation* found = storage::find_conversation(locked.state(), target);
  if (found == nullptr) return std::nullopt;
  return *found;
}

// The prepared history lines of turns [from, to).
std::vector<std::string> prepared_lines(MemoryMasking& masking,
                                        const std::vector<const ChatMessage*>& turns,
                                        std::size_t from, std::size_t to) {
  // The range is half-open: from 0 to 3 prepares turns 0, 1 and 2, and equal bounds give no lines.
  // `to` must not exceed the number of turns.
  std::vector<std::string> lines;
  for (std::size_t at = from; at < to; ++at) {
    // Clipping comes before preparation, while the line still holds the real names that the name
    // terms are matched against.
    const std::string line =
        deid::clip_text_safely(history_line(*turns[at]), kMaxLineChars, masking.name_terms);
    // A turn without a masked flag counts as not masked.
    lines.push_back(prepare_memory_line(masking, line, turns[at]->masked.value_or(false)));
  }
  return lines;
}

// The user text of the request, every text prepared.
std::string compaction_body(MemoryMasking& masking, const ChatMemory& memory,
                            const std::vector<const ChatMessage*>& turns,
                            const CompactionPlan& plan) {
  const std::string summary = prepare_memory_line(masking, memory.summary, memory.masked);
  std::vector<std::string> rules;
  for (const std::string& rule : memory.rules) rules.push_back(prepare_memory_rule(masking, rule));
  // The summary and the rules have their own turn ranges, so the request carries two separate
  // histories.
  return memory_prompt_body(summary, rules,
                            prepared_lines(masking, turns, plan.summary_from, plan.summary_to),
                            prepared_lines(masking, turns, plan.rules_from, plan.rules_to));
}

struct RequestTexts {
  std::string user;
  std::optional<std::string> system;  // none: folded in front of the user text
  std::vector<deid::Replacement> replacements;
};

// The system text apart or folded in front, as the provider takes it; then, for a student or
// room conversation, both masked in one call.
Result<RequestTexts, AiError> request_texts(MemoryMasking& masking, const ChatAiRequest& call,
                                            std::string user) {
  auto provider = provider_for_request(call);
  if (!provider) return fail(std::move(provider).error());
  std::optional<std::string> system = std::string(memory_prompt_text());
  // Folding has to happen before masking, so that the joined text is masked as a whole.
  if (ai::pipeline::folds_system_prompt(
          ai::pipeline::offered_provider(*call.runtime, **provider))) {
    // Trimming the end of the system text leaves exactly one blank line before the user text; the
    // reset keeps the system text from being sent twice.
    user = std::string(text::trim_white_space_end(*system)) + "\n\n" + user;
    system.reset();
  }
  RequestTexts texts{std::move(user), std::move(system), {}};
  if (masking.masks_request) {
    auto masked =
        masking.aliases->mask_texts_for_chat(ai::pipeline::present_texts(texts.user, texts.system));
    if (!masked) return fail(ai::masking_error_to_ai_error(masked.error()));
    // Masked texts are read in the order they were given, user text first and system text second.
    // An empty result is handed on as none instead of being indexed.
    std::optional<std::string> first;
    if (!masked->texts.empty()) first = std::move(masked->texts[0]);
    auto masked_user = masking_result_or_error(std::move(first));
    if (!masked_user) return fail(std::move(masked_user).error());
    texts.user = std::move(*masked_user);
    if (texts.system && masked->texts.size() > 1) texts.system = std::move(masked->texts[1]);
  }
  // The rows are taken last, after every text has passed through the table.
  texts.replacements = masking.aliases->rows();
  return texts;
}

// What the answer changes, before it meets the stored memory.
struct MemoryUpdate {
  std::optional<std::string> summary;  // none: the summary and summaryThrough stay
  std::optional<std::string> summary_through;
  std::vector<std::string> rules;
  std::optional<std::string> rules_through;
  bool masked = false;
  std::vector<std::string> other_students;  // restored by their full names, each once
};

// Turns the answer into changes without touching the store. Each "through" mark is the id of the
// last turn covered.
MemoryUpdate read_update(const nlohmann::json& answer, const MemoryMasking& masking,
                         const ChatMemory& memory, const std::vector<const ChatMessage*>& turns,
                         const CompactionPlan& plan) {
  MemoryUpdate update;
  std::vector<std::string> summary_names;
  std::string summary = read_memory_summary(answer, masking, &summary_names);
  // An empty summary is dropped together with the names found in it, so the old summary and its
  // mark stay and no warning arises from discarded text.
  if (plan.folds() && !summary.empty()) {
    update.summary = std::move(summary);
    // The end is exclusive: with summary_to 8 the mark is the id of turns[7].
    update.summary_through = turns[plan.summary_to - 1]->id;
    update.other_students = std::move(summary_names);
  }
  update.rules = read_memory_rules(answer, masking, memory.rules, &update.other_students);
  // The check keeps 0 - 1 from wrapping around to a huge index.
  if (plan.rules_to > 0) update.rules_through = turns[plan.rules_to - 1]->id;
  // Once the memory is marked masked, it stays so through later compactions.
  update.masked = memory.masked || masking.masked_line;
  return update;
}

// Under the write lock: the rules change only when nobody replaced them meanwhile.
Result<bool, AiError> store_update(storage::RecordStore& store, const storage::ChatTarget& target,
                                   const std::vector<std::string>& rules_read,
                                   MemoryUpdate update) {
  auto stored = update_chat_memory(store, target, [&](ChatMemory& memory) {
    if (update.summary) {
      // Summary and mark change together, since the mark tells which turns the summary already
      // covers.
      memory.summary = std::move(*update.summary);
      memory.summary_through = std::move(update.summary_through);
    }
    // If [A, B] was read but [A, C] is stored by now, [A, C] and its mark stay, while the new
    // summary is still written.
    if (memory.rules == rules_read) {
      memory.rules = std::move(update.rules);
      memory.rules_through = std::move(update.rules_through);
    }
    memory.masked = update.masked;
  });
  if (!stored) return fail(std::move(stored).error());
  return true;
}

// The warning of the other students the stored memory names, as a drafting reply raises it.
void warn_of_other_students(std::vector<std::string> names,
                            std::vector<deid::AiWarning>* warnings) {
  if (warnings == nullptr || names.empty()) return;
  deid::RestoreContext context{{}, *warnings, std::move(names)};
  deid::add_other_students_warning(context);
}

}  // namespace

// Gives true once the update is stored, false when there is no conversation or no plan for it, and
// otherwise the error of the step that failed. `warnings` may be null.
Result<bool, AiError> compact_chat_memory(std::shared_ptr<ai::AiRuntime> runtime,
                                          storage::RecordStore& store, ChatJobRegistry& registry,
                                          const storage::ChatTarget& target,
                                          const CompactionHooks& hooks,
                                          std::vector<deid::AiWarning>* warnings) {
  const std::optional<storage::Conversation> conversation = conversation_copy(store, target);
  if (!conversation) return false;
  const std::optional<CompactionPlan> plan = compaction_plan(*conversation);
  if (!plan) return false;
  const ChatMemory memory = conversation->memory.value_or(ChatMemory{});
  // These pointers lead into the local copy, which therefore has to outlive the request and the
  // reading of its answer.
  const std::vector<const ChatMessage*> turns = conversation_turns(conversation->messages);

  // Held until the memory is stored: a second compaction of this conversation is refused until
  // then, so it cannot fold the same turns from the old memory and store last.
  auto guard = registry.begin(chat_memory_key(target));
  if (!guard) return fail(std::move(guard).error());
  const storage::Settings settings = store.settings_snapshot();
  // Asking as kChat lets compaction run under the polish_only scope, which refuses drafts; scope
  // off still refuses it.
  auto call = ai_assist_gate(std::move(runtime), store, settings, ModelNeed::kChat, guard->token(),
                             target.student_id, target.class_id);
  if (!call) return fail(std::move(call).error());
  auto masking = memory_masking_table(store, target);
  if (!masking) return fail(std::move(masking).error());

  auto texts = request_texts(*masking, *call, compaction_body(*masking, memory, turns, *plan));
  if (!texts) return fail(std::move(texts).error());
  auto answer = run_chat_request({std::move(texts->user), std::move(texts->replacements),
                                  std::move(texts->system), "workbench.memory", std::nullopt,
                                  "chat", std::nullopt, *call, ReaskNotice()});
  if (!answer) return fail(std::move(answer).error());

  MemoryUpdate update = read_update(answer->value, *masking, memory, turns, *plan);
  // Copied because the update is moved into the store call, while the names are needed after it.
  std::vector<std::string> named = update.other_students;
  if (hooks.before_store) hooks.before_store();
  // Passes the rules as read before the request, the basis for detecting a change made meanwhile.
  auto stored = store_update(store, target, memory.rules, std::move(update));
  // A failed write raises no warning, since the names did not reach the stored memory.
  if (stored) warn_of_other_students(std::move(named), warnings);
  return stored;
}

// The reply is a bare true or false unless a completed compaction has warnings; then it is an
// object with "compacted" true and the warnings added.
nlohmann::ordered_json compaction_answer(bool compacted,
                                         const std::vector<deid::AiWarning>& warnings) {
  if (!compacted || warnings.empty()) return nlohmann::ordered_json(compacted);
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["compacted"] = true;
  deid::add_warnings(answer, warnings);
  return answer;
}

}  // namespace mireudam::chat

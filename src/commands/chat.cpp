// The conversation commands: chat_get, chat_list, chat_save, chat_update, chat_attach,
// chat_delete, chat_cancel, chat_memory and chat_rules_save, whose bodies only touch the store and
// the job registry, so they run on the fast pool; and the AI turns chat_turn and chat_agent,
// registered only when their bodies are given, and the memory compaction chat_compact, on the
// Long pool, since they wait on an AI for up to the teacher's time limit and must never hold up
// chat_cancel or settings_get. A body's failure answers the AI error value
// (UNKNOWN, the sentence, not retryable); an unreadable argument answers the plain sentence
// before the body runs. chat_delete never holds the store's lock and the registry's at once.
#include <optional>
#include <string>
#include <utility>

#include "chat/chat_jobs.h"
#include "chat/chat_memory.h"
#include "chat/memory/compact_memory.h"
#include "commands/ai_command_error.h"
#include "commands/all_commands.h"
#include "commands/chat_entry_of.h"
#include "commands/registration.h"
#include "domain/conversation_workers.h"
#include "state/app_state.h"
#include "storage/conversation_summary.h"
#include "storage/record_files.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

namespace {

using AiResult = CommandResult<ai::AiError>;
using AiText = dispatch::CommandText<ai::AiError>;

ai::AiError refused(std::string sentence) {
  return ai::plain_ai_error(ai::AiErrorCode::kUnknown, std::move(sentence));
}

// The job key of a stored conversation, built from its own owner pair and id.
std::string stored_conversation_key(const storage::Conversation& record) {
  return chat::chat_conversation_key(storage::target_of_conversation(record));
}

template <class Input, class Body>
auto with_input(const char* key, Body body) {
  return [key, body](CommandContext& call) -> AiResult {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto input = call.required<Input>(key);
    if (!input) return fail(input.error());
    return body(**state, *input);
  };
}

}  // namespace

void register_chat_commands(dispatch::CommandRegistry& registry, const chat::ChatBodies& bodies) {
  if (bodies.turn) {
    registry.add("chat_turn", Pool::kLong,
                 with_input<chat::ChatTurnInput>(
                     "input", [body = bodies.turn](state::AppState& state,
                                                   const chat::ChatTurnInput& input) -> AiResult {
                       auto reply = chat::enter_chat_turn(chat_entry_of(state), body, input);
                       if (!reply) return fail(std::move(reply).error());
                       return std::move(*reply);
                     }));
  }
  if (bodies.agent) {
    registry.add("chat_agent", Pool::kLong,
                 with_input<chat::ChatAgentInput>(
                     "input", [body = bodies.agent](state::AppState& state,
                                                    const chat::ChatAgentInput& input) -> AiResult {
                       auto reply = chat::enter_chat_agent(chat_entry_of(state), body, input);
                       if (!reply) return fail(std::move(reply).error());
                       return std::move(*reply);
                     }));
  }
  registry.add("chat_compact", Pool::kLong,
               with_input<storage::ChatTarget>(
                   "target", [](state::AppState& state, const storage::ChatTarget& target) -> AiResult {
                     auto runtime = chat_entry_of(state).runtime();
                     if (!runtime) return fail(std::move(runtime).error());
                     std::vector<deid::AiWarning> warnings;
                     auto compacted = chat::compact_chat_memory(*std::move(runtime), state.store(),
                                                                state.chat_jobs(), target, {},
                                                                &warnings);
                     if (!compacted) return fail(std::move(compacted).error());
                     return chat::compaction_answer(*compacted, warnings);
                   }));
  // The worker writes the answer's text itself, under the store's lock: passed on as it is.
  registry.add("chat_get", Pool::kFast, [](CommandContext& call) -> AiText {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto target = call.required<storage::ChatTarget>("target");
    if (!target) return fail(target.error());
    auto got = domain::chat_get_text_worker((*state)->store(), *target);
    if (!got) return fail(refused(std::move(got).error()));
    return std::move(*got);
  });
  registry.add("chat_list", Pool::kFast, [](CommandContext& call) -> AiResult {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto class_id = call.optional<std::string>("classId");
    if (!class_id) return fail(class_id.error());
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (auto& item : domain::chat_list_worker((*state)->store(), *class_id)) {
      items.push_back(std::move(item));
    }
    return items;
  });
  registry.add("chat_save", Pool::kFast,
               with_input<domain::ChatSaveInput>(
                   "input", [](state::AppState& state, const domain::ChatSaveInput& input) -> AiResult {
                     auto saved = domain::chat_save_worker(state.store(), input);
                     if (!saved) return fail(refused(std::move(saved).error()));
                     return storage::chat_json(*saved);
                   }));
  registry.add("chat_update", Pool::kFast,
               with_input<domain::ChatUpdateInput>(
                   "input",
                   [](state::AppState& state, const domain::ChatUpdateInput& input) -> AiResult {
                     auto item = domain::chat_update_worker(state.store(), input);
                     if (!item) return fail(refused(std::move(item).error()));
                     return std::move(*item);
                   }));
  registry.add("chat_attach", Pool::kFast,
               with_input<domain::ChatAttachInput>(
                   "input",
                   [](state::AppState& state, const domain::ChatAttachInput& input) -> AiResult {
                     auto saved = domain::chat_attach_worker(state.store(), input);
                     if (!saved) return fail(refused(std::move(saved).error()));
                     return storage::chat_json(*saved);
                   }));
  registry.add(
      "chat_delete", Pool::kFast,
      with_input<domain::ChatDeleteInput>(
          "input", [](state::AppState& state, const domain::ChatDeleteInput& input) -> AiResult {
            // The store's read lock is released before the registry is asked, and the registry's
            // mutex before the worker takes the write lock.
            if (auto stored = storage::get_chat(state.store(), input.id)) {
              if (state.chat_jobs().running(stored_conversation_key(*stored))) {
                return fail(refused("AI가 이 대화에서 일하는 중이에요. 끝나거나 멈춘 뒤 지워 주세요."));
              }
            }
            auto deleted = domain::chat_delete_worker(state.store(), input);
            if (!deleted) return fail(refused(std::move(deleted).error()));
            return nullptr;
          }));
  registry.add("chat_cancel", Pool::kFast,
               with_input<std::string>("targetKey",
                                       [](state::AppState& state, const std::string& key) -> AiResult {
                                         state.chat_jobs().cancel(key);
                                         return nullptr;
                                       }));
  registry.add("chat_memory", Pool::kFast,
               with_input<storage::ChatTarget>(
                   "target", [](state::AppState& state, const storage::ChatTarget& target) -> AiResult {
                     return storage::chat_memory_json(chat::chat_memory_of(state.store(), target));
                   }));
  registry.add("chat_rules_save", Pool::kFast,
               with_input<domain::ChatRulesInput>(
                   "input", [](state::AppState& state, const domain::ChatRulesInput& input) -> AiResult {
                     auto memory = chat::save_chat_rules(state.store(), input.target, input.rules);
                     if (!memory) return fail(std::move(memory).error());
                     return storage::chat_memory_json(*memory);
                   }));
}

}  // namespace mireudam::commands

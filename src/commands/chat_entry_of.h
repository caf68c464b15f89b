// The parts of the application state that chat_turn, chat_agent and draft_write hand their
// bodies: the runtime obtained through the state's slot (built on the first AI call), the shared
// store, the job registry and the event sink. The state outlives every command call.
#pragma once

#include "chat/chat_entry.h"
#include "chat/chat_jobs.h"
#include "providers/ai_runtime.h"
#include "state/app_state.h"

namespace mireudam::commands {

inline chat::ChatEntry chat_entry_of(const state::AppState& state) {
  chat::ChatEntry entry;
  entry.runtime = [&state]() {
    return ai::ensure_ai_runtime(state.ai_runtime_slot(), state.paths(),
                                 state.shared_store_read());
  };
  entry.store = state.shared_store();
  entry.registry = &state.chat_jobs();
  entry.events = &state.events();
  return entry;
}

}  // namespace mireudam::commands

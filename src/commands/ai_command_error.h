// How an AI command's own failure reaches the page: the command registry writes an AiError body
// error in its key-sorted value form, and a body that threw answers UNKNOWN with the dispatcher's
// fixed sentence inside the value. Argument errors stay plain sentences (the registry's CallError).
// Include this where AI commands are registered. Stateless; any thread.
#pragma once

#include <string>

#include "dispatch/command_registry.h"
#include "providers/ai_error.h"

namespace mireudam::dispatch {

template <>
struct CommandError<ai::AiError> {
  static std::string to_json_text(const ai::AiError& error);
  static ai::AiError from_sentence(std::string sentence) {
    return ai::plain_ai_error(ai::AiErrorCode::kUnknown, std::move(sentence));
  }
};

}  // namespace mireudam::dispatch

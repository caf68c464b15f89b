// The chat workspace's AI jobs: the job keys (which the page builds too, to stop a job and to
// route progress), the registry that lets one job run per key, and the guard a job holds while it
// runs. Keys: the conversation key of a target ("student:S", "student:S@C", "room:C",
// "general:X", a student or room key followed by "#" and the chat id it names), "memory:" + a
// conversation key, "material:" + a material id. Ids stand as given: nothing escaped, trimmed or
// case-folded; keys compare byte for byte.
// Thread rule: the registry is thread-safe (one mutex over its map); a guard belongs to its job.
#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "providers/ai_error.h"
#include "storage/chat_target.h"
#include "util/result.h"

namespace mireudam::chat {

// "student:" + student id (+ "@" + class id), "room:" + class id, "general:" + chat id.
std::string chat_scope_key(const storage::ChatTarget& target);
// The chat id a student or room target names, if any; a general target's always.
std::optional<std::string> chat_target_chat_id(const storage::ChatTarget& target);
// The scope key, followed by "#" and the chat id for a student or room target naming one.
std::string chat_conversation_key(const storage::ChatTarget& target);
std::string chat_memory_key(const storage::ChatTarget& target);
std::string chat_material_key(std::string_view material_id);

// "이 대화에서 AI가 아직 일하는 중입니다. 끝나거나 「멈추기」를 누른 뒤 다시 보내 주세요."
extern const std::string_view kChatJobBusy;

class ChatJobGuard;

// One per process (a member of the application state), empty at start and never stored.
class ChatJobRegistry {
 public:
  ChatJobRegistry() = default;
  ChatJobRegistry(const ChatJobRegistry&) = delete;
  ChatJobRegistry& operator=(const ChatJobRegistry&) = delete;

  // Registers the key with a fresh stop source. A key already registered is refused with the AI
  // error UNKNOWN kChatJobBusy (not retryable), and its job is left alone.
  Result<ChatJobGuard, ai::AiError> begin(std::string key);
  // Whether a job is registered under exactly this key.
  bool running(std::string_view key) const;
  // Asks the job under the key to stop; the key stays registered until its guard drops. An absent
  // key changes nothing.
  void cancel(std::string_view key);
  // Whether a registered key equals the scope key or begins with it followed by "#".
  bool scope_running(std::string_view scope) const;

 private:
  friend class ChatJobGuard;
  void end(const std::string& key);

  mutable std::mutex mu_;
  // Guarded by mu_
  std::unordered_map<std::string, std::stop_source> jobs_;
};

// Held by a running job; dropping it ends the job (the key is free again, nothing is stopped).
// Move-only; a moved-from guard ends nothing.
class ChatJobGuard {
 public:
  ChatJobGuard(ChatJobGuard&& other) noexcept;
  ChatJobGuard& operator=(ChatJobGuard&& other) noexcept;
  ChatJobGuard(const ChatJobGuard&) = delete;
  ChatJobGuard& operator=(const ChatJobGuard&) = delete;
  ~ChatJobGuard();

  const std::string& key() const { return key_; }
  // What the job watches to notice a stop.
  std::stop_token token() const { return source_.get_token(); }

 private:
  friend class ChatJobRegistry;
  ChatJobGuard(std::string key, ChatJobRegistry& registry, std::stop_source source);
  void release();

  std::string key_;
  ChatJobRegistry* registry_;  // null once moved from
  std::stop_source source_;
};

}  // namespace mireudam::chat

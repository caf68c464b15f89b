/*
 * Turns a chat target into the string key of its AI job and admits one job per key. begin puts a
 * stop source in the map and returns a guard holding a copy of it; copies of a stop source share
 * one state, so a stop asked through the map reaches the token the job watches. The guard's
 * destructor erases the key through end, which is what lets the next job of that conversation
 * start.
 */
#include "chat/chat_jobs.h"

#include <utility>

namespace mireudam::chat {

const std::string_view kChatJobBusy =
    "이 대화에서 AI가 아직 일하는 중입니다. 끝나거나 「멈추기」를 누른 뒤 다시 보내 주세요.";

std::string chat_scope_key(const storage::ChatTarget& target) {
  switch (target.kind) {
    case storage::ChatTargetKind::kStudent:
      if (target.class_id) return "student:" + target.student_id + "@" + *target.class_id;
      return "student:" + target.student_id;
    case storage::ChatTargetKind::kRoom:
      return "room:" + target.class_id.value_or("");
    case storage::ChatTargetKind::kGeneral:
      break;
  }
  return "general:" + target.chat_id.value_or("");
}

std::optional<std::string> chat_target_chat_id(const storage::ChatTarget& target) {
  if (target.kind == storage::ChatTargetKind::kGeneral) return target.chat_id.value_or("");
  return target.chat_id;
}

std::string chat_conversation_key(const storage::ChatTarget& target) {
  std::string key = chat_scope_key(target);
  // A general scope key already ends in the chat id, so adding it again would turn "general:X"
  // into "general:X#X".
  if (target.kind == storage::ChatTargetKind::kGeneral) return key;
  if (auto chat_id = chat_target_chat_id(target)) key += "#" + *chat_id;
  return key;
}

std::string chat_memory_key(const storage::ChatTarget& target) {
  return "memory:" + chat_conversation_key(target);
}

std::string chat_material_key(std::string_view material_id) {
  return "material:" + std::string(material_id);
}

Result<ChatJobGuard, ai::AiError> ChatJobRegistry::begin(std::string key) {
  std::stop_source source;
  {
    std::lock_guard lock(mu_);
    if (jobs_.contains(key)) {
      return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown, std::string(kChatJobBusy)));
    }
    jobs_.emplace(key, source);
  }
  // Reached only after the insertion: a refused call gets no guard, whose destructor would erase
  // the running job's key.
  return ChatJobGuard(std::move(key), *this, std::move(source));
}

bool ChatJobRegistry::running(std::string_view key) const {
  std::lock_guard lock(mu_);
  return jobs_.contains(std::string(key));
}

void ChatJobRegistry::cancel(std::string_view key) {
  std::lock_guard lock(mu_);
  auto found = jobs_.find(std::string(key));
  if (found != jobs_.end()) found->second.request_stop();
}

bool ChatJobRegistry::scope_running(std::string_view scope) const {
  std::lock_guard lock(mu_);
  for (const auto& [key, source] : jobs_) {
    const std::string_view k = key;
    if (k == scope) return true;
    // The size test keeps the index in range, and the "#" test keeps longer ids apart: scope
    // "student:1" matches "student:1#c" but neither "student:12" nor "student:1@C".
    if (k.size() > scope.size() && k.starts_with(scope) && k[scope.size()] == '#') return true;
  }
  return false;
}

void ChatJobRegistry::end(const std::string& key) {
  std::lock_guard lock(mu_);
  jobs_.erase(key);
}

ChatJobGuard::ChatJobGuard(std::string key, ChatJobRegistry& registry, std::stop_source source)
    : key_(std::move(key)), registry_(&registry), source_(std::move(source)) {}

ChatJobGuard::ChatJobGuard(ChatJobGuard&& other) noexcept
    : key_(std::move(other.key_)),
      registry_(std::exchange(other.registry_, nullptr)),
      source_(std::move(other.source_)) {}

ChatJobGuard& ChatJobGuard::operator=(ChatJobGuard&& other) noexcept {
  if (this != &other) {
    // The key held so far is ended first; once key_ is overwritten nothing could erase it, and
    // that conversation would stay busy.
    release();
    key_ = std::move(other.key_);
    registry_ = std::exchange(other.registry_, nullptr);
    source_ = std::move(other.source_);
  }
  return *this;
}

ChatJobGuard::~ChatJobGuard() { release(); }

void ChatJobGuard::release() {
  if (registry_ != nullptr) registry_->end(key_);
  registry_ = nullptr;
}

}  // namespace mireudam::chat

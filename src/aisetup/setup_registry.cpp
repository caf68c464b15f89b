/*
 * Keeps track of setups between start and release, and lets other threads reach them by provider.
 * The ticket from start shares its stop state and input stream with the map entry, so cancel and
 * send_input act on the entry while the flow sees the effect through its ticket. release must
 * follow each successful start, or the provider stays occupied. The remaining functions hold no
 * state: they turn an outcome into the closing event and a Windows build into a note.
 */
#include "aisetup/setup_registry.h"

#include <fmt/format.h>

#include <utility>

#include "aisetup/internal/release_sources.h"

namespace mireudam::ai::setup {

bool SetupInputStream::push(SetupInput input) {
  std::function<void()> notifier;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    queued_.push_back(std::move(input));
    // Copied under the lock and called after it is released, so the notifier may call try_pop
    // without deadlocking. A push past this point still calls its copy after set_notifier has
    // replaced it, so what the notifier uses must outlive that call.
    notifier = notifier_;
  }
  if (notifier) notifier();
  return true;
}

void SetupInputStream::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  // Inputs not yet read are dropped, so try_pop finds nothing after a close. The notifier is not
  // called.
  queued_.clear();
}

bool SetupInputStream::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::optional<SetupInput> SetupInputStream::try_pop() {
  std::lock_guard lock(mu_);
  if (queued_.empty()) return std::nullopt;
  SetupInput input = std::move(queued_.front());
  queued_.pop_front();
  return input;
}

void SetupInputStream::set_notifier(std::function<void()> notifier) {
  std::lock_guard lock(mu_);
  notifier_ = std::move(notifier);
}

Result<SetupTicket, AiError> SetupRegistry::start(storage::ProviderId provider) {
  // Held over both the test and the insertion, so two starts for one provider cannot both succeed.
  std::lock_guard lock(mu_);
  if (running_.contains(provider)) {
    return fail(plain_ai_error(AiErrorCode::kProcessFailed,
                               "이미 연결하는 중이에요. 화면의 안내를 따라 주세요."));
  }
  Running entry;
  entry.inputs = std::make_shared<SetupInputStream>();
  entry.generation = next_generation_++;
  // Built before entry is moved into the map. The token stays tied to the stop source after the
  // move, because both refer to the same shared stop state.
  SetupTicket ticket{provider, entry.generation, entry.stop.get_token(), entry.inputs};
  running_.emplace(provider, std::move(entry));
  return ticket;
}

void SetupRegistry::release(const SetupTicket& ticket) {
  // Closed before the registry lock is taken, so an input that still finds the entry is refused by
  // its stream.
  if (ticket.inputs) ticket.inputs->close();
  std::lock_guard lock(mu_);
  const auto found = running_.find(ticket.provider);
  // If generation 1 was released and the provider started again as 2, a second release of ticket 1
  // finds 2 and leaves the newer entry alone.
  if (found != running_.end() && found->second.generation == ticket.generation) {
    running_.erase(found);
  }
}

Result<void, AiError> SetupRegistry::send_input(storage::ProviderId provider, SetupInput input) {
  // The stream is copied out so that push, which may run the notifier, happens without the
  // registry lock. If it closes in between, push returns false and the caller gets the same error
  // as for a setup that is not running.
  std::shared_ptr<SetupInputStream> inputs;
  {
    std::lock_guard lock(mu_);
    const auto found = running_.find(provider);
    if (found != running_.end()) inputs = found->second.inputs;
  }
  if (!inputs || !inputs->push(std::move(input))) {
    return fail(plain_ai_error(AiErrorCode::kProcessFailed,
                               "연결이 이미 끝났어요. 「연결」을 다시 눌러 주세요."));
  }
  return {};
}

bool SetupRegistry::cancel(storage::ProviderId provider) {
  std::lock_guard lock(mu_);
  const auto found = running_.find(provider);
  if (found == running_.end()) return false;
  // request_stop runs registered stop callbacks on this thread while mu_ is held, so such a
  // callback must not call the registry. The entry stays until release, so a new start is refused
  // until then.
  found->second.stop.request_stop();
  return true;
}

SetupRegistry& setup_registry() {
  static SetupRegistry registry;
  return registry;
}

std::string setup_failure_message(storage::ProviderId provider, SetupFailure failure) {
  const std::string_view name = setup_provider_name(provider);
  switch (failure) {
    case SetupFailure::kScriptBlocked:
      return fmt::format(
          "이 PC의 보안 설정이 {} 설치 프로그램을 막았어요. 아래 내용을 정보부(전산 담당)에 보내 "
          "허용을 부탁하거나, 다른 방법으로 시작해 주세요.",
          name);
    case SetupFailure::kNetworkBlocked:
      return fmt::format(
          "학교 인터넷에서 {} 주소에 연결하지 못했어요. 아래 주소의 접속 허용을 정보부(전산 담당)에 "
          "부탁해 주세요.",
          name);
    case SetupFailure::kPlanNotEligible:
      return "이 Claude 계정은 무료 요금제라 미르담에서 쓸 수 없어요. Claude Pro·Max·Team·Enterprise "
             "요금제에서 쓸 수 있어요. 무료로 쓰려면 OpenRouter·Gemini 무료 키나 복사·붙이기를 골라 "
             "주세요.";
    case SetupFailure::kInstallFailed:
      return fmt::format("{}를 준비하지 못했어요. 잠시 뒤 「연결」을 다시 눌러 주세요.", name);
    case SetupFailure::kLoginFailed:
      return "로그인이 끝나지 않았어요. 「연결」을 다시 눌러 주세요.";
    case SetupFailure::kDeviceAuthOff:
      return "ChatGPT 계정에서 「기기 코드로 로그인」이 꺼져 있어요. ChatGPT 웹사이트의 설정 › 보안에서 "
             "켠 뒤 다시 해 주세요.";
    case SetupFailure::kTimeout:
      // The ten minutes are plain text, not taken from a constant, so they must be kept in step
      // with the login time limit by hand.
      return "10분 동안 로그인이 끝나지 않아 멈췄어요. 「연결」을 다시 눌러 주세요.";
  }
  return {};
}

std::vector<std::string> provider_domains(storage::ProviderId provider) {
  const SetupDomains& domains = public_setup_domains();
  switch (provider) {
    case storage::ProviderId::kClaudeCli: return domains.claude;
    case storage::ProviderId::kCodexCli: return domains.codex;
    case storage::ProviderId::kOpenaiCompat: return domains.openrouter;
    default: return {};
  }
}

SetupEvent closing_setup_event(storage::ProviderId provider, const SetupOutcome& outcome) {
  SetupEvent event;
  event.provider = provider;
  switch (outcome.kind) {
    case SetupOutcome::Kind::kDone:
      event.stage = SetupStage::kDone;
      event.message = "연결됐어요.";
      event.plan = outcome.plan;
      break;
    case SetupOutcome::Kind::kCancelled:
      event.stage = SetupStage::kCancelled;
      event.message = "연결을 그만뒀어요.";
      break;
    case SetupOutcome::Kind::kFailed:
      event.stage = SetupStage::kFailed;
      event.message = setup_failure_message(provider, outcome.failure);
      event.failure = outcome.failure;
      // The messages for these two failures point the user to details below them, so the hosts to
      // be allowed are sent along. Other failures leave domains empty.
      if (outcome.failure == SetupFailure::kScriptBlocked ||
          outcome.failure == SetupFailure::kNetworkBlocked) {
        event.domains = provider_domains(provider);
      }
      event.detail = outcome.detail;
      break;
  }
  return event;
}

// Builds above 26200 need no note, and 26100 and 26200 need none from revision 9278 on. So
// 26100.9277 gets the note and 26100.9278 does not, while 22631 gets it at any revision.
std::optional<std::string> codex_note(std::uint32_t build, std::uint32_t revision) {
  if (build > 26200) return std::nullopt;
  if ((build == 26100 || build == 26200) && revision >= 9278) return std::nullopt;
  return fmt::format(
      "이 PC의 Windows(빌드 {}.{})에서는 ChatGPT(Codex)가 처음 한 번 관리자 승인을 물을 수 있어요. "
      "물으면 PC 관리자(정보부)에게 한 번만 부탁해 주세요. Windows 업데이트로 빌드 26100.9278 "
      "이상이 되면 묻지 않아요.",
      build, revision);
}

nlohmann::ordered_json windows_info_json(const std::optional<platform::WindowsBuild>& build) {
  // Made an object explicitly, since a default-constructed value is null and would be returned as
  // null when there is no build.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (!build) return out;
  out["build"] = build->build;
  out["ubr"] = build->revision;
  if (auto note = codex_note(build->build, build->revision)) out["codexNote"] = *note;
  return out;
}

}  // namespace mireudam::ai::setup

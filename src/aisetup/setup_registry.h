// The running in-app setups: at most one per provider, each with its cancellation, the stream of
// the teacher's inputs (a pasted code, or a request to switch to the device code) and a
// generation number, so that a finished setup never removes a newer one of the same provider.
// Also the closing "ai:setup" event and its texts, and the Codex note for a Windows build.
// Thread rule: SetupRegistry and SetupInputStream are thread-safe; the registry lock is held for
// one map operation only and never while an event is sent.
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "aisetup/internal/setup_event.h"
#include "platform/windows_build.h"
#include "providers/ai_error.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai::setup {

// A text (a login code as typed) or, without text, the request to use the device code.
struct SetupInput {
  std::optional<std::string> text;
};

// An unbounded stream of inputs from the commands to one flow. Closed by the registry when the
// setup is released; pushes after that are refused.
class SetupInputStream {
 public:
  // False when the stream is closed.
  bool push(SetupInput input);
  void close();
  bool closed() const;
  // The oldest queued input, if any.
  std::optional<SetupInput> try_pop();
  // Called after every push (the flow wakes its wait with it); none to stop.
  void set_notifier(std::function<void()> notifier);

 private:
  mutable std::mutex mu_;
  // Guarded by mu_
  std::deque<SetupInput> queued_;
  bool closed_ = false;
  std::function<void()> notifier_;
};

struct SetupTicket {
  storage::ProviderId provider = storage::ProviderId::kClaudeCli;
  std::uint64_t generation = 0;
  std::stop_token stop;
  std::shared_ptr<SetupInputStream> inputs;
};

class SetupRegistry {
 public:
  // PROCESS_FAILED "이미 연결하는 중이에요. 화면의 안내를 따라 주세요." when the provider has one.
  Result<SetupTicket, AiError> start(storage::ProviderId provider);
  // Closes the ticket's input stream and removes the entry when it is still this ticket's.
  void release(const SetupTicket& ticket);
  // PROCESS_FAILED "연결이 이미 끝났어요. 「연결」을 다시 눌러 주세요." when nothing listens.
  Result<void, AiError> send_input(storage::ProviderId provider, SetupInput input);
  // Fires the setup's cancellation; false when none runs.
  bool cancel(storage::ProviderId provider);

 private:
  struct Running {
    std::stop_source stop;
    std::shared_ptr<SetupInputStream> inputs;
    std::uint64_t generation = 0;
  };
  std::mutex mu_;
  // Guarded by mu_
  std::map<storage::ProviderId, Running> running_;
  std::uint64_t next_generation_ = 1;
};

// The registry of this process.
SetupRegistry& setup_registry();

std::string setup_failure_message(storage::ProviderId provider, SetupFailure failure);
// The hosts the provider's setup reaches, for the IT staff; none for providers without a setup.
std::vector<std::string> provider_domains(storage::ProviderId provider);
// The last event of a setup: done, cancelled or failed with its texts.
SetupEvent closing_setup_event(storage::ProviderId provider, const SetupOutcome& outcome);

// The note for builds where Codex may ask for an administrator's approval, or none.
std::optional<std::string> codex_note(std::uint32_t build, std::uint32_t revision);
// `build`, `ubr` and `codexNote`; the empty object without a build.
nlohmann::ordered_json windows_info_json(const std::optional<platform::WindowsBuild>& build);

}  // namespace mireudam::ai::setup

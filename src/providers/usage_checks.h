// The two account-usage readings the settings screen asks for: the plan and usage of the default
// provider when that is the Codex tool or an OpenAI-compatible key, and one short, locked-down
// Claude Code run that only reads its rate-limit windows. Both share one throttle per provider:
// at most one attempt a minute on the monotonic clock, a failed attempt included.
// Thread rule: thread-safe; the status cache, the usage store and the throttle table are each
// locked for one lookup or change only, never across a child process, a network call or a write.
#pragma once

#include <chrono>

#include "providers/ai_error.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai {

class AiRuntime;

inline constexpr std::chrono::seconds kUsageCheckInterval{60};
inline constexpr std::chrono::seconds kClaudeUsageRunLimit{30};
inline constexpr std::size_t kClaudeUsageDetailChars = 400;

// Claims the provider's next usage check: false when its last attempt is less than a minute old
// or lies in the future (the clock was set back); otherwise the attempt is recorded now, before
// the check runs, and true is returned. One lock hold, so of two claims at once one wins.
bool claim_usage_check(const AiRuntime& runtime, storage::ProviderId provider);

// Refreshes the default provider's plan, usage and models when it is codex-cli or openai-compat,
// its status is cached with loggedIn or hasKey true, and the throttle allows it. Every failure
// leaves the data as it was ("Codex 요금제 확인 불가" is logged for a failed Codex reading).
void refresh_default_usage(const AiRuntime& runtime);

// Runs Claude Code once with "확인" on haiku and records the windows of the first rate-limit
// event it prints; the run is stopped as soon as they arrive. Nothing runs within a minute of the
// last attempt. Fails with the work-folder error, the manifest refusal, the locating error, the
// run-folder error, or TIMEOUT "지금은 확인할 수 없어요." (retryable) with the run's error or its
// error output (at most 400 characters) as detail.
Result<void, AiError> check_claude_usage(const AiRuntime& runtime);

}  // namespace mireudam::ai

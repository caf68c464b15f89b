// The last step of every provider status handed to the page or to the setup flow: the account
// usage and plan the usage store remembers are folded in where the fresh check had none or an
// older one, and the picture-input answer of the provider is set. The status cache keeps the
// statuses as checked; this step runs on each copy handed out.
// Thread rule: thread-safe; takes the usage store's lock for one lookup, never the status cache's.
#pragma once

#include <string_view>

#include "providers/internal/provider_status.h"

namespace mireudam::ai {

class AiRuntime;

// Whether a plan name is the free plan: "free" in any ASCII letter case.
bool is_free_plan(std::string_view plan);

// Whether the usage checked at `status_time` counts as no later than the stored one checked at
// `stored_time`: the texts compared byte by byte, a proper prefix counting as earlier; equal
// texts give true, so the stored reading wins a tie.
bool not_later_than(std::string_view status_time, std::string_view stored_time);

// The status merged: for an installed, signed-in provider whose hasKey is not false, the stored
// usage replaces a missing or not later one, and a missing plan takes the stored plan with
// `free` set from it; then readsImages and imageNote are set from the provider's picture support
// on every status (an undetermined answer leaves readsImages out).
ProviderStatus apply_known_usage(const AiRuntime& runtime, ProviderStatus status);

}  // namespace mireudam::ai

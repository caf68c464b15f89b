// The AI error value of a masking call that gave no text: DEID_FAILED with the teacher's sentence
// of the failure, no detail, not retryable, no action. The sentence may name the left-over names:
// it goes to the screen only, never into a log. Pure; any thread.
#pragma once

#include "deid/mask_error.h"
#include "providers/ai_error.h"

namespace mireudam::ai {

AiError masking_error_to_ai_error(const deid::MaskError& error);

}  // namespace mireudam::ai

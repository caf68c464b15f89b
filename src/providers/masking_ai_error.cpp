/*
 * Puts the sentence for a masking failure into a plain AI error, whatever its kind.
 */
#include "providers/masking_ai_error.h"

#include "deid/masking_error_text.h"

namespace mireudam::ai {

AiError masking_error_to_ai_error(const deid::MaskError& error) {
  return plain_ai_error(AiErrorCode::kDeidFailed, deid::masking_error_text(error));
}

}  // namespace mireudam::ai

// The answer envelope of every AI prompt. A sealed prompt ends with a fixed block of output rules
// that asks for the result between two marker lines carrying a per-request nonce; the answer is
// later cut out between those markers, cleaned, checked for the usual copy mistakes, and, for JSON
// stages, searched for its JSON object. Texts put into a prompt are first defused so that only the
// rules block holds real markers.
//
// append_output_rules is the one builder of the sealed text: sealing, revalidation, the clipboard
// send and every provider's one-shot runner call it, so the stored hash and the preview describe
// exactly what was sent. The JSON search of JSON stages is in answer_json.h. Everything here is a pure function of its arguments (make_nonce draws
// from the random source handed in); the patterns are compiled once and shared. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "deid/ai_warning.h"
#include "providers/ai_error.h"
#include "util/random_source.h"
#include "util/result.h"

namespace mireudam::ai {

// Stands between the markers of the rules block; an answer body equal to it is the prompt itself.
inline constexpr std::string_view kBodyPlaceholder = "(여기에 결과 본문)";

// Six lower-case hex digits: the low 24 bits of 4 random bytes, zero-padded.
std::string make_nonce(util::RandomSource& random);

// The prompt without trailing Unicode white space, "\n\n", then the rules block with both marker
// lines; no line feed after the end marker. The same prompt and nonce always give the same text.
std::string append_output_rules(std::string_view prompt, std::string_view nonce);

// Every marker look-alike ("<<<MRD:" in any bracket form or case) gains "_" before its colon, so
// "<<<MRD:BEGIN:x>>>" becomes "<<<MRD_:BEGIN:x>>>"; the matched characters are kept.
std::string neutralize_marker_lookalikes(std::string_view text);

// CR LF and lone CR become LF, every U+FEFF goes, and terminal escape sequences are removed.
std::string normalize_answer_text(std::string_view text);

struct ExtractedAnswer {
  std::string text;                        // the cleaned body, still holding placeholders
  std::vector<deid::AiWarning> warnings;   // in the order raised
};

// Whether an answer without any begin marker is taken whole (runs, chat) or refused (a paste,
// unless the teacher chose to paste without markers).
enum class WithoutMarkers { kRefuse, kAcceptWhole };

// The body of the answer for `nonce`. `sent_prompt` is what was sent or copied (may be empty).
// Fails with CLIPBOARD_EMPTY, CLIPBOARD_IS_PROMPT, MARKER_NOT_FOUND, NONCE_MISMATCH or
// PARSE_FAILED "답변 본문이 비어 있습니다.", each retryable with its action and no detail.
Result<ExtractedAnswer, AiError> extract_enveloped_answer(std::string_view answer,
                                                          std::string_view nonce,
                                                          std::string_view sent_prompt,
                                                          WithoutMarkers without_markers);

struct StrippedFences {
  std::string text;
  bool fence_removed = false;
};

// The text without an opening fence line (``` or ~~~, a language tag allowed), a closing line of
// exactly ``` or ~~~, and every backtick at both ends; trimmed.
StrippedFences strip_code_fences(std::string_view text);

}  // namespace mireudam::ai

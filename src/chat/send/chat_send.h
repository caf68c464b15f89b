// The send step of the chat workspace: the one place where a chat prompt leaves the PC. Every
// chat request that expects one JSON object back (an interviewer turn, each drafting request, the
// memory compaction) ends here. send_chat_request checks the provider, defuses marker look-alikes,
// folds the instructions into the content where the provider has no channel of its own for them
// and hides every name; run_chat_request seals the masked texts with a fresh nonce, writes the
// `prepared` usage line, asks the provider under the teacher's time limit, walks the model
// fallback, reads the JSON object (asking once more when it cannot), writes the closing usage
// line and hands back what restores the names. Progress goes to the request's sink, when it has
// one, as "chat:progress" steps in a fixed order.
//
// Both calls block on the caller's thread (a Long-pool worker) until the provider answers; they
// stop through the request's own stop token (the conversation job's), hold no store lock across
// the provider call, and never log a text, only ids, codes and counts.
// Thread rule: any thread; requests sharing one ChatAiRequest share its fallback plan, whose
// mutex the fallback walk and the model save take themselves.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_error.h"
#include "ai/chat_progress.h"
#include "chat/assist_gate.h"
#include "deid/ai_warning.h"
#include "deid/mask_terms.h"
#include "deid/replacement.h"
#include "storage/template_enums.h"
#include "util/result.h"

namespace mireudam::chat {

// Told when an unreadable answer is asked for again (ReaskProgress, or nothing).
using ReaskNotice = std::function<void()>;

struct ChatSendRequest {
  std::string kind;         // e.g. "workbench.interview": the usage log's templateId
  std::string system_text;  // the instructions
  std::string user_text;    // the content and the answer format
  std::optional<ai::ChatProgress::Step> step;  // shown while the AI writes
  std::string purpose;      // the usage log's sectionKey: "chat" or the section key
  std::optional<storage::AiStage> stage;
  const ChatAiRequest& call;
  const deid::StudentMaskTerms& terms;  // the student's and classmates' names
  ReaskNotice reask;
};

// What run_chat_request takes: texts already masked by the caller.
struct MaskedChatRequest {
  std::string user_text;
  std::vector<deid::Replacement> replacements;
  std::optional<std::string> system_text;  // none: folded into the user text
  std::string kind;
  std::optional<ai::ChatProgress::Step> step;
  std::string purpose;
  std::optional<storage::AiStage> stage;
  const ChatAiRequest& call;
  ReaskNotice reask;
};

struct ChatRequestAnswer {
  std::vector<deid::Replacement> replacements;  // restore the names with these
  std::vector<deid::AiWarning> warnings;
  std::string request_id;  // the usage log's id of the request (a ULID)
  std::string sent_text;   // the masked system text, an empty line and the body; or the body
  nlohmann::json value;    // the JSON object of the answer
};

// Fails, with nothing sent, no usage line and no sending step, with NOT_INSTALLED (recheck, "AI
// 연결이 필요합니다. 설정에서 Claude·ChatGPT·무료 키 중 하나를 연결해 주세요. (복사·붙이기
// 방식으로는 대화할 수 없습니다.)") for a provider without one-shot runs or not registered,
// DEID_FAILED with the masking's sentence, or DEID_FAILED "이름 가리기 결과가 없습니다."; then as
// run_chat_request.
Result<ChatRequestAnswer, ai::AiError> send_chat_request(const ChatSendRequest& request);

// Fails with the provider refusal above or the work folder's error (nothing sent, no usage
// line); after the `prepared` line, with the provider's error (after any model fallback), the
// envelope's error, or PARSE_FAILED "AI 답을 읽지 못했어요. 한 번 더 보내 주세요." (retryable,
// retry) when the JSON object could not be read twice, or once after a stop.
Result<ChatRequestAnswer, ai::AiError> run_chat_request(const MaskedChatRequest& request);

}  // namespace mireudam::chat

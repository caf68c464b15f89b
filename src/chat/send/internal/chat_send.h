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

#include <concepts>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "chat/internal/assist_gate.h"
#include "deid/ai_warning.h"
#include "deid/mask_terms.h"
#include "deid/replacement.h"
#include "providers/ai_error.h"
#include "providers/chat_progress.h"
#include "storage/template_enums.h"
#include "util/result.h"

namespace mireudam::chat {

// Told when an unreadable answer is asked for again: ReaskProgress, ReaskProgressOnce, any other
// callable, or nothing. Move-only (our own, since the standard's move-only function wrapper comes
// after C++20), so that it can hold the one-shot form. A request owns its notice and calls it at
// most once; a one-shot notice is spent by that call and lets go of its key and sink at once.
class ReaskNotice {
 public:
  ReaskNotice() = default;
  template <class Notice>
    requires(!std::same_as<std::remove_cvref_t<Notice>, ReaskNotice> &&
             (std::invocable<std::remove_cvref_t<Notice>&> ||
              std::invocable<std::remove_cvref_t<Notice>&&>))
  ReaskNotice(Notice notice)  // NOLINT: implicit, a callable stands for the notice
      : held_(std::make_unique<Held<std::remove_cvref_t<Notice>>>(std::move(notice))) {}

  explicit operator bool() const { return held_ != nullptr; }
  // Nothing for an empty notice.
  void operator()() {
    if (held_) held_->tell();
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void tell() = 0;
  };
  template <class Notice>
  struct Held final : Base {
    explicit Held(Notice notice) : notice_(std::move(notice)) {}
    void tell() override {
      if constexpr (std::invocable<Notice&>) {
        notice_();
      } else {
        std::move(notice_)();
      }
    }
    Notice notice_;
  };
  std::unique_ptr<Base> held_;
};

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
Result<ChatRequestAnswer, ai::AiError> send_chat_request(ChatSendRequest request);

// Fails with the provider refusal above or the work folder's error (nothing sent, no usage
// line); after the `prepared` line, with the provider's error (after any model fallback), the
// envelope's error, or PARSE_FAILED "AI 답을 읽지 못했어요. 한 번 더 보내 주세요." (retryable,
// retry) when the JSON object could not be read twice, or once after a stop.
Result<ChatRequestAnswer, ai::AiError> run_chat_request(MaskedChatRequest request);

}  // namespace mireudam::chat

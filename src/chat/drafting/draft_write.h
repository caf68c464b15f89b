// The drafting body of draft_write: one record section of one student written by the AI from
// what the chat workspace knows (the section's notes, the memos, the class files that mention
// the student), saved as a new AI version of the student's draft. One call makes at most three
// requests through the chat send step, all under the conversation's job and one request record
// (one stop token, one progress sink, one model fallback): the drafting itself, one shortening
// request when the text is over the section's NEIS byte limit, and one rewording request when
// it shares whole sentences with another student's draft of the same class (in a subject chat,
// of the same subject). A text still over the limit is saved all the same, with a warning.
//
// The body blocks on the caller's Long-pool task while a request is out; it holds no store lock
// across a request and writes the store once, by the save. On every error nothing is saved, no
// warning is returned and the job ends. Thread rule: any thread; calls for different
// conversations run side by side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chat/chat_entry.h"
#include "chat/prompts/internal/draft_request_texts.h"
#include "chat/send/internal/chat_send.h"
#include "deid/ai_warning.h"
#include "deid/mask_terms.h"
#include "providers/ai_error.h"
#include "providers/chat_progress.h"
#include "storage/records/chat_message_parts.h"
#include "storage/template_enums.h"
#include "util/result.h"

namespace mireudam::chat {

// What the requests of one call share.
struct DraftCallParts {
  const ChatAiRequest& call;            // carries the job's stop token and progress sink
  const deid::StudentMaskTerms& terms;  // the names the send step masks
  std::string section_key;              // the usage log's sectionKey
};

// One request of a call.
struct DraftRequest {
  std::string mode_name;  // of the kind "workbench.{section}.{mode}"
  const std::string& system_text;
  const DraftFacts& facts;
  DraftTask task;
  ai::ChatProgress::Step step;
  storage::AiStage stage = storage::AiStage::kDraft;
};

// The user text (facts, task, answer format) sent through the send step with its re-ask notice;
// its answer, or its error as the send step gives it.
Result<ChatRequestAnswer, ai::AiError> send_draft_request(const DraftRequest& request,
                                                          const DraftCallParts& parts);

// The task of the effective mode: none for new, the current text again, edited by the
// instruction, or shortened to `characters`.
DraftTask draft_task_for_mode(storage::DraftMode mode, const std::string& current,
                              const std::string& instruction, std::uint32_t characters);

// Appends each of `more` unless one of the same code and message is in `list` already.
void merge_warnings(std::vector<deid::AiWarning>& list, const std::vector<deid::AiWarning>& more);

// UNKNOWN, not retryable, no detail, no action: "이 학생은 이 칸에 쓸 기록이 하나도 없어 쓰지
// 않았어요. 기억나는 장면 하나만 알려 주시면 그것으로 쓸게요."
ai::AiError no_record_error();

// The body. Refuses, before anything is sent: a class the chat cannot use (class_student_context's
// errors), a section the chat may not write (UNKNOWN, the key as sent), a busy conversation, a
// student that is gone, the gate's refusals, and a new text with nothing to write from
// (no_record_error). Then fails with the first request's error, PARSE_FAILED "AI 답을 읽지
// 못했어요. 한 번 더 보내 주세요." (retryable, retry) for an empty first text, CANCELLED from any
// request, and UNKNOWN with the save's sentence. A later request failing otherwise is the
// warning OTHER and keeps the text.
Result<DraftWriteReply, ai::AiError> draft_write_worker(const ChatWork& work,
                                                        const DraftWriteInput& input);

}  // namespace mireudam::chat

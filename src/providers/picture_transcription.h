// Picture transcription: one page's pictures (already masked by the caller) read into text by
// the provider the teacher chose. Claude Code gets them inside one stream-json message on
// standard input; Codex gets them as "page-part-{n}.jpg" files of its run folder named with
// "--image" right after "exec"; the HTTP providers carry them inline (http/pictures.h); the
// clipboard bridge cannot carry pictures and refuses. The caller checks the number and size of
// the pictures; nothing here retries or reports progress. No run folder outlives a run.
// Thread rule: thread-safe; each CLI run has its own run folder, and several transcriptions may
// run at once. Blocks for the whole run.
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "providers/ai_error.h"
#include "providers/provider.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai {

class AiRuntime;

struct PictureJob {
  storage::ProviderId provider = storage::ProviderId::kClipboard;
  std::vector<std::string> pictures;  // standard base64 JPEG, page order, no data-URL prefix
  std::string instruction;
  std::string request_id;  // a new ULID of the caller's request
  RunOptions options;      // work folder, model, effort, time limit
  // Tests only: called with the Codex run's picture files once they are written.
  std::function<void(const std::vector<std::filesystem::path>&)> after_pictures_written;
};

// The transcribed text, or the AiError of the provider's road. Claude Code usage found in the
// stream is recorded whatever the outcome.
Result<std::string, AiError> transcribe_pictures(const AiRuntime& runtime, const PictureJob& job,
                                                 std::stop_token stop);

// Creates `path` new (never over an existing entry, never through a link) holding `bytes`.
// PROCESS_FAILED "AI 작업 폴더에 그림을 쓰지 못했습니다." (retryable) with the system's error text.
Result<void, AiError> write_picture_file(const std::filesystem::path& path,
                                         std::string_view bytes);

// `args` with "--image" and each picture path after its first element, in page order.
std::vector<std::string> insert_codex_image_args(const std::vector<std::string>& args,
                                                 const std::vector<std::filesystem::path>& pictures);

void push_newline(std::string& text);

}  // namespace mireudam::ai

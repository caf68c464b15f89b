// The transcription of a photographed or scanned material: one page picture the page sends
// (single mode), or pages of the material's confirmed scan batch (batch mode), read into text by
// the AI service the teacher connected and stored in the material page by page, in page order.
//
// material_transcribe_body checks the arguments before anything is registered, holds the job
// "material:{id}" for the whole call (chat_cancel stops it), refuses a provider that cannot take
// pictures, an AI-assist scope that is off and an unusable AI work folder, then reads the pages
// (transcribe_page.h). In batch mode up to 6 pages (Claude Code) or 3 (any other provider) are
// read at once, each as a task of its own; a page failing with a retryable error other than a
// masking refusal or a stop runs once more at once; the first error in page order ends the call,
// the pages saved before it staying saved.
//
// The picture work that lives in other areas (the OCR check, the picture preparation, the page
// store of scan batches) and the pools come in as TranscriptionServices. Thread rule: the body
// runs on a Long-pool task and waits there; its page tasks share the job read-only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "chat/chat_entry.h"
#include "chat/internal/chat_progress.h"
#include "deid/ai_warning.h"
#include "deid/picture_masking.h"
#include "domain/page_pictures.h"
#include "json/json_read.h"
#include "providers/ai_error.h"
#include "providers/usage_log.h"
#include "storage/record_store.h"
#include "storage/settings.h"
#include "util/result.h"

namespace mireudam::ai {
class AiRuntime;
}

namespace mireudam::chat {

// The argument `input`: an object (unknown keys ignored) or an array of the values in this order.
struct MaterialTranscribeInput {
  std::string id;
  std::uint32_t page = 0;   // from 1
  std::uint32_t total = 0;  // the material's pages as the page knows them; 0: not known
  std::string image;        // the page picture as base64 JPEG; empty in batch mode
  std::vector<domain::PagePart> parts;  // required, also in batch mode (then empty)
  bool consent_unmasked = false;
  bool batch = false;
  std::vector<std::uint32_t> pages;  // batch mode: the stored pages to read; empty: `page`
};

const json::StructReader<MaterialTranscribeInput>& describe(
    std::type_identity<MaterialTranscribeInput>);

// What the transcription uses of the picture areas and of the pools.
struct TranscriptionServices {
  // Whether Korean text can be read on this PC, or the engine's error text.
  std::function<Result<bool, std::string>()> ocr_available;
  // The page's pictures as they may be sent; with terms, the names found painted over and their
  // boxes. Fails with the preparation's AI error.
  std::function<Result<domain::PreparedPictures, ai::AiError>(
      const std::string& image, const std::vector<domain::PagePart>& parts,
      const deid::PictureMaskTerms* terms)>
      prepare;
  // A stored page of the material's confirmed scan batch, or the page store's sentence.
  std::function<Result<domain::ScannedPage, std::string>(
      const storage::RecordStore& store, const storage::Material& material, std::uint32_t page)>
      scanned_page;
  // Run a page of a batch, and blocking work (codec, OCR), as tasks of the pools; empty: run the
  // task at once on the calling thread.
  std::function<void(std::function<void()>)> run_page;
  std::function<void(std::function<void()>)> run_blocking;
};

// What every page of one call shares, read-only.
struct TranscriptionJob {
  std::filesystem::path work_folder;
  std::string key;  // "material:" + the material id
  std::shared_ptr<ai::AiRuntime> runtime;
  std::shared_ptr<storage::RecordStore> store;
  storage::Material material;  // as read at the start
  MaterialTranscribeInput input;
  storage::Settings settings;  // the snapshot taken at the start
  std::stop_token stop;        // the job's
  ProgressSink progress;
  std::uint32_t total = 0;  // the larger of `total` and the last page asked for
  storage::ProviderId provider = storage::ProviderId::kClaudeCli;
  TranscriptionServices services;
};

// One page read.
struct PageTranscript {
  ai::AiLogEntry entry;  // the prepared usage line of the page's request
  std::string text;
  std::vector<deid::AiWarning> warnings;
  std::optional<std::string> label;  // the page owner's name (a batch page with an owner)
  std::optional<std::string> model;  // the model that was asked last
  std::optional<std::uint32_t> masked;  // places masked on the page, when it reports them
  std::uint64_t duration_ms = 0;
  std::uint32_t restored = 0;  // names put back into the text
};

// The result {material, text, masked?, restored?, warnings?} or the AI error value.
Result<nlohmann::ordered_json, ai::AiError> material_transcribe_body(
    const ChatEntry& entry, const TranscriptionServices& services,
    const MaterialTranscribeInput& input);

// At least 4 bytes, beginning "/9j/", every byte an ASCII letter, digit, "+", "/" or "=".
bool is_base64_jpeg(std::string_view text);

// UNKNOWN "이 AI로는 사진을 읽을 수 없어요. " followed by the note, or by "복사·붙이기로는 사진을
// 보낼 수 없어요. Claude·ChatGPT·무료 키 중 하나를 연결해 주세요." without one; not retryable.
ai::AiError picture_unsupported_error(const std::optional<std::string>& note);

// UNKNOWN with the message, no detail, not retryable, no action.
ai::AiError ai_error_from_text(std::string message);

// "AI가 읽는 중 · {done} / {pages}쪽", with " · 약 {k}분 남음" once at least `concurrency` pages
// and not all are done: k = max(1, round((pages − done) × elapsed seconds ÷ done ÷ 60)), halves
// away from zero.
std::string transcription_eta_label(std::uint32_t done, std::uint32_t pages,
                                    std::uint32_t concurrency, std::chrono::nanoseconds elapsed);

// Stores the page's text under its header (storage::save_transcribed_page) and writes the page's
// closing usage line: `completed` with its duration and model, or, when the text cannot be
// stored, `failed` with UNKNOWN and the store's sentence as the error (ai_error_from_text).
Result<storage::Material, ai::AiError> save_page_result(const TranscriptionJob& job,
                                                        std::uint32_t page,
                                                        const PageTranscript& transcript);

}  // namespace mireudam::chat

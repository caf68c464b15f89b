/*
 * Runs one transcription call from its argument checks to the JSON result.
 * material_transcribe_body passes the gates, fills a job that the pages share, and hands it to
 * run_single or run_batch. In a batch, page tasks put their outcomes on a board in whatever order
 * they finish, while the calling thread alone saves them, strictly in the order of the page list.
 * The first failure in that order ends the call, and pages saved earlier stay saved.
 */
#include "chat/transcription/material_transcribe.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "chat/chat_jobs.h"
#include "chat/internal/assist_gate.h"
#include "chat/send/internal/chat_usage_log.h"
#include "chat/transcription/internal/transcribe_page.h"
#include "deid/ai_warning_json.h"
#include "drafting/request_builders.h"
#include "providers/ai_runtime.h"
#include "providers/ai_work_folder.h"
#include "providers/http/http_provider.h"
#include "providers/http/pictures.h"
#include "storage/material_store.h"
#include "storage/material_texts.h"
#include "storage/records/chat_record.h"
#include "storage/records/material_record.h"

namespace mireudam::chat {

using ai::AiError;
using ai::AiErrorCode;
using nlohmann::ordered_json;

// The order of these calls is also the order in which the array form of the input is read, so a
// field inserted in the middle would shift the values of callers that send an array.
const json::StructReader<MaterialTranscribeInput>& describe(
    std::type_identity<MaterialTranscribeInput>) {
  static const auto reader =
      json::StructReader<MaterialTranscribeInput>("MaterialTranscribeInput")
          .required("id", &MaterialTranscribeInput::id)
          .required("page", &MaterialTranscribeInput::page)
          .required("total", &MaterialTranscribeInput::total)
          .required("image", &MaterialTranscribeInput::image)
          .required("parts", &MaterialTranscribeInput::parts)
          .required("consentUnmasked", &MaterialTranscribeInput::consent_unmasked)
          .defaulted("batch", &MaterialTranscribeInput::batch)
          .defaulted("pages", &MaterialTranscribeInput::pages)
          .short_arrays();
  return reader;
}

namespace {

// Counts base64 characters, not picture bytes: 25,165,824 characters carry about 18 MiB, since
// four characters hold three bytes.
constexpr std::size_t kMaxImageChars = 24 * 1024 * 1024;

// Marked retryable for the receiver of the call's result; worth_retry still turns a cancelled page
// down by its code.
AiError stopped() {
  AiError error = ai::plain_ai_error(AiErrorCode::kCancelled, "취소했습니다.");
  error.retryable = true;
  return error;
}

bool readable_by_ai(const storage::Material& body) {
  return body.scan.has_value() || body.kind == storage::MaterialKind::kImage;
}

// The numbers must rise strictly, so duplicates fail too: {2, 5, 9} passes, {2, 2} and {5, 2} do
// not. run_batch saves in this order, and the body takes the last entry as the highest page. A
// total of 0 means not known and sets no upper bound.
bool page_list_fits(const std::vector<std::uint32_t>& pages, std::uint32_t total) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] < 1 || (total != 0 && pages[i] > total)) return false;
    if (i > 0 && pages[i] <= pages[i - 1]) return false;
  }
  return true;
}

// The checks made before the job is registered; the page list on success.
Result<std::vector<std::uint32_t>, AiError> checked_call(const storage::RecordStore& store,
                                                         const MaterialTranscribeInput& input,
                                                         storage::Material& material) {
  auto found = storage::get_material(store, input.id);
  if (!found) return fail(ai_error_from_text(std::move(found).error()));
  // Filled before the remaining checks, so the caller may use `material` only when the call
  // succeeds.
  material = std::move(*found);
  if (!readable_by_ai(material)) {
    return fail(ai_error_from_text("사진이나 스캔본만 AI가 읽을 수 있어요. 이 자료는 이미 글자가 있어요."));
  }
  std::vector<std::uint32_t> pages =
      input.batch && !input.pages.empty() ? input.pages : std::vector<std::uint32_t>{input.page};
  if (!page_list_fits(pages, input.total)) {
    return fail(ai_error_from_text("읽을 쪽 번호가 맞지 않습니다."));
  }
  // The length is tested first, so an oversized picture is refused without a scan of all its
  // characters. Batch calls skip this test because their pictures come from the stored pages.
  if (!input.batch && (input.image.size() > kMaxImageChars || !is_base64_jpeg(input.image) ||
                       input.parts.empty() || input.parts.size() > 8)) {
    return fail(ai_error_from_text(std::string(domain::kInvalidPagePicture)));
  }
  return pages;
}

// The HTTP providers answer for the model chosen for them; the others are known outright.
std::optional<AiError> picture_gate(const ai::AiRuntime& runtime, const storage::Settings& settings,
                                    storage::ProviderId provider) {
  const ai::pipeline::PictureSupport support = ai::pipeline::check_picture_support(runtime, provider);
  if (support.answer == ai::pipeline::PictureAnswer::kNo) return picture_unsupported_error(support.note);
  // An undetermined answer depends on the chosen model. Only a clear no refuses the call; a
  // provider that is not an HTTP one, or a verdict still open, lets it go on.
  if (support.answer == ai::pipeline::PictureAnswer::kUndetermined) {
    if (auto http = runtime.provider_as<ai::HttpProvider>(provider)) {
      const ModelChoice choice = resolve_chat_model(settings, provider, ModelNeed::kPicture);
      const ai::PictureVerdict verdict = ai::check_picture_model(*http, choice.model);
      if (verdict.support == ai::PictureSupport::kNo) return picture_unsupported_error(verdict.note);
    }
  }
  return std::nullopt;
}

std::uint32_t text_length_of(const storage::Material& saved) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(saved.text_length, UINT32_MAX));
}

// The mend for a page appended past the stored text's limit: the page was read but (part of) it
// could not be kept, which the teacher must be told.
void warn_when_cut(const storage::Material& saved, std::uint32_t page,
                   std::vector<deid::AiWarning>& warnings) {
  // A stored length that has reached the limit is taken as the sign of a cut. In a batch each
  // later page then adds a warning with its own number, and merge_warnings keeps them apart
  // because their messages differ.
  if (text_length_of(saved) < storage::kMaxMaterialTextChars) return;
  warnings.push_back({deid::AiWarningCode::kOther,
                      fmt::format("자료의 글이 200,000자를 넘어 {}쪽 글의 일부나 전부를 저장하지 "
                                  "못했어요.",
                                  page)});
}

void merge_warnings(std::vector<deid::AiWarning>& kept, const std::vector<deid::AiWarning>& more) {
  for (const deid::AiWarning& warning : more) {
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const deid::AiWarning& k) {
      return k.code == warning.code && k.message == warning.message;
    });
    if (!seen) kept.push_back(warning);
  }
}

// Optional keys are left out rather than sent as null. A single page without a mask count has no
// `masked` key, while a batch passes its sum and so has the key even at 0.
ordered_json result_json(const storage::Material& material, const std::string& text,
                         std::optional<std::uint32_t> masked, std::uint32_t restored,
                         const std::vector<deid::AiWarning>& warnings) {
  ordered_json out = ordered_json::object();
  out["material"] = storage::material_json(material);
  out["text"] = text;
  if (masked) out["masked"] = *masked;
  if (restored > 0) out["restored"] = restored;
  if (!warnings.empty()) out["warnings"] = deid::warnings_to_json(warnings);
  return out;
}

Result<ordered_json, AiError> run_single(const TranscriptionJob& job) {
  auto page = transcribe_page(job, job.input.page, true);
  if (!page) return fail(std::move(page).error());
  auto saved = save_page_result(job, job.input.page, *page);
  if (!saved) return fail(std::move(saved).error());
  warn_when_cut(*saved, job.input.page, page->warnings);
  return result_json(*saved, page->text, page->masked, page->restored, page->warnings);
}

// ---------------------------------------------------------------------------------------------
// Batch mode: page tasks report into one board the body waits on.

struct BatchBoard {
  std::mutex mu;
  // Signalled after each page report, once `mu` has been released.
  std::condition_variable changed;
  // Guarded by mu
  std::vector<std::optional<Result<PageTranscript, AiError>>> outcomes;
  std::deque<std::size_t> finished;  // positions in the order they finished, not yet counted
};

// A masking refusal is not repeated even if it is marked retryable, and nothing is repeated once a
// stop was asked for.
bool worth_retry(const TranscriptionJob& job, const AiError& error) {
  return error.retryable && error.code != AiErrorCode::kDeidFailed &&
         error.code != AiErrorCode::kCancelled && !job.stop.stop_requested();
}

// Reads one page and reports it under its position in the page list. The task owns shares of the
// job and the board, so both outlive run_batch when that returns early while other pages are still
// being read.
void start_page(const std::shared_ptr<const TranscriptionJob>& job,
                const std::shared_ptr<BatchBoard>& board, std::size_t position,
                std::uint32_t page) {
  auto task = [job, board, position, page] {
    std::optional<Result<PageTranscript, AiError>> outcome;
    try {
      outcome.emplace(transcribe_page(*job, page, false));
      // One further attempt, whose outcome replaces the first whether it succeeds or not.
      if (!*outcome && worth_retry(*job, outcome->error())) {
        outcome.emplace(transcribe_page(*job, page, false));
      }
    } catch (...) {
      // An exception has to become an outcome as well: without a report for this position,
      // run_batch would wait for it without end.
      outcome.emplace(fail(ai_error_from_text("이 쪽을 읽는 중에 문제가 생겼습니다.")));
    }
    {
      // The outcome and its position are published under one lock, so the waiting thread never
      // sees a finished position whose outcome is still missing.
      std::lock_guard lock(board->mu);
      board->outcomes[position] = std::move(outcome);
      board->finished.push_back(position);
    }
    board->changed.notify_all();
  };
  if (job->services.run_page) {
    job->services.run_page(std::move(task));
  } else {
    // Without a pool the page is read right here, before the next one starts; its report is then
    // already on the board when run_batch comes to wait.
    task();
  }
}

// What a batch has gathered so far: `material` is the state after the latest save, and `texts`
// follow the page list because saving does.
struct BatchSums {
  std::optional<storage::Material> material;
  std::vector<std::string> texts;
  std::uint32_t masked = 0;
  std::uint32_t restored = 0;
  std::vector<deid::AiWarning> warnings;
};

// Starts pages up to the concurrency limit, waits for a report, counts what finished and saves the
// next page in order. With pages {3, 5, 9}, if 5 finishes first the progress shows one page done,
// but its text stays on the board until 3 is saved. Only this thread touches the counters and
// sums, so they need no lock.
Result<ordered_json, AiError> run_batch(const std::shared_ptr<const TranscriptionJob>& job,
                                        const std::vector<std::uint32_t>& pages) {
  const std::uint32_t count = static_cast<std::uint32_t>(pages.size());
  const std::uint32_t concurrency = job->provider == storage::ProviderId::kClaudeCli ? 6 : 3;
  const auto started = job->runtime->steady_now();
  emit_progress_label(job->progress, job->key,
                      transcription_eta_label(0, count, concurrency, std::chrono::nanoseconds(0)));
  auto board = std::make_shared<BatchBoard>();
  board->outcomes.resize(pages.size());
  std::size_t next_start = 0;
  std::size_t in_flight = 0;
  std::uint32_t done = 0;
  // Halting cannot strand the loop: the failed position lies before `next_start`, so saving
  // reaches it, and returns its error, before it gets to a page that was never started.
  bool halted = false;  // an error came back: no further page starts
  BatchSums sums;
  for (std::size_t next_save = 0; next_save < pages.size();) {
    while (!halted && !job->stop.stop_requested() && in_flight < concurrency &&
           next_start < pages.size()) {
      start_page(job, board, next_start, pages[next_start]);
      ++next_start;
      ++in_flight;
    }
    std::optional<Result<PageTranscript, AiError>> outcome;
    {
      std::unique_lock lock(board->mu);
      // Wakes for a finished page, for the outcome that is next to be saved, or for a stop with
      // nothing left to save. A stop does not signal the board and need not: once `next_save` has
      // caught up with `next_start`, no page is in flight, and a stop that kept the next one from
      // starting is already visible when the condition is first tested.
      board->changed.wait(lock, [&] {
        return !board->finished.empty() || board->outcomes[next_save].has_value() ||
               (next_save >= next_start && job->stop.stop_requested());
      });
      std::vector<bool> good;
      while (!board->finished.empty()) {
        const std::size_t position = board->finished.front();
        board->finished.pop_front();
        --in_flight;
        // Success is noted before the outcome may be moved out below. Failed pages free their slot
        // as well but are not counted as done.
        good.push_back(board->outcomes[position] && *board->outcomes[position]);
      }
      if (board->outcomes[next_save]) outcome = std::move(board->outcomes[next_save]);
      // Released before the progress labels go out, so page tasks can report in the meantime.
      lock.unlock();
      for (const bool ok : good) {
        if (!ok) {
          halted = true;
          continue;
        }
        ++done;
        emit_progress_label(job->progress, job->key,
                            transcription_eta_label(done, count, concurrency,
                                                    job->runtime->steady_now() - started));
      }
    }
    if (!outcome) {
      if (next_save >= next_start && job->stop.stop_requested()) return fail(stopped());
      // Some other page finished first. Going round again lets the freed slot take a new page
      // while the one due for saving is still being read.
      continue;
    }
    // Errors surface in page order: if page 9 fails while 5 is still being read, 5 is saved first
    // and then the error of 9 is returned.
    if (!*outcome) return fail(std::move(*outcome).error());
    PageTranscript& page = **outcome;
    auto saved = save_page_result(*job, pages[next_save], page);
    if (!saved) return fail(std::move(saved).error());
    warn_when_cut(*saved, pages[next_save], page.warnings);
    sums.masked += page.masked.value_or(0);
    sums.restored += page.restored;
    merge_warnings(sums.warnings, page.warnings);
    sums.texts.push_back(std::move(page.text));
    sums.material = std::move(*saved);
    ++next_save;
  }
  if (!sums.material) {
    auto again = storage::get_material(*job->store, job->input.id);
    if (!again) return fail(ai_error_from_text(std::move(again).error()));
    sums.material = std::move(*again);
  }
  std::string joined;
  for (std::size_t i = 0; i < sums.texts.size(); ++i) {
    if (i > 0) joined += "\n\n";
    joined += sums.texts[i];
  }
  return result_json(*sums.material, joined, sums.masked, sums.restored, sums.warnings);
}

}  // namespace

bool is_base64_jpeg(std::string_view text) {
  // "/9j/" is the base64 form of the bytes FF D8 FF, with which a JPEG begins. The rest is tested
  // for its alphabet only; nothing is decoded here.
  if (text.size() < 4 || !text.starts_with("/9j/")) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/' || c == '=';
  });
}

AiError picture_unsupported_error(const std::optional<std::string>& note) {
  return ai_error_from_text(
      "이 AI로는 사진을 읽을 수 없어요. " +
      note.value_or("복사·붙이기로는 사진을 보낼 수 없어요. Claude·ChatGPT·무료 키 중 하나를 "
                    "연결해 주세요."));
}

// Since these errors are not retryable, a batch page that fails with one is not read a second
// time.
AiError ai_error_from_text(std::string message) {
  return ai::plain_ai_error(AiErrorCode::kUnknown, std::move(message));
}

std::string transcription_eta_label(std::uint32_t done, std::uint32_t pages,
                                    std::uint32_t concurrency, std::chrono::nanoseconds elapsed) {
  std::string label = fmt::format("AI가 읽는 중 · {} / {}쪽", done, pages);
  // The estimate waits until as many pages are done as are read at once, because the first ones
  // finish almost together and say little about the pace. Testing `done >= 1` keeps the division
  // below from dividing by zero.
  if (done >= 1 && done < pages && done >= concurrency) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // With 6 of 20 pages done after 90 seconds, a page takes 15 seconds on average; 14 * 15 / 60 =
    // 3.5 minutes, shown as 4.
    const double minutes = (pages - done) * (seconds / done) / 60.0;
    const long rounded = std::lround(minutes);  // halves away from zero
    label += fmt::format(" · 약 {}분 남음", std::max(1L, rounded));
  }
  return label;
}

Result<storage::Material, AiError> save_page_result(const TranscriptionJob& job,
                                                    std::uint32_t page,
                                                    const PageTranscript& transcript) {
  // Saving comes before the closing usage line, because its success decides between `completed`
  // and `failed`: a page that was read but could not be stored is logged as failed.
  auto saved = storage::save_transcribed_page(*job.store, job.input.id, page, job.total,
                                              transcript.label, transcript.text);
  ChatLogDraft draft;
  draft.entry = transcript.entry;
  draft.log_folder = job.runtime->paths().ai_log_dir;
  draft.clock = &job.runtime->clock();
  if (!saved) {
    append_chat_ai_log_entry(draft, ai::AiLogStatus::kFailed, AiErrorCode::kUnknown,
                             transcript.duration_ms, transcript.model);
    return fail(ai_error_from_text(std::move(saved).error()));
  }
  append_chat_ai_log_entry(draft, ai::AiLogStatus::kCompleted, std::nullopt,
                           transcript.duration_ms, transcript.model);
  return std::move(*saved);
}

Result<ordered_json, AiError> material_transcribe_body(const ChatEntry& entry,
                                                       const TranscriptionServices& services,
                                                       const MaterialTranscribeInput& input) {
  storage::Material material;
  // Comes before the job is registered, so a call with bad arguments never takes the material's
  // key.
  auto pages = checked_call(*entry.store, input, material);
  if (!pages) return fail(std::move(pages).error());
  const storage::Settings settings = entry.store->settings_snapshot();
  // The guard lives until this function returns and holds the material's key through the whole
  // reading; its token is the stop signal that the pages check.
  auto guard = entry.registry->begin(chat_material_key(input.id));
  if (!guard) return fail(std::move(guard).error());

  auto runtime = entry.runtime();
  if (!runtime) return fail(std::move(runtime).error());
  const storage::ProviderId provider = settings.ai.default_provider;
  if (auto refused = picture_gate(**runtime, settings, provider)) return fail(std::move(*refused));
  if (auto refused = draft_scope_gate(settings.ai.scope, ModelNeed::kPicture)) {
    return fail(std::move(*refused));
  }
  auto folder = ai::ensure_ai_work_folder((*runtime)->work_folder(), (*runtime)->records(), provider);
  if (!folder) return fail(std::move(folder).error());

  auto job = std::make_shared<TranscriptionJob>();
  job->work_folder = *folder;
  job->key = guard->key();
  job->runtime = *runtime;
  job->store = entry.store;
  job->material = std::move(material);
  job->input = input;
  job->settings = settings;
  job->stop = guard->token();
  if (entry.events != nullptr) job->progress = chat_progress_sink(*entry.events);
  // The list is never empty and rises, so its last entry is the highest page. With an unknown
  // total of 0 and pages {3, 7} the job counts 7 pages.
  job->total = std::max(input.total, pages->back());
  job->provider = provider;
  job->services = services;
  // A batch call without a page list is read as the single page `input.page`, the same choice that
  // checked_call made for the list.
  const bool batch = input.batch && !input.pages.empty();
  if (!batch) return run_single(*job);
  return run_batch(job, *pages);
}

}  // namespace mireudam::chat

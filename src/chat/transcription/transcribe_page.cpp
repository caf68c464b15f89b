/*
 * Turns one page of a school document into text through a picture-reading AI, masking names first
 * where the job calls for it. transcribe_page gets the pictures from one of two paths: a batch job
 * takes the stored, already painted page, any other job takes the image sent with it and may
 * search that for names. It then builds the prompt, logs the request, asks the provider and puts
 * names back into the cleaned answer. PagePictures carries what masking learned (boxes, labels,
 * table) from the first step to the last.
 */
#include "chat/transcription/internal/transcribe_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

#include "chat/internal/chat_progress.h"
#include "chat/internal/model_choice.h"
#include "chat/prompts/internal/prompt_text.h"
#include "chat/send/internal/chat_usage_log.h"
#include "deid/class_masking.h"
#include "domain/mask_context.h"
#include "domain/material_class.h"
#include "providers/ai_runtime.h"
#include "providers/masking_ai_error.h"
#include "providers/picture_transcription.h"
#include "storage/records/material_record.h"
#include "text/char_classes.h"
#include "text/utf8.h"
#include "util/base64.h"
#include "util/sha256.h"
#include "util/ulid.h"

namespace mireudam::chat {

const std::string_view kKoreanOcrMissing =
    "이 쪽은 보내지 않았어요. 이름을 가린 뒤 보내기로 하셨는데, 지금 이 PC에서는 한국어 글자 "
    "인식(Tesseract)을 쓸 수 없어 이름을 가릴 수 없어요.";

namespace {

using ai::AiError;
using ai::AiErrorCode;

// The prompt tells the model to write this mark for a black box, and put_names_back looks for the
// same bytes, so both must use this one constant.
constexpr std::string_view kMaskedMark = "[가림]";

AiError masking_failed(std::optional<std::string> detail) {
  AiError error = ai::plain_ai_error(AiErrorCode::kDeidFailed, std::string(domain::kPageMaskingFailed));
  error.detail = std::move(detail);
  error.retryable = true;
  return error;
}

AiError stopped() {
  AiError error = ai::plain_ai_error(AiErrorCode::kCancelled, "취소했습니다.");
  error.retryable = true;
  return error;
}

// ---------------------------------------------------------------------------------------------
// Blocking work, awaited from the page's task.

template <class T>
struct BlockingSlot {
  std::mutex mu;
  std::condition_variable ready;
  std::optional<T> value;  // guarded by mu
  bool done = false;       // guarded by mu; done without a value: the work threw
  bool stopped = false;    // guarded by mu
};

enum class Waited { kDone, kJoinFailed, kStopped };

template <class T>
struct Awaited {
  Waited how = Waited::kJoinFailed;
  std::optional<T> value;
};

// Hands `work` to the blocking runner and waits for it; with `race`, a stop of the job ends the
// wait at once and the work's late result is dropped. `work` must own everything it reads.
template <class T>
Awaited<T> await_blocking(const TranscriptionJob& job, std::function<T()> work, bool race) {
  // The task, the stop callback and the waiter each hold the slot through a shared_ptr, so a
  // result that arrives after the wait has ended still has memory to land in.
  auto slot = std::make_shared<BlockingSlot<T>>();
  auto task = [slot, work = std::move(work)] {
    std::optional<T> value;
    // An exception that escaped here would skip done = true and, on a runner's thread, leave the
    // waiter asleep. It is reported as done without a value, which becomes kJoinFailed.
    try {
      value.emplace(work());
    } catch (...) {
      value.reset();
    }
    {
      std::lock_guard lock(slot->mu);
      slot->value = std::move(value);
      slot->done = true;
    }
    slot->ready.notify_all();
  };
  // Without a runner the work runs right here, so it is over before the stop callback exists and a
  // stop cannot shorten it.
  if (job.services.run_blocking) {
    job.services.run_blocking(std::move(task));
  } else {
    task();
  }
  // The callback only signals: it may run inside the registry's mutex.
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
  // If the stop was requested earlier, the stop_callback constructor runs the function at once on
  // this thread; mu is not yet held here, so that cannot deadlock.
  if (race) {
    on_stop.emplace(job.stop, std::function<void()>([slot] {
                      {
                        std::lock_guard lock(slot->mu);
                        slot->stopped = true;
                      }
                      slot->ready.notify_all();
                    }));
  }
  // Declared after on_stop so that it is destroyed first: on_stop's destructor waits for a
  // callback running on another thread, and that callback needs mu.
  std::unique_lock lock(slot->mu);
  slot->ready.wait(lock, [&] { return slot->done || slot->stopped; });
  // A stop wins even when the value has arrived too, so a stopped job does not go on with the
  // page.
  if (slot->stopped) return {Waited::kStopped, std::nullopt};
  if (!slot->value) return {Waited::kJoinFailed, std::nullopt};
  return {Waited::kDone, std::move(slot->value)};
}

// ---------------------------------------------------------------------------------------------
// The page's pictures.

struct PagePictures {
  std::vector<std::string> pictures;
  std::vector<domain::PagePart> parts;
  // Absent for a page that was sent without a name search; 0 means the search ran and found
  // nothing.
  std::optional<std::uint32_t> masked;
  std::optional<std::vector<domain::MaskedBox>> boxes;  // a single page searched for names
  std::optional<deid::ClassMaskTerms> table;
  std::optional<std::pair<std::string, std::string>> owner;  // label, name
  std::vector<std::pair<std::string, std::string>> stamped;  // label, name; longest label first
};

std::string step_suffix(const TranscriptionJob& job, std::uint32_t page) {
  if (job.total <= 1) return {};
  return fmt::format(" · {} / {}쪽", page, job.total);
}

std::string page_name(const TranscriptionJob& job, std::uint32_t page) {
  const storage::Material& body = job.material;
  const bool picture = body.scan ? *body.scan == storage::ScanKind::kImage
                                 : body.kind == storage::MaterialKind::kImage;
  if (job.total == 1 && picture) return "사진 한 장";
  return fmt::format("{}쪽", page);
}

void report_page_step(bool report, const TranscriptionJob& job, std::string label) {
  if (report) emit_progress_label(job.progress, job.key, std::move(label));
}

// The class's table over its roster, else one without class students.
deid::ClassMaskTerms page_masking_table(const TranscriptionJob& job) {
  if (auto the_class = domain::material_class(*job.store, job.material)) {
    if (!domain::class_roster_rows(*job.store, job.material).rows.empty()) {
      return domain::class_masking_table(*job.store, *the_class);
    }
  }
  return domain::students_masking_table(*job.store);
}

// Pairs label and real name for the students this stored page is tied to. labels[i] belongs to
// table.students[i], so both lists must keep the same order; the loop ends at the shorter one.
void add_label_pairs(PagePictures& out, const deid::ClassMaskTerms& table,
                     const domain::ScannedPage& stored) {
  const std::vector<std::string> labels = deid::number_aliases(table);
  for (std::size_t i = 0; i < table.students.size() && i < labels.size(); ++i) {
    const deid::StudentTerm& student = table.students[i];
    if (stored.student_id && *stored.student_id == student.id) {
      out.owner = std::make_pair(labels[i], student.name);
    }
    if (std::find(stored.stamped_ids.begin(), stored.stamped_ids.end(), student.id) !=
        stored.stamped_ids.end()) {
      out.stamped.emplace_back(labels[i], student.name);
    }
  }
  // Longer labels are replaced first, or a label that begins another would break it: with 학생10
  // before 학생100, the latter would become the name plus a stray 0. Length is counted in
  // characters, and equal lengths keep the table's order.
  std::stable_sort(out.stamped.begin(), out.stamped.end(), [](const auto& a, const auto& b) {
    return text::to_code_points(a.first).size() > text::to_code_points(b.first).size();
  });
}

// Pictures of a batch page, which was painted earlier. Both waits run without race, so a stop of
// the job does not cut them short; the provider call is the first step to receive the stop token.
Result<PagePictures, AiError> stored_page_pictures(const TranscriptionJob& job, std::uint32_t page,
                                                   bool report) {
  report_page_step(report, job, "가린 쪽을 준비하는 중" + step_suffix(job, page));
  const deid::ClassMaskTerms table = page_masking_table(job);
  auto store = job.store;
  const storage::Material material = job.material;
  auto source = job.services.scanned_page;
  auto stored = await_blocking<Result<domain::ScannedPage, std::string>>(
      job,
      [store, material, source, page]() -> Result<domain::ScannedPage, std::string> {
        if (!source) return fail(std::string("이 자료는 PC에서 살펴본 적이 없어요. 다시 읽어 주세요."));
        return source(*store, material, page);
      },
      false);
  if (stored.how != Waited::kDone) return fail(masking_failed(std::nullopt));
  if (!*stored.value) {
    return fail(ai::plain_ai_error(AiErrorCode::kDeidFailed, std::move(*stored.value).error()));
  }
  domain::ScannedPage scanned = std::move(**stored.value);
  PagePictures out;
  add_label_pairs(out, table, scanned);
  out.table = table;
  out.parts = scanned.parts;
  out.masked = scanned.painted;
  auto prepare = job.services.prepare;
  auto prepared = await_blocking<Result<domain::PreparedPictures, AiError>>(
      job,
      [prepare, image = util::base64_encode(scanned.jpeg),
       parts = scanned.parts]() -> Result<domain::PreparedPictures, AiError> {
        // No terms are passed, so prepare is not asked to search for names. boxes stays unset too,
        // and put_names_back works by labels alone for such a page.
        return prepare(image, parts, nullptr);
      },
      false);
  if (prepared.how != Waited::kDone) return fail(masking_failed(std::nullopt));
  if (!*prepared.value) return fail(std::move(*prepared.value).error());
  out.pictures = std::move((*prepared.value)->parts);
  return out;
}

// Whether the page may be searched for names here; a refusal when it must not be sent at all.
Result<bool, AiError> names_can_be_searched(const TranscriptionJob& job) {
  // Three outcomes: true and false answer whether the search can run, while a check that fails or
  // throws refuses the page, since nothing is then known about masking.
  auto check = job.services.ocr_available;
  auto available = await_blocking<Result<bool, std::string>>(
      job,
      [check]() -> Result<bool, std::string> {
        if (!check) return false;
        return check();
      },
      false);
  if (available.how != Waited::kDone) return fail(masking_failed(std::nullopt));
  if (!*available.value) return fail(masking_failed(std::move(*available.value).error()));
  return **available.value;
}

// Pictures of the image sent with the job. A page known not to be personal skips the search; any
// other is searched, sent unmasked with consent, or refused.
Result<PagePictures, AiError> sent_page_pictures(const TranscriptionJob& job, std::uint32_t page,
                                                 bool report) {
  PagePictures out;
  out.parts = job.input.parts;
  std::shared_ptr<const deid::PictureMaskTerms> terms;
  const std::optional<bool> personal = job.material.personal;
  // An unset flag counts as personal: only an explicit false skips the masking.
  if (personal != std::optional<bool>(false)) {
    auto searchable = names_can_be_searched(job);
    if (!searchable) return fail(std::move(searchable).error());
    // Consent matters only when the search cannot run; with a working search the page is masked
    // even if consent was given.
    if (!*searchable && !job.input.consent_unmasked) {
      return fail(ai::plain_ai_error(AiErrorCode::kDeidFailed, std::string(kKoreanOcrMissing)));
    }
    if (*searchable) {
      report_page_step(report, job, "이름을 찾아 가리는 중" + step_suffix(job, page));
      out.table = page_masking_table(job);
      auto built = deid::picture_mask_terms(*out.table);
      if (!built) return fail(ai::masking_error_to_ai_error(built.error()));
      // Shared, because a stop ends the wait below while prepare may still be running; the work's
      // own copy of the pointer keeps the terms alive until it returns.
      terms = std::make_shared<const deid::PictureMaskTerms>(*std::move(built));
    }
  }
  auto prepare = job.services.prepare;
  auto prepared = await_blocking<Result<domain::PreparedPictures, AiError>>(
      job,
      [prepare, image = job.input.image, parts = job.input.parts,
       terms]() -> Result<domain::PreparedPictures, AiError> {
        return prepare(image, parts, terms.get());
      },
      true);
  if (prepared.how == Waited::kStopped) return fail(stopped());
  if (prepared.how == Waited::kJoinFailed) return fail(masking_failed(std::nullopt));
  if (!*prepared.value) return fail(std::move(*prepared.value).error());
  domain::PreparedPictures pictures = std::move(**prepared.value);
  out.pictures = std::move(pictures.parts);
  if (terms) {
    out.boxes = pictures.boxes ? std::move(*pictures.boxes) : std::vector<domain::MaskedBox>();
    out.masked = static_cast<std::uint32_t>(out.boxes->size());
  } else {
    out.table.reset();  // nothing to restore from
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The request.

std::string page_prompt(const TranscriptionJob& job, const PagePictures& pictures,
                        std::uint32_t page) {
  // The black-box rule goes in only when something was painted over; with a count of 0 the model
  // is not told about boxes that are not there.
  std::string prompt = transcription_prompt(pictures.pictures.size(), page_name(job, page),
                                            pictures.masked && *pictures.masked > 0);
  if (pictures.owner) {
    prompt += fmt::format("\n- 이 쪽은 {}이 쓴 답안이다. 학번·이름 칸은 가렸다. 사람을 가리킬 때는 {}로 적는다.",
                          pictures.owner->first, pictures.owner->first);
  }
  // replace_counted looks for the exact label, hence the demand to copy it in full: a shortened
  // label would stay in the text.
  if (!pictures.stamped.empty()) {
    prompt +=
        "\n- 학생 이름은 가리고 그 자리에 학생 호칭(학생01처럼)을 적었다. 표의 각 줄과 글 속 사람은 "
        "그 호칭으로 그대로 적는다(줄여 쓰지 않는다).";
  }
  if (job.provider == storage::ProviderId::kClaudeCli) {
    prompt +=
        "\n- 채점 기준표(「평가 기준」처럼 배점과 채점 항목만 적힌 표)는 받아 적지 않고 "
        "\"[평가 기준표]\"라고만 적는다. 그 밖의 글은 지금까지처럼 모두 적는다.";
  }
  return prompt;
}

// Hashes the prompt, a newline and the pictures joined by newlines: prompt P with pictures A and B
// gives the hash of P, A and B on three lines. The order of the pictures therefore counts.
std::string prompt_hash(const std::string& prompt, const std::vector<std::string>& pictures) {
  std::string hashed = prompt + "\n";
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (i > 0) hashed += "\n";
    hashed += pictures[i];
  }
  return util::sha256_hex(hashed);
}

ChatLogDraft prepared_entry(const TranscriptionJob& job, const std::string& prompt,
                            const PagePictures& pictures, const std::optional<std::string>& model) {
  const ai::AiRuntime& runtime = *job.runtime;
  ChatLogDraft draft;
  draft.log_folder = runtime.paths().ai_log_dir;
  draft.clock = &runtime.clock();
  ai::AiLogEntry& entry = draft.entry;
  entry.request_id = util::new_ulid(runtime.clock(), runtime.random());
  entry.provider_id = job.provider;
  entry.model = model;
  entry.section_key = "material";
  const std::string class_id = job.material.class_id;
  if (!class_id.empty()) entry.class_id = class_id;
  entry.template_id = "workbench.transcribe.consented-image";
  entry.scope = job.settings.ai.scope;
  entry.prompt_hash = prompt_hash(prompt, pictures.pictures);
  // A page sent without a search is logged as 0, the same as a search that found nothing.
  entry.replacement_count = pictures.masked.value_or(0);
  return draft;
}

struct Answer {
  Result<std::string, AiError> text = fail(stopped());
  std::optional<std::string> model;
  std::vector<deid::AiWarning> warnings;
};

// The provider call, and the walk through replacement models after the account refused the
// teacher's own pick.
Answer ask_provider(const TranscriptionJob& job, const std::string& prompt,
                    const PagePictures& pictures, const ModelChoice& choice,
                    const std::string& request_id) {
  const bool claude = job.provider == storage::ProviderId::kClaudeCli;
  SharedFallbackPlan shared;
  shared.plan = plan_model_fallback(job.provider, choice.model,
                                    job.runtime->manifest().providers.claude_cli.models,
                                    default_model_for(job.settings, job.provider, ModelNeed::kPicture));
  ai::PictureJob request;
  request.provider = job.provider;
  request.pictures = pictures.pictures;
  request.instruction = prompt;
  request.request_id = request_id;
  // Every attempt carries the same id, the one in the log draft, so repeats and replacement models
  // belong to one logged request.
  request.options.request_id = request_id;
  request.options.work_folder = job.work_folder;
  // At least two minutes whatever the setting: 60 becomes 120, while 300 stays 300.
  request.options.timeout = std::chrono::seconds(std::max<std::uint32_t>(job.settings.ai.timeout_sec, 120));
  Answer answer;
  bool fell_back = false;
  for (;;) {
    const ModelAttempt attempt = fallback_attempt(shared, choice);
    request.options.model = attempt.model;
    request.options.effort = claude ? std::optional<std::string>("low") : attempt.effort;
    answer.model = attempt.model;
    answer.text = ai::transcribe_pictures(*job.runtime, request, job.stop);
    if (answer.text) break;
    const FallbackStep step = fallback_after_failure(shared, choice, answer.text.error(), attempt.model);
    // Moving on and repeating both go round again. Any other step ends the loop with the last
    // error still in answer.text.
    if (step != FallbackStep::kMovedOn && step != FallbackStep::kRepeat) break;
    fell_back = true;
  }
  if (fell_back) {
    // Runs after a final failure as well, but then without a model to save; the warning it returns
    // is passed on either way.
    answer.warnings.push_back(save_chosen_model(
        shared, *job.store, answer.text ? answer.model : std::optional<std::string>()));
  }
  return answer;
}

// Neighbouring pictures overlap, so a line at a seam can be read twice, which is what the repeat
// check is for.
std::string cleaned_answer(const std::string& text) {
  const std::vector<std::string> lines =
      skip_repeated_lines(text::trim_white_space(text::to_utf8_lossy(text)));
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += "\n";
    joined += lines[i];
  }
  return joined;
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". needle must not be empty, as
// the search would then stay at the same place and not end.
std::uint32_t count_of(const std::string& text, std::string_view needle) {
  std::uint32_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::uint32_t replace_counted(std::string& text, std::string_view label, std::string_view name) {
  const std::uint32_t count = count_of(text, label);
  if (count > 0) text = replace_all(text, label, name);
  return count;
}

// Names come back in two ways: by the mark for black boxes, and by the label for the owner and the
// stamped students. Returns how many places were filled.
std::uint32_t put_names_back(std::string& text, const PagePictures& pictures) {
  std::uint32_t restored = 0;
  if (pictures.boxes && pictures.table) {
    const std::uint32_t marks = count_of(text, kMaskedMark);
    const std::uint32_t places = box_appearances(pictures.parts, *pictures.boxes);
    // The model may write each box once per picture that shows it, and no more. With 3 places, 1
    // to 3 marks are accepted; 4 means some mark has no box behind it, so all of them stay.
    if (marks >= 1 && marks <= places) {
      if (auto name = name_behind_boxes(*pictures.table, *pictures.boxes)) {
        text = replace_all(text, kMaskedMark, *name);
        restored = marks;
      }
    }
  }
  if (pictures.owner) restored += replace_counted(text, pictures.owner->first, pictures.owner->second);
  for (const auto& [label, name] : pictures.stamped) restored += replace_counted(text, label, name);
  return restored;
}

// An end at or before the start gives 0; a negative span cast to unsigned would become a huge
// number.
std::uint64_t millis_between(std::chrono::steady_clock::time_point from,
                             std::chrono::steady_clock::time_point to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

std::string transcription_prompt(std::size_t pictures, const std::string& page_name,
                                 bool masked_areas) {
  std::string first = pictures < 2
                          ? fmt::format("이미지는 학교 문서 {}이다.", page_name)
                          : fmt::format("이미지 {}장은 학교 문서 {}을 위에서부터 차례로 나눈 것이다. "
                                        "나눈 곳이 조금 겹친다.",
                                        pictures, page_name);
  std::string prompt = first + " 상담 기록, 활동지, 수행평가 관찰지 같은 문서를 찍거나 스캔한 것이다.\n"
                       "보이는 글자를 빠짐없이, 보이는 순서대로 받아 적어라.\n"
                       "- 표는 한 행을 한 줄로 적고 칸은 \" | \"로 나눈다.\n"
                       "- 손글씨도 읽을 수 있는 만큼 적고, 읽을 수 없는 글자는 □로 둔다.\n";
  if (masked_areas) {
    prompt += fmt::format(
        "- 검게 칠한 상자는 이름·연락처를 가린 자리다. 밑의 글자를 짐작하지 말고 그 자리에 "
        "{}이라고만 적는다.\n",
        kMaskedMark);
  }
  prompt += "- 겹쳐 보이는 줄은 한 번만 적는다.\n"
            "- 요약, 설명, 고치기, 머리말 없이 받아 적은 글자만 낸다. 글자가 없으면 아무것도 내지 않는다.";
  return prompt;
}

// Finds the student a masked text names, and the form in which to put the name back. A full name
// takes the spelling of the table; a shorter form keeps what stood on the page, minus white space,
// so "A B" becomes "AB".
std::optional<PageNameMatch> mask_page_names(const deid::ClassMaskTerms& table,
                                             const std::string& text) {
  const auto match = deid::student_named_by_text(table, text);
  if (!match || match->student == nullptr) return std::nullopt;
  PageNameMatch found{match->student->id, {}, match->by_full_name};
  if (match->by_full_name) {
    found.name = match->student->name;
  } else {
    for (const char32_t c : text::to_code_points(text)) {
      if (!text::is_white_space(c)) text::append_utf8(found.name, c);
    }
  }
  return found;
}

// Gives a name only if all box texts match one and the same student. A text that matches nobody,
// or a second student, gives none, because the marks in the answer do not say which box they stand
// for. No boxes or no texts give none as well.
std::optional<std::string> name_behind_boxes(const deid::ClassMaskTerms& table,
                                             const std::vector<domain::MaskedBox>& boxes) {
  std::optional<PageNameMatch> short_form;
  std::optional<PageNameMatch> full_form;
  std::optional<std::string> student;
  for (const domain::MaskedBox& box : boxes) {
    for (const std::string& text : box.texts) {
      auto match = mask_page_names(table, text);
      if (!match) return std::nullopt;
      if (student && *student != match->student_id) return std::nullopt;
      student = match->student_id;
      if (!match->full_name && !short_form) short_form = match;
      if (match->full_name && !full_form) full_form = match;
    }
  }
  // A short form wins over a full name: boxes that read both yield the first short form.
  if (short_form) return short_form->name;
  if (full_form) return full_form->name;
  return std::nullopt;
}

// Counts each box once for every picture that shows some of it. With parts 0 to 1000 and 900 to
// 1900, a box at 920 of height 40 lies in both and counts 2; one at 1000 lies only in the second,
// since bottom is exclusive.
std::uint32_t box_appearances(const std::vector<domain::PagePart>& parts,
                              const std::vector<domain::MaskedBox>& boxes) {
  std::uint32_t count = 0;
  for (const domain::MaskedBox& box : boxes) {
    for (const domain::PagePart& part : parts) {
      const std::uint64_t box_end = static_cast<std::uint64_t>(box.top) + box.height;
      if (box.top < part.bottom && box_end > part.top) ++count;
    }
  }
  return count;
}

// A page whose pictures cannot be prepared ends before a prompt or log entry exists. On success
// the entry is returned in the transcript and no final status is logged here.
Result<PageTranscript, AiError> transcribe_page(const TranscriptionJob& job, std::uint32_t page,
                                                bool report) {
  auto pictures = job.input.batch ? stored_page_pictures(job, page, report)
                                  : sent_page_pictures(job, page, report);
  if (!pictures) return fail(std::move(pictures).error());
  const std::string prompt = page_prompt(job, *pictures, page);
  std::string label = "AI가 읽는 중" + step_suffix(job, page);
  if (pictures->masked) label += fmt::format(" · 이름 {}곳 가림", *pictures->masked);
  report_page_step(report, job, std::move(label));

  const ModelChoice choice = resolve_chat_model(job.settings, job.provider, ModelNeed::kPicture);
  ChatLogDraft draft = prepared_entry(job, prompt, *pictures, choice.model);
  // Logged before the call, so the request leaves a trace even if the process ends during it.
  append_chat_ai_log_entry(draft, ai::AiLogStatus::kPrepared);
  const auto start = job.runtime->steady_now();
  Answer answer = ask_provider(job, prompt, *pictures, choice, draft.entry.request_id);
  const std::uint64_t duration_ms = millis_between(start, job.runtime->steady_now());
  if (!answer.text) {
    const AiErrorCode code = answer.text.error().code;
    append_chat_ai_log_entry(draft,
                             code == AiErrorCode::kCancelled ? ai::AiLogStatus::kCancelled
                                                             : ai::AiLogStatus::kFailed,
                             code, duration_ms, answer.model);
    return fail(std::move(answer.text).error());
  }
  PageTranscript transcript;
  transcript.entry = draft.entry;
  transcript.text = cleaned_answer(*answer.text);
  transcript.restored = put_names_back(transcript.text, *pictures);
  transcript.warnings = std::move(answer.warnings);
  // Here label is the student's real name, the second of the pair, not the alias sent to the
  // model.
  if (pictures->owner) transcript.label = pictures->owner->second;
  transcript.model = answer.model;
  transcript.masked = pictures->masked;
  transcript.duration_ms = duration_ms;
  return transcript;
}

}  // namespace mireudam::chat

// The monthly AI usage log: one JSON line per event of an AI request in
// data/ai-log/<YYYY-MM>.jsonl (the UTC month of the entry), appended only, never rewritten. It
// holds ids, codes, a model name and counts: never a prompt, an answer or a person's name.
// Thread rule: appends from all threads are serialised by one process-wide lock; listing takes
// no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_read.h"
#include "providers/ai_error.h"
#include "providers/ai_log_status.h"
#include "storage/settings_enums.h"
#include "storage/template_enums.h"
#include "util/clock.h"
#include "util/result.h"

namespace mireudam::ai {

struct AiLogEntry {
  std::string at;
  std::string request_id;
  storage::ProviderId provider_id = storage::ProviderId::kClipboard;
  std::optional<std::string> model;
  std::string section_key;
  std::string student_id;
  std::optional<std::string> class_id;
  std::string template_id;
  storage::AiScope scope = storage::AiScope::kOff;
  std::string prompt_hash;
  std::uint32_t replacement_count = 0;
  AiLogStatus status = AiLogStatus::kPrepared;
  std::optional<AiErrorCode> error_code;
  std::optional<std::uint64_t> duration_ms;
  std::optional<storage::AiStage> stage;

  bool operator==(const AiLogEntry&) const = default;
};

const json::StructReader<AiLogEntry>& describe(std::type_identity<AiLogEntry>);

// The compact line form: the 15 keys in order, absent ones left out.
nlohmann::ordered_json ai_log_entry_json(const AiLogEntry& entry);

// What a log line copies from the prepared request (the pipeline fills it).
struct AiLogRequest {
  std::string request_id;
  storage::ProviderId provider_id = storage::ProviderId::kClipboard;
  std::string section_key;
  std::string student_id;
  std::optional<std::string> class_id;
  std::string template_id;
  std::optional<std::string> model;
  storage::AiScope scope = storage::AiScope::kOff;
  std::optional<storage::AiStage> stage;
  std::string prompt_hash;
  std::vector<std::uint64_t> replacement_counts;  // the count of each row of the mapping
};

// Appends one line to <log folder>/<month of at>.jsonl. Fails with "AI 사용 기록의 시각 형식이
// 올바르지 않습니다: {at}" (nothing written), "AI 사용 기록 형식 오류: {error}" or "AI 사용 기록을
// 남기지 못했습니다: {error}".
Result<void> append_ai_log_line(const std::filesystem::path& log_folder, const AiLogEntry& entry);

// The line of a request without its time, status and outcome: the request's fields, the
// replacement counts summed (saturating).
AiLogEntry ai_log_base(const AiLogRequest& request);

// The one builder of a usage-log line: `base` completed with `at` = now in UTC to the millisecond
// (by `clock`, else the system clock), the status, the error code, the duration and the model
// when given (in place of the base's), then appended to `log_folder`. A line that cannot be
// written is only the warning "AI 사용 기록을 남기지 못했습니다: {error}" (said once) with
// `request_id`; the request goes on.
void append_ai_log_event(const std::filesystem::path& log_folder, const util::Clock* clock,
                         AiLogEntry base, AiLogStatus status,
                         std::optional<AiErrorCode> error_code,
                         std::optional<std::uint64_t> duration_ms,
                         std::optional<std::string> model);

// append_ai_log_event of the request's base line.
void append_ai_log_entry(const std::filesystem::path& log_folder, const util::Clock& clock,
                         const AiLogRequest& request, AiLogStatus status,
                         std::optional<AiErrorCode> error_code,
                         std::optional<std::uint64_t> duration_ms,
                         std::optional<std::string> model);

// The entries of one month (the current UTC month when none is given), newest first. Fails with
// "월은 YYYY-MM 형식이어야 합니다: {month}" or "AI 사용 기록을 읽을 수 없습니다: {error}"; an
// unreadable line is skipped with the warning "AI 사용 기록 한 줄을 건너뜀: {error}".
Result<std::vector<AiLogEntry>> list_ai_log(const std::filesystem::path& log_folder,
                                            const std::optional<std::string>& month,
                                            const util::Clock& clock);

}  // namespace mireudam::ai

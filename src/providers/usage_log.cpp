/*
 * Turns AI request events into JSON lines in monthly files and reads a month back. Writing flows
 * from the request's fields through `ai_log_base` to `append_ai_log_event`, which adds time and
 * outcome, and then to `append_ai_log_line`, which picks the file from the entry's own time.
 * Reading parses each line through the field table in `describe`, which has to agree with the keys
 * `ai_log_entry_json` writes. A failed write ends as a warning in `append_ai_log_event`, whereas
 * `append_ai_log_line` and `list_ai_log` return their errors.
 */
#include "providers/usage_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "json/json_write.h"
#include "platform/file_access.h"
#include "platform/file_system.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::ai {
namespace {

constexpr std::string_view kTarget = "mireudam::providers::usage_log";

// The mutex is created on first use, which the language makes thread-safe, so appending does not
// depend on the initialisation order of globals. One mutex covers all months and folders.
std::mutex& log_lock() {
  static std::mutex lock;
  return lock;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` starts with YYYY-MM (month 01 to 12).
bool has_month_prefix(std::string_view text) {
  // The length test must come first, since the code below indexes up to position 6.
  if (text.size() < 7) return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6}) {
    if (!is_digit(text[i])) return false;
  }
  if (text[4] != '-') return false;
  // For "2024-09-30" this gives 0 * 10 + 9 = 9, which passes; "2024-13" gives 13 and is refused.
  // The day is not looked at. Once this passes, the first seven characters are digits and a
  // hyphen, fit for a file name.
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  return month >= 1 && month <= 12;
}

template <class E>
std::string name_of(E value) {
  return std::string(json::enum_name(value));
}

}  // namespace

// The argument carries only a type and selects this overload. Keys and optionality must match
// `ai_log_entry_json`: a new key marked required would make lines written before it unreadable,
// and `list_ai_log` would skip them.
const json::StructReader<AiLogEntry>& describe(std::type_identity<AiLogEntry>) {
  static const auto reader = json::StructReader<AiLogEntry>("AiLogEntry", 0)
                                 .required("at", &AiLogEntry::at)
                                 .required("requestId", &AiLogEntry::request_id)
                                 .required("providerId", &AiLogEntry::provider_id)
                                 .optional("model", &AiLogEntry::model)
                                 .required("sectionKey", &AiLogEntry::section_key)
                                 .required("studentId", &AiLogEntry::student_id)
                                 .optional("classId", &AiLogEntry::class_id)
                                 .required("templateId", &AiLogEntry::template_id)
                                 .required("scope", &AiLogEntry::scope)
                                 .required("promptHash", &AiLogEntry::prompt_hash)
                                 .required("replacementCount", &AiLogEntry::replacement_count)
                                 .required("status", &AiLogEntry::status)
                                 .optional("errorCode", &AiLogEntry::error_code)
                                 .optional("durationMs", &AiLogEntry::duration_ms)
                                 .optional("stage", &AiLogEntry::stage);
  return reader;
}

nlohmann::ordered_json ai_log_entry_json(const AiLogEntry& entry) {
  // `ordered_json` keeps insertion order, so the order of these statements is the order of the
  // keys in the file.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["at"] = entry.at;
  out["requestId"] = entry.request_id;
  out["providerId"] = name_of(entry.provider_id);
  if (entry.model) out["model"] = *entry.model;
  out["sectionKey"] = entry.section_key;
  out["studentId"] = entry.student_id;
  if (entry.class_id) out["classId"] = *entry.class_id;
  out["templateId"] = entry.template_id;
  out["scope"] = name_of(entry.scope);
  out["promptHash"] = entry.prompt_hash;
  out["replacementCount"] = entry.replacement_count;
  out["status"] = name_of(entry.status);
  if (entry.error_code) out["errorCode"] = name_of(*entry.error_code);
  if (entry.duration_ms) out["durationMs"] = *entry.duration_ms;
  if (entry.stage) out["stage"] = name_of(*entry.stage);
  return out;
}

Result<void> append_ai_log_line(const std::filesystem::path& log_folder, const AiLogEntry& entry) {
  // Checked before anything touches the disk, because the file name is cut from this text.
  if (!has_month_prefix(entry.at)) {
    return fail(fmt::format("AI 사용 기록의 시각 형식이 올바르지 않습니다: {}", entry.at));
  }
  // The compact writer never throws; invalid UTF-8 is replaced.
  const std::string line = json::to_compact_text(ai_log_entry_json(entry)) + "\n";
  if (auto made = platform::local_file_system().create_directories(log_folder); !made) {
    return fail(fmt::format("AI 사용 기록을 남기지 못했습니다: {}", made.error().describe()));
  }
  std::lock_guard lock(log_lock());
  // An entry stamped "2024-09-30T23:59" goes to 2024-09.jsonl even if it is written in October.
  // `file` is declared after `lock` and so is destroyed before the lock is released.
  auto file = platform::open_for_append(log_folder / (entry.at.substr(0, 7) + ".jsonl"));
  if (!file) {
    return fail(fmt::format("AI 사용 기록을 남기지 못했습니다: {}", file.error().describe()));
  }
  if (auto written = file->write_all(line); !written) {
    return fail(fmt::format("AI 사용 기록을 남기지 못했습니다: {}", written.error().describe()));
  }
  return {};
}

void append_ai_log_entry(const std::filesystem::path& log_folder, const util::Clock& clock,
                         const AiLogRequest& request, AiLogStatus status,
                         std::optional<AiErrorCode> error_code,
                         std::optional<std::uint64_t> duration_ms,
                         std::optional<std::string> model) {
  append_ai_log_event(log_folder, &clock, ai_log_base(request), status, error_code, duration_ms,
                      std::move(model));
}

// The result has an empty `at`, which `append_ai_log_line` refuses, so it must pass through
// `append_ai_log_event` first.
AiLogEntry ai_log_base(const AiLogRequest& request) {
  AiLogEntry entry;
  entry.request_id = request.request_id;
  entry.provider_id = request.provider_id;
  entry.model = request.model;
  entry.section_key = request.section_key;
  entry.student_id = request.student_id;
  entry.class_id = request.class_id;
  entry.template_id = request.template_id;
  entry.scope = request.scope;
  entry.prompt_hash = request.prompt_hash;
  std::uint64_t total = 0;
  for (const std::uint64_t count : request.replacement_counts) {
    // Count and sum are both capped at 4294967295, so the 64-bit addition cannot wrap. Counts of
    // 4294967290 and 10 add up to 4294967300 and are stored as 4294967295; an empty list gives 0.
    total = std::min<std::uint64_t>(total + std::min<std::uint64_t>(count, UINT32_MAX), UINT32_MAX);
  }
  entry.replacement_count = static_cast<std::uint32_t>(total);
  entry.stage = request.stage;
  return entry;
}

void append_ai_log_event(const std::filesystem::path& log_folder, const util::Clock* clock,
                         AiLogEntry base, AiLogStatus status,
                         std::optional<AiErrorCode> error_code,
                         std::optional<std::uint64_t> duration_ms,
                         std::optional<std::string> model) {
  // `base` is taken by value, so a caller can keep one base line and log several events from it.
  AiLogEntry entry = std::move(base);
  entry.at = clock != nullptr ? util::now_timestamp(*clock) : util::now_timestamp();
  entry.status = status;
  // The error code and duration replace those of the base even when empty, whereas an empty
  // `model` keeps the base's model.
  entry.error_code = error_code;
  entry.duration_ms = duration_ms;
  if (model) entry.model = std::move(model);
  auto appended = append_ai_log_line(log_folder, entry);
  if (appended) return;
  // The appender's own sentences of a failed write already begin with the warning's.
  constexpr std::string_view kNotWritten = "AI 사용 기록을 남기지 못했습니다: ";
  std::string message = appended.error();
  // The time format error lacks this opening and gets it here; folder, open and write errors
  // already have it.
  if (!std::string_view(message).starts_with(kNotWritten)) {
    message = fmt::format("{}{}", kNotWritten, message);
  }
  log::warn(kTarget, message, {{"request_id", entry.request_id}});
}

Result<std::vector<AiLogEntry>> list_ai_log(const std::filesystem::path& log_folder,
                                            const std::optional<std::string>& month,
                                            const util::Clock& clock) {
  std::string chosen;
  if (month) {
    // The prefix test alone would accept "2024-05-01", so the length must be exactly 7. An empty
    // string is refused too and does not mean the current month.
    if (month->size() != 7 || !has_month_prefix(*month)) {
      return fail(fmt::format("월은 YYYY-MM 형식이어야 합니다: {}", *month));
    }
    chosen = *month;
  } else {
    chosen = util::now_timestamp(clock).substr(0, 7);
  }
  auto bytes = platform::read_file(log_folder / (chosen + ".jsonl"));
  if (!bytes) {
    // A month without a file is a month without entries, not an error.
    if (platform::is_not_found_error(bytes.error())) return std::vector<AiLogEntry>{};
    return fail(fmt::format("AI 사용 기록을 읽을 수 없습니다: {}", bytes.error().describe()));
  }
  // Checked over the whole file, so one invalid byte fails the month, while a line that merely
  // does not parse is skipped below.
  if (!text::is_valid_utf8(*bytes)) {
    return fail("AI 사용 기록을 읽을 수 없습니다: stream did not contain valid UTF-8");
  }
  std::vector<AiLogEntry> entries;
  std::size_t number = 0;
  std::string_view rest(*bytes);
  while (true) {
    const std::size_t lf = rest.find('\n');
    std::string_view piece = rest.substr(0, lf);
    // Blank lines are counted too, so the number in the warning is the line's real position in the
    // file, starting at 1.
    ++number;
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    piece = text::trim_white_space(piece);
    if (!piece.empty()) {
      auto entry = json::read_text<AiLogEntry>(piece);
      if (entry) {
        entries.push_back(*std::move(entry));
      } else {
        log::warn(kTarget, fmt::format("AI 사용 기록 한 줄을 건너뜀: {}", entry.error().text()),
                  {{"month", chosen}, {"line", static_cast<std::uint64_t>(number)}});
      }
    }
    // The end is tested after the piece was handled, so a last line without a line feed is still
    // read. "a\nb\n" gives the pieces "a", "b" and an empty one, which is ignored.
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  // Reversing before the stable sort puts the later appended of two entries with equal times
  // first. Lines A 10:00, B 10:00, C 10:01 come out as C, B, A; the sort alone would give C, A, B.
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const AiLogEntry& a, const AiLogEntry& b) { return a.at > b.at; });
  return entries;
}

}  // namespace mireudam::ai

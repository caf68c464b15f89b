/*
 * Turns what an agent run reports into progress messages, and builds the error and source data
 * that go with them. An event becomes a fixed phase label or, for a tool call, a label from one
 * table, which the run also queries directly when it serves a call. The answer so far takes
 * another path: it is cut out of its envelope, its aliases are then replaced, and it travels with
 * the run's steps. Nothing is remembered between calls, so each partial answer is worked out again
 * from the whole text.
 */
#include "chat/agent/agent_progress.h"

#include <array>
#include <cstddef>
#include <utility>

#include "chat/tools/web/web_links.h"
#include "text/utf8.h"

namespace mireudam::chat {
namespace {

constexpr std::string_view kServerPrefix = "mcp__mrd__";
constexpr std::string_view kBeginMarker = "<<<MRD:BEGIN:";
constexpr std::string_view kBeginClose = ">>>";
constexpr std::string_view kEndMarker = "<<<MRD:END";
constexpr std::string_view kMarkerStart = "<<<MRD:";
constexpr std::size_t kTailBytes = 64;

struct LabelRow {
  std::string_view tool;
  std::string_view label;
};

// Names are matched exactly. Keep the count in step with the rows: an extra row does not compile,
// and a missing one leaves an empty name and label at the end.
constexpr std::array<LabelRow, 14> kToolLabels = {{
    {"search_files", "자료에서 찾는 중"},
    {"read_file", "자료 읽는 중"},
    {"save_fact", "기록 저장하는 중"},
    {"save_facts", "기록 저장하는 중"},
    {"write_draft", "글 쓰는 중"},
    {"get_student", "학생 정보 보는 중"},
    {"ask_teacher", "질문 고르는 중"},
    {"start_batch_drafts", "반 전체 초안 준비하는 중"},
    {"file_info", "파일 모양 살피는 중"},
    {"edit_sheet", "파일 고치는 중"},
    {"edit_doc", "파일 고치는 중"},
    {"make_file", "파일 만드는 중"},
    {"WebSearch", "웹 검색하는 중"},
    {"WebFetch", "페이지 읽는 중"},
}};

ai::ChatProgress step_progress(std::string_view job_key, std::string_view label) {
  ai::ChatProgress progress;
  progress.target_key = std::string(job_key);
  progress.step = ai::ChatProgress::Step{std::string(label), ""};
  return progress;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the tail may be the start of an end marker still streaming in.
bool marker_start(std::string_view tail) {
  // Compared in upper case, so "<<<mrd:en" is held back too, although the searches for complete
  // markers are case-sensitive.
  std::string upper(tail);
  for (char& c : upper) c = ascii_upper(c);
  if (upper.starts_with("<<<MRD")) return true;
  // A tail shorter than seven bytes counts if it matches so far: "<" and "<<<M" do, "<b>" does
  // not.
  return upper.size() < kMarkerStart.size() && kMarkerStart.starts_with(upper);
}

}  // namespace

std::optional<ai::ChatProgress> event_progress(std::string_view job_key, const AgentEvent& event) {
  switch (event.kind) {
    case AgentEvent::Kind::kThinking:
      return step_progress(job_key, "생각하는 중");
    case AgentEvent::Kind::kAnswerText:
      return step_progress(job_key, "답 쓰는 중");
    case AgentEvent::Kind::kToolCall:
      break;
  }
  return tool_progress_label(job_key, event.tool_name);
}

std::optional<ai::ChatProgress> tool_progress_label(std::string_view job_key,
                                                    std::string_view tool_name) {
  if (tool_name.size() >= kServerPrefix.size() && tool_name.starts_with(kServerPrefix)) {
    tool_name.remove_prefix(kServerPrefix.size());
  }
  // A name that was nothing but the prefix ends here.
  if (tool_name.empty()) return std::nullopt;
  for (const LabelRow& row : kToolLabels) {
    if (row.tool == tool_name) return step_progress(job_key, row.label);
  }
  return std::nullopt;
}

ai::ChatProgress unmask_partial_answer(std::string_view job_key,
                                       const tools::ToolContext& context,
                                       std::string_view answer) {
  std::string body = extract_envelope_body(answer);
  // Without an alias table the text keeps its masked names.
  if (context.aliases != nullptr) body = context.aliases->unmask_chat_text(body).text;
  ai::ChatProgress progress;
  progress.target_key = std::string(job_key);
  progress.partial = std::move(body);
  progress.steps = context.steps;
  return progress;
}

std::string extract_envelope_body(std::string_view answer) {
  std::string_view body = answer;
  const std::size_t begin = answer.find(kBeginMarker);
  if (begin != std::string_view::npos) {
    const std::size_t close = answer.find(kBeginClose, begin);
    // While ">>>" has not arrived, the half-written marker stays hidden and only the text before
    // it is kept.
    body = close == std::string_view::npos ? answer.substr(0, begin)
                                           : answer.substr(close + kBeginClose.size());
  }
  // With no end marker, find gives npos and substr keeps the whole body.
  body = body.substr(0, body.find(kEndMarker));
  // A 100-byte body is scanned from byte 36. That may fall inside a multi-byte character, but in
  // UTF-8 no such character contains the byte '<'.
  const std::size_t from = body.size() > kTailBytes ? body.size() - kTailBytes : 0;
  for (std::size_t pos = from; pos < body.size(); ++pos) {
    if (body[pos] == '<' && marker_start(body.substr(pos))) {
      body = body.substr(0, pos);
      break;
    }
  }
  return std::string(text::trim_white_space(body));
}

ai::AiError tool_server_error(std::string_view start_error) {
  ai::AiError error;
  error.code = ai::AiErrorCode::kProcessFailed;
  error.message = "자료를 직접 읽는 방식에 쓸 도구 서버를 열지 못했습니다.";
  error.detail = std::string(start_error);
  error.retryable = true;
  return error;
}

std::vector<storage::WebSource> merge_source_details(
    std::vector<storage::WebSource> sources, const std::vector<storage::WebSource>& results) {
  for (storage::WebSource& source : sources) {
    for (const storage::WebSource& result : results) {
      if (result.url != source.url) continue;
      // The first matching result that has a snippet wins; later ones fill only what is still
      // missing.
      if (!source.snippet) source.snippet = result.snippet;
      const std::string_view result_title = text::trim_white_space(result.title);
      // Tested again for each result, so a title just taken stays unless it is itself the bare
      // host.
      const bool plain_title =
          text::is_blank(source.title) || source.title == tools::url_host(source.url);
      if (plain_title && !result_title.empty()) source.title = std::string(result_title);
    }
  }
  return sources;
}

}  // namespace mireudam::chat

/*
 * Adds output rules with a pair of marker lines to a prompt, and later takes the answer out from
 * between those markers. The nonce ties both halves together: append_output_rules writes it, and
 * extract_enveloped_answer has to be given the same one. Extraction first normalizes the pasted
 * text, then finds the markers, picks the last answer and strips code fences around it. The
 * markers and bodies it works with are views into that normalized text, so the text must outlive
 * them; the result is a copy.
 */
#include "providers/envelope.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <array>
#include <cstdint>
#include <optional>

#include "text/utf8.h"

namespace mireudam::ai {
namespace {

using deid::AiWarning;
using deid::AiWarningCode;

// A "<" may be written <, \<, ＜ or &lt; and a ">" likewise; spaces or tabs may stand around every
// part of a marker.
const re2::RE2& begin_pattern() {
  // The group takes letters and digits of any kind, not just what make_nonce writes, so a marker
  // of another request is still found and reported as a mismatch instead of a missing marker.
  static const re2::RE2 pattern(
      R"((?i)(?:\\?<|＜|&lt;){3}[ \t]*MRD[ \t]*:[ \t]*BEGIN[ \t]*:[ \t]*([0-9A-Za-z]+)[ \t]*(?:\\?>|＞|&gt;){3})");
  return pattern;
}

const re2::RE2& end_pattern() {
  static const re2::RE2 pattern(
      R"((?i)(?:\\?<|＜|&lt;){3}[ \t]*MRD[ \t]*:[ \t]*END[ \t]*:[ \t]*([0-9A-Za-z]+)[ \t]*(?:\\?>|＞|&gt;){3})");
  return pattern;
}

// Needs just the head of a marker, up to the colon, so it finds begin and end markers and
// incomplete ones. The two groups split where neutralize_marker_lookalikes inserts its "_".
const re2::RE2& lookalike_pattern() {
  static const re2::RE2 pattern(R"((?i)((?:\\?<|＜|&lt;){3}[ \t]*MRD)([ \t]*:))");
  return pattern;
}

// Control sequences, operating-system commands ended by BEL or ESC "\", and two-character
// escapes. Read byte by byte, so an escape around invalid UTF-8 is still removed.
const re2::RE2& terminal_escape_pattern() {
  static const re2::RE2 pattern(
      R"(\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_])",
      re2::RE2::Latin1);
  return pattern;
}

constexpr std::string_view kRulesHead = "### 출력 규칙";
constexpr std::array<std::string_view, 4> kRuleLines{
    "- 결과 본문만 아래 두 표식 줄 사이에 쓰십시오. 표식 줄은 한 글자도 바꾸지 말고 그대로 옮겨 "
    "쓰십시오.",
    "- 표식 밖에는 아무것도 쓰지 마십시오(인사말·설명·제목·코드 블록 없이).",
    "- '학생A', '학생B' 같은 학생 호칭과 [학교명]·[교사]·[기타1] 같은 대괄호 표시는 바꾸거나 풀어 "
    "쓰지 말고 그대로 두십시오.",
    "- 실제 이름이나 학교명을 짐작해 넣지 마십시오.",
};

// `start` and `end` are byte offsets into the searched text, `end` lying just behind the marker;
// `nonce` points into that text.
struct Marker {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view nonce;
};

std::vector<Marker> find_markers(const re2::RE2& pattern, std::string_view text) {
  std::vector<Marker> markers;
  std::array<re2::StringPiece, 2> groups;
  std::size_t pos = 0;
  while (pos <= text.size() &&
         pattern.Match(text, pos, text.size(), re2::RE2::UNANCHORED, groups.data(), 2)) {
    // The matched groups point into `text` itself, so the difference of the pointers is the
    // offset.
    const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    markers.push_back({start, end, std::string_view(groups[1].data(), groups[1].size())});
    pos = end > start ? end : end + 1;  // a marker is never empty; kept safe all the same
  }
  return markers;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case is ignored, as in the marker patterns: "3FA0b1" equals "3fa0B1".
bool same_nonce(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

struct Body {
  std::string_view text;
  bool end_found = false;
};

// The body after `begin`: up to the first end marker after it that carries `nonce`, else the rest.
Body body_after(std::string_view text, const Marker& begin, const std::vector<Marker>& ends,
                std::string_view nonce) {
  // The markers are in text order, so the first one that fits is the nearest. End markers before
  // the body or with another nonce are passed over and stay part of the text.
  for (const Marker& end : ends) {
    if (end.start < begin.end || !same_nonce(end.nonce, nonce)) continue;
    return {text.substr(begin.end, end.start - begin.end), true};
  }
  return {text.substr(begin.end), false};
}

AiError envelope_error(AiErrorCode code, std::string_view message, AiAction action) {
  return AiError{code, std::string(message), std::nullopt, true, action};
}

AiError paste_again(AiErrorCode code, std::string_view message) {
  return envelope_error(code, message, AiAction::kPasteAgain);
}

AiError is_prompt_error() {
  return paste_again(AiErrorCode::kClipboardIsPrompt,
                     "클립보드에 아직 보낸 프롬프트가 들어 있습니다. AI 사이트에 붙여 넣어 답변을 "
                     "받은 뒤, 답변을 복사해 주세요.");
}

// `from` must not be empty: the search would keep finding the same position and the loop would not
// end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = text.find(from, pos);
    if (found == std::string::npos) break;
    out.append(text, pos, found - pos);
    out.append(to);
    pos = found + from.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

bool is_fence_line(std::string_view line) {
  return line == "```" || line == "~~~";
}

// Fences go before the test for emptiness, so an answer made of nothing but fences counts as
// empty. On that failure the collected warnings are dropped.
Result<ExtractedAnswer, AiError> finish(std::string_view body, std::vector<AiWarning> warnings) {
  StrippedFences stripped = strip_code_fences(body);
  if (stripped.fence_removed) {
    warnings.push_back({AiWarningCode::kCodeFenceRemoved,
                        "답변을 감싼 코드 블록 표시(```)를 지웠습니다."});
  }
  if (stripped.text.empty()) {
    return fail(envelope_error(AiErrorCode::kParseFailed, "답변 본문이 비어 있습니다.",
                               AiAction::kRetry));
  }
  return ExtractedAnswer{std::move(stripped.text), std::move(warnings)};
}

}  // namespace

std::string make_nonce(util::RandomSource& random) {
  std::array<std::uint8_t, 4> bytes{};
  random.fill(bytes);
  // Putting the bytes together by shifts gives the same value on every machine. The mask keeps the
  // lower 24 bits, so the fourth byte has no effect: 01 02 03 04 gives 0x04030201 and the nonce
  // "030201".
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) |
                              (static_cast<std::uint32_t>(bytes[1]) << 8) |
                              (static_cast<std::uint32_t>(bytes[2]) << 16) |
                              (static_cast<std::uint32_t>(bytes[3]) << 24);
  return fmt::format("{:06x}", value & 0xFFFFFFu);
}

std::string append_output_rules(std::string_view prompt, std::string_view nonce) {
  std::string out(text::trim_white_space_end(prompt));
  out += "\n\n";
  out += kRulesHead;
  for (std::string_view line : kRuleLines) {
    out += '\n';
    out += line;
  }
  out += "\n\n<<<MRD:BEGIN:";
  out += nonce;
  out += ">>>\n";
  // The placeholder lets extraction tell a prompt that was pasted back from a real answer.
  out += kBodyPlaceholder;
  out += "\n<<<MRD:END:";
  out += nonce;
  out += ">>>";
  return out;
}

std::string neutralize_marker_lookalikes(std::string_view text) {
  std::string out(text);
  // "<<<MRD:BEGIN" becomes "<<<MRD_:BEGIN". The marker patterns allow only spaces and tabs between
  // MRD and the colon, so the result no longer matches them.
  re2::RE2::GlobalReplace(&out, lookalike_pattern(), R"(\1_\2)");
  return out;
}

std::string normalize_answer_text(std::string_view text) {
  std::string out(text);
  // Must come before the single "\r" is replaced, or each "\r\n" would turn into two line feeds.
  replace_all(out, "\r\n", "\n");
  replace_all(out, "\r", "\n");
  replace_all(out, "\xEF\xBB\xBF", "");
  re2::RE2::GlobalReplace(&out, terminal_escape_pattern(), "");
  return out;
}

Result<ExtractedAnswer, AiError> extract_enveloped_answer(std::string_view answer,
                                                          std::string_view nonce,
                                                          std::string_view sent_prompt,
                                                          WithoutMarkers without_markers) {
  const std::string norm = normalize_answer_text(answer);
  const std::string_view trimmed = text::trim_white_space(norm);
  if (trimmed.empty()) {
    return fail(paste_again(AiErrorCode::kClipboardEmpty,
                            "클립보드가 비어 있습니다. AI 답변을 복사한 뒤 다시 붙여 주세요."));
  }
  if (!text::trim_white_space(sent_prompt).empty()) {
    // The prompt gets the same normalization as the answer, so different line endings do not hide
    // that the two are equal.
    const std::string prompt = normalize_answer_text(sent_prompt);
    if (trimmed == text::trim_white_space(prompt)) return fail(is_prompt_error());
  }

  std::vector<AiWarning> warnings;
  const std::vector<Marker> begins = find_markers(begin_pattern(), norm);
  if (begins.empty()) {
    if (without_markers == WithoutMarkers::kRefuse) {
      return fail(paste_again(AiErrorCode::kMarkerNotFound,
                              "답변에서 표식(<<<MRD:BEGIN…>>>)을 찾지 못했습니다. AI 답변 전체를 "
                              "복사했는지 확인하거나 「표식 없이 전체 붙이기」를 고르세요."));
    }
    warnings.push_back({AiWarningCode::kAcceptedWithoutMarkers,
                        "표식이 없어 받은 글 전체를 답변으로 썼습니다. 설명 문장이 섞였는지 "
                        "확인하세요."});
    return finish(norm, std::move(warnings));
  }
  // The last begin marker decides, since a copied conversation may hold the prompt and earlier
  // answers before it. If that marker belongs to another request the text is refused, even when an
  // earlier one fits.
  if (!same_nonce(begins.back().nonce, nonce)) {
    return fail(paste_again(AiErrorCode::kNonceMismatch,
                            "다른 요청의 답변입니다. 이 요청을 보낸 대화창의 마지막 답변을 복사해 "
                            "주세요."));
  }

  const std::vector<Marker> ends = find_markers(end_pattern(), norm);
  const Body body = body_after(norm, begins.back(), ends, nonce);
  // Catches a copy in which other text surrounds the prompt, which the comparison of the whole
  // text above does not see.
  if (text::trim_white_space(body.text) == kBodyPlaceholder) return fail(is_prompt_error());

  // Bodies that hold just the placeholder are not counted: the echoed prompt followed by one
  // answer gives 1 and no warning, two real answers give 2.
  std::size_t answers = 0;
  for (const Marker& begin : begins) {
    if (!same_nonce(begin.nonce, nonce)) continue;
    if (text::trim_white_space(body_after(norm, begin, ends, nonce).text) != kBodyPlaceholder) {
      ++answers;
    }
  }
  if (answers > 1) {
    warnings.push_back({AiWarningCode::kMultipleAnswers, "답변이 여러 개 있어 마지막 답변을 썼습니다."});
  }
  if (!body.end_found) {
    warnings.push_back({AiWarningCode::kEndMarkerMissing,
                        "끝 표식이 없어 시작 표식 뒤의 글을 끝까지 답변으로 썼습니다. 뒷부분을 "
                        "확인하세요."});
  }
  return finish(body.text, std::move(warnings));
}

// Opening and closing fences are handled separately, so one without its partner is removed too.
StrippedFences strip_code_fences(std::string_view text) {
  std::vector<std::string_view> lines;
  std::string_view rest = text::trim_white_space(text);
  while (true) {
    const std::size_t line_end = rest.find('\n');
    // Without a further line feed, line_end is npos and substr takes the rest. Even empty text
    // gives one line, so lines.front below has something to read.
    std::string_view line = rest.substr(0, line_end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (line_end == std::string_view::npos) break;
    rest.remove_prefix(line_end + 1);
  }

  StrippedFences out;
  std::size_t first = 0;
  std::size_t last = lines.size();
  const std::string_view opening = text::trim_white_space(lines.front());
  // An opening fence may carry a language, as in "```text", and the whole line goes; a closing one
  // has to be bare.
  if (opening.size() >= 3 && (opening.starts_with("```") || opening.starts_with("~~~"))) {
    first = 1;
    out.fence_removed = true;
  }
  // When the only line was an opening fence, first and last are both 1 and this is skipped.
  if (first < last && is_fence_line(text::trim_white_space(lines[last - 1]))) {
    --last;
    out.fence_removed = true;
  }

  std::string joined;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) joined += '\n';
    joined += lines[i];
  }
  // Backticks left at either end go as well, so "`answer`" becomes "answer", without setting
  // fence_removed. The second trim removes white space that stood inside them.
  std::string_view body = text::trim_white_space(joined);
  while (!body.empty() && body.front() == '`') body.remove_prefix(1);
  while (!body.empty() && body.back() == '`') body.remove_suffix(1);
  out.text = std::string(text::trim_white_space(body));
  return out;
}

}  // namespace mireudam::ai

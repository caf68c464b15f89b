/*
 * Turns loosely typed JSON arguments into texts, students, line numbers, truth values and section
 * keys. tool_arg_value looks a member up, and the pointer it gives is what the other readers take;
 * unusable input leads to an empty or default answer, not an error of its own. Of the readers that
 * take a ToolContext, tool_arg_text writes warnings into it, while the other two take it as const.
 */
#include "chat/tools/tool_args.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "deid/arg_text.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

// Stands in for line numbers too large to hold, so they land past the end of a text instead of
// wrapping round to a small index.
constexpr std::uint64_t kMaxLine = std::numeric_limits<std::uint64_t>::max();

std::string other_student_message(std::string_view student, std::string_view field,
                                  const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return std::string(student) + "의 " + std::string(field) +
         "에 다른 학생 이름이 포함됨: " + joined + ". 그 학생의 일이 맞는지 확인해 주세요.";
}

std::uint64_t floored(double value) {
  if (std::isnan(value) || value < 1.0) return 0;
  // 2^64 as a double: every value at or above it is past the range.
  if (value >= 18446744073709551616.0) return kMaxLine;
  return static_cast<std::uint64_t>(std::floor(value));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the digits starting at `pos`.
std::size_t digits_at(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - pos;
}

// Whether `text` is a number of the JSON grammar: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?
bool is_json_number(std::string_view text) {
  // Walks the text once, with pos at the first character not yet accepted; the text is a number
  // when pos ends at its length. "0" and "1.5e+3" pass, while "", "01", "1." and "1e" fail.
  std::size_t pos = 0;
  if (pos < text.size() && text[pos] == '-') ++pos;
  const std::size_t whole = digits_at(text, pos);
  if (whole == 0 || (whole > 1 && text[pos] == '0')) return false;
  pos += whole;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t fraction = digits_at(text, pos + 1);
    if (fraction == 0) return false;
    pos += 1 + fraction;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t exponent = digits_at(text, pos);
    if (exponent == 0) return false;
    pos += exponent;
  }
  return pos == text.size();
}

std::uint64_t line_number_of_text(std::string_view raw) {
  std::string_view text = text::trim_white_space(raw);
  // std::from_chars takes no leading plus sign, so it is removed here. The check after it stops
  // "+-5" from being read as a negative number.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return 0;
  }
  // The grammar check comes first because it refuses an empty text, for which front() would be
  // undefined.
  if (!is_json_number(text) || text.front() == '-') return 0;
  // Plain digits are read as an integer, since a double can't hold every value above 2^53 exactly.
  // "18446744073709551616" is one past the range and gives kMaxLine; "1e2" has more than digits
  // and takes the path below to 100.
  if (digits_at(text, 0) == text.size()) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : kMaxLine;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // A negative exponent made it too small to hold (below 1); anything else too large.
    const bool tiny =
        text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
    return tiny ? 0 : kMaxLine;
  }
  return error == std::errc() ? floored(value) : 0;
}

}  // namespace

// The pointer leads into `arguments` and is good only as long as that object lives unchanged. A
// member whose value is JSON null gives a pointer to that null, not a null pointer.
const nlohmann::json* tool_arg_value(const nlohmann::json& arguments, std::string_view name) {
  if (!arguments.is_object()) return nullptr;
  const auto found = arguments.find(name);
  return found == arguments.end() ? nullptr : &*found;
}

std::string tool_arg_text(ToolContext& context, const nlohmann::json* value,
                          std::optional<std::string_view> student_name,
                          std::optional<std::string_view> field_label) {
  std::string text = deid::arg_as_text(value);
  // Without an alias table there is nothing to restore from, so the text goes back as read and no
  // warning is added.
  if (text.empty() || context.aliases == nullptr) return text;
  deid::UnmaskResult restored = context.aliases->unmask_chat_text(text);
  for (deid::AiWarning& warning : restored.warnings) add_tool_warning(context, std::move(warning));
  if (student_name && field_label) {
    std::vector<std::string> others;
    for (const std::string& name : restored.other_students) {
      // The student's own name is expected in a text about that student, so only the remaining
      // names lead to the message.
      if (name != *student_name) others.push_back(name);
    }
    if (!others.empty()) {
      add_tool_warning(context, {deid::AiWarningCode::kOther,
                                 other_student_message(*student_name, *field_label, others)});
    }
  }
  // The explicit move is needed because a member of a local object is not moved by itself on
  // return.
  return std::move(restored.text);
}

// Resolves in two steps: the alias table turns the reference into a student id, then the roster is
// searched for that id. An id the table knows but the roster lacks gives none.
std::optional<storage::Student> room_student_by_label(const ToolContext& context,
                                                      const nlohmann::json* value) {
  const auto* room = std::get_if<RoomToolTarget>(&context.target);
  if (room == nullptr || context.aliases == nullptr) return std::nullopt;
  const std::optional<std::string> id =
      context.aliases->student_of_reference(deid::arg_as_text(value));
  if (!id) return std::nullopt;
  const auto found = std::find_if(room->roster.begin(), room->roster.end(),
                                  [&](const storage::Student& s) { return s.meta.id == *id; });
  if (found == room->roster.end()) return std::nullopt;
  return *found;
}

std::uint64_t line_number_arg(const nlohmann::json* value) {
  if (value == nullptr) return 0;
  // The unsigned test must precede the integer one, because nlohmann's is_number_integer is true
  // for unsigned values as well. Read as signed, 2^63 would come out negative and end as 0.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const std::int64_t number = value->get<std::int64_t>();
    return number > 0 ? static_cast<std::uint64_t>(number) : 0;
  }
  if (value->is_number_float()) return floored(value->get<double>());
  if (value->is_string()) return line_number_of_text(value->get_ref<const std::string&>());
  return 0;
}

// Texts are judged by length, not by meaning, so "0" and "false" both read as true.
bool truth_arg(const nlohmann::json* value) {
  if (value == nullptr || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_unsigned()) return value->get<std::uint64_t>() != 0;
  if (value->is_number_integer()) return value->get<std::int64_t>() != 0;
  if (value->is_number_float()) return value->get<double>() != 0.0;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  return true;
}

std::optional<std::string> section_arg(const ToolContext& context, const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string& wanted = value->get_ref<const std::string&>();
  // The comparison is exact, without trimming or case folding, and the keys come from the context,
  // so a key of another kind of conversation is refused.
  for (std::string& key : tool_section_keys(context)) {
    if (key == wanted) return std::move(key);
  }
  return std::nullopt;
}

}  // namespace mireudam::chat::tools

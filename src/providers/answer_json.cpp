#include "providers/answer_json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "providers/envelope.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

constexpr std::size_t kMaxDepth = 256;

// Builds the value as nlohmann's own DOM reader does, but refuses nesting beyond kMaxDepth and
// lets a later duplicate key replace an earlier one.
class ValueBuilder {
 public:
  using json = nlohmann::json;

  bool null() { return put(json(nullptr)); }
  bool boolean(bool value) { return put(json(value)); }
  bool number_integer(json::number_integer_t value) { return put(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return put(json(value)); }
  bool number_float(json::number_float_t value, const json::string_t&) {
    return put(json(value));
  }
  bool string(json::string_t& value) { return put(json(std::move(value))); }
  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(json::object()); }
  bool key(json::string_t& name) {
    json& object = *open_.back();
    object[name] = nullptr;
    slot_ = &object[name];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  json take() { return std::move(root_); }

 private:
  json* place(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json value) {
    if (open_.size() >= kMaxDepth) return false;
    open_.push_back(place(std::move(value)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> open_;
  json* slot_ = nullptr;
};

enum class Rest { kIgnored, kOnlyWhiteSpace };

// Whether the value at the start of `text` opens more than kMaxDepth levels before it closes. Up
// to its first syntax error a text reads the same here as in the parser (strings, escapes,
// brackets), so a text this refuses the parser would refuse too; the scan is only much cheaper
// than a parse, which matters when a long broken answer is searched from every "{".
bool opens_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return true;
    } else if (c == '}' || c == ']') {
      if (depth <= 1) return false;
      --depth;
    }
  }
  return false;
}

// One JSON object read from the start of `text`, or none.
std::optional<nlohmann::json> read_object(std::string_view text, Rest rest) {
  if (opens_too_deep(text)) return std::nullopt;
  ValueBuilder builder;
  bool read = false;
  try {
    read = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                     nlohmann::json::input_format_t::json,
                                     rest == Rest::kOnlyWhiteSpace);
  } catch (const std::exception&) {
    return std::nullopt;  // the parser reports through the builder; kept safe all the same
  }
  if (!read) return std::nullopt;
  nlohmann::json value = builder.take();
  if (!value.is_object()) return std::nullopt;
  return value;
}

AiError json_error(std::string_view message) {
  return AiError{AiErrorCode::kParseFailed, std::string(message), std::nullopt, true,
                 AiAction::kRetry};
}

}  // namespace

Result<JsonFromAnswer, AiError> extract_json_object(std::string_view answer) {
  const std::string stripped = strip_code_fences(answer).text;
  const std::string_view t = text::trim_white_space(stripped);
  const std::size_t first = t.find('{');
  if (first == std::string_view::npos) {
    return fail(json_error("답에서 AI 답 형식을 찾지 못했습니다."));
  }
  if (auto value = read_object(t.substr(first), Rest::kIgnored)) {
    return JsonFromAnswer{std::move(*value), false};
  }
  const std::size_t last = t.rfind('}');
  if (last == std::string_view::npos) return fail(json_error("AI 답 형식이 끝나지 않았습니다."));
  for (std::size_t open = first; open < last; open = t.find('{', open + 1)) {
    if (auto value = read_object(t.substr(open, last + 1 - open), Rest::kOnlyWhiteSpace)) {
      return JsonFromAnswer{std::move(*value), true};
    }
    if (open != first) {
      if (auto value = read_object(t.substr(open), Rest::kIgnored)) {
        return JsonFromAnswer{std::move(*value), true};
      }
    }
  }
  return fail(json_error("AI 답 형식을 읽지 못했습니다."));
}

}  // namespace mireudam::ai

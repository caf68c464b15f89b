/*
 * Writes the JSON request bodies of the two API styles and reads the text back out of their
 * answers. Missing paths, unexpected types and invalid JSON give null, none or an empty text
 * instead of an exception, and the caller decides whether that is an error.
 */
#include "providers/http/internal/http_answers.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace mireudam::ai {
namespace {

using nlohmann::json;

std::string compact(const json& value) {
  // Invalid UTF-8 is replaced, where the default handler would throw while writing the body.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json text_part(std::string_view text) { return json{{"text", std::string(text)}}; }

// The filter must accept only objects with a string "text", because at and get_ref throw
// otherwise.
std::string joined_texts(const json& items, bool (*takes)(const json&)) {
  std::string out;
  for (const json& item : items) {
    if (!takes(item)) continue;
    out += item.at("text").get_ref<const std::string&>();
  }
  return out;
}

bool is_openai_text_item(const json& item) {
  if (!item.is_object()) return false;
  const auto type = item.find("type");
  // An item without a type passes if it has text; one with another type name is left out.
  if (type != item.end() && type->is_string() && *type != "text") return false;
  const auto text = item.find("text");
  return text != item.end() && text->is_string();
}

bool is_gemini_text_part(const json& item) {
  if (!item.is_object()) return false;
  const auto text = item.find("text");
  return text != item.end() && text->is_string();
}

}  // namespace

// The result points into the document, so it is valid only while the document lives unchanged. A
// malformed pointer also gives null.
const json* json_at(const json& document, std::string_view pointer) {
  try {
    const json::json_pointer path{std::string(pointer)};
    if (!document.contains(path)) return nullptr;
    return &document.at(path);
  } catch (const json::exception&) {
    return nullptr;
  }
}

std::optional<json> parse_answer_json(std::string_view body) {
  json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::string openai_generation_body(std::string_view model, std::string_view user_text,
                                   std::string_view system_prompt) {
  json messages = json::array();
  if (!system_prompt.empty()) {
    messages.push_back({{"content", std::string(system_prompt)}, {"role", "system"}});
  }
  messages.push_back({{"content", std::string(user_text)}, {"role", "user"}});
  return compact(json{{"messages", std::move(messages)}, {"model", std::string(model)}});
}

std::string gemini_generation_body(std::string_view user_text, std::string_view system_prompt) {
  json body{{"contents", json::array({{{"parts", json::array({text_part(user_text)})},
                                       {"role", "user"}}})}};
  if (!system_prompt.empty()) {
    // This style carries the system text in a field of its own, not as a message.
    body["systemInstruction"] = {{"parts", json::array({text_part(system_prompt)})}};
  }
  return compact(body);
}

std::string read_openai_answer_text(const json& answer) {
  const json* content = json_at(answer, "/choices/0/message/content");
  if (content == nullptr) return "";
  if (content->is_string()) return content->get<std::string>();
  if (content->is_array()) return joined_texts(*content, &is_openai_text_item);
  return "";
}

std::string read_gemini_answer_text(const json& answer) {
  const json* parts = json_at(answer, "/candidates/0/content/parts");
  if (parts == nullptr || !parts->is_array()) return "";
  return joined_texts(*parts, &is_gemini_text_part);
}

// An answer cut at the token limit counts as normal; a missing reason does not. This decides
// whether a picture run may return empty text.
bool gemini_finished_normally(const json& answer) {
  const json* reason = json_at(answer, "/candidates/0/finishReason");
  return reason != nullptr && reason->is_string() &&
         (*reason == "STOP" || *reason == "MAX_TOKENS");
}

// Works byte by byte, so "a/b" becomes "a%2Fb" and stays one path segment, and "가" becomes
// "%EA%B0%80".
std::string percent_encode_path_segment(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(c);
    } else {
      // Without the cast a negative char would be written with a minus sign.
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace mireudam::ai

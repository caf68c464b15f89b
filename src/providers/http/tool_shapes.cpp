/*
 * Builds the request JSON of both API styles from one shared history, and reads replies into
 * ModelTurn values that the caller adds to that history. The raw JSON kept in each turn is
 * replayed in the next request, so the OpenAI-compatible reader writes the ids it makes into raw
 * as well, and tool results can then name them. Small lookup helpers turn wrong types into null or
 * empty values, so odd replies fall to defaults and do not throw. Argument text that is not a JSON
 * object is carried in the call as an error message for the model.
 */
#include "providers/http/tool_shapes.h"

#include <algorithm>

#include "providers/envelope.h"
#include "providers/http/internal/http_answers.h"
#include "providers/http/internal/http_errors.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

using nlohmann::json;

// A missing member, an explicit null and a non-object all give null, so callers need a single
// test. The value is a copy.
json member_or_null(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? json(nullptr) : *found;
}

// The pointer is borrowed from `value`, so callers keep that JSON in a named variable while they
// use it. A value of another type counts as absent.
const json* string_at(const json& value, std::string_view pointer) {
  const json* found = json_at(value, pointer);
  return found != nullptr && found->is_string() ? found : nullptr;
}

// Missing and empty look the same here; use string_at where the difference matters, as for a
// Gemini call id.
std::string text_of(const json& value, std::string_view pointer) {
  const json* found = string_at(value, pointer);
  return found ? found->get<std::string>() : std::string();
}

// The smaller size keeps an index valid in both lists: 3 calls with 2 results give indexes 0 and
// 1.
std::size_t paired(const AgentHistoryEntry& entry) {
  return std::min(entry.turn.tool_calls.size(), entry.results.size());
}

// The contains tests must come first, because operator[] on a const json requires the key to
// exist.
bool is_user_content(const json& content) {
  return content.is_object() && content.contains("role") && content["role"] == "user" &&
         content.contains("parts") && content["parts"].is_array();
}

// Results come in call order and the note last. The array is empty when the entry has neither, and
// the request builder then adds no user content.
json gemini_answer_parts(const AgentHistoryEntry& entry) {
  json parts = json::array();
  for (std::size_t i = 0; i < paired(entry); ++i) {
    const ToolCall& call = entry.turn.tool_calls[i];
    const ToolOutcome& outcome = entry.results[i];
    // The member name carries the error flag: a failed call with text "x" becomes
    // "response":{"error":"x"}, a successful one "response":{"result":"x"}.
    json response{{"name", call.name},
                  {"response", {{outcome.is_error ? "error" : "result", outcome.text}}}};
    if (call.id) response["id"] = *call.id;
    parts.push_back({{"functionResponse", std::move(response)}});
  }
  if (entry.note) parts.push_back({{"text", entry.note->text}});
  return parts;
}

json gemini_declarations(const std::vector<json>& tools) {
  json declarations = json::array();
  for (const json& tool : tools) {
    declarations.push_back({{"name", member_or_null(tool, "name")},
                            {"description", member_or_null(tool, "description")},
                            {"parameters", to_gemini_schema(member_or_null(tool, "inputSchema"))}});
  }
  return declarations;
}

// Rebuilds the message from a fixed set of members, so others in the raw reply are not sent back.
// "content" is written even when null; the three optional members only when they hold something.
json assistant_message(const json& raw) {
  json message{{"role", "assistant"}, {"content", member_or_null(raw, "content")}};
  for (const char* name : {"tool_calls", "reasoning", "reasoning_details"}) {
    json value = member_or_null(raw, name);
    if (!value.is_null()) message[name] = std::move(value);
  }
  return message;
}

// The arguments of an OpenAI-compatible call: an object, or the text sent back instead.
std::variant<json, std::string> openai_arguments(const json& call) {
  const json* arguments = json_at(call, "/function/arguments");
  if (arguments == nullptr || arguments->is_null()) return json::object();
  if (arguments->is_object()) return *arguments;
  if (!arguments->is_string()) return std::string(kArgumentNotObject);
  const std::string& text = arguments->get_ref<const std::string&>();
  // Blank text is read as a call without arguments, like a missing or null member.
  if (text::trim_white_space(text).empty()) return json::object();
  // With exceptions off, bad JSON gives a discarded value, which is not an object. Broken text and
  // valid text such as "[1]" therefore both end in the error message below.
  json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) return parsed;
  return std::string(kArgumentNotObject);
}

std::string openai_text(const json& message) {
  const auto content = message.find("content");
  if (content == message.end()) return "";
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return "";
  std::string text;
  for (const json& item : *content) {
    const json* type = json_at(item, "/type");
    // Only a string type other than "text" excludes an item. Items "a" of type "text", "b" of type
    // "image" and "c" without a type give "ac".
    if (type != nullptr && type->is_string() && *type != "text") continue;
    if (const json* piece = string_at(item, "/text")) text += piece->get<std::string>();
  }
  return text;
}

}  // namespace

json build_gemini_tool_request(const RunRequest& prompt, const std::vector<json>& tools,
                               const std::vector<AgentHistoryEntry>& history, bool closing) {
  json contents = json::array();
  // This first user content also guarantees that contents.back() below has an element. json::array
  // is spelled out because nlohmann decides between object and array by what a bare braced list
  // holds.
  contents.push_back(
      {{"role", "user"},
       {"parts", json::array({{{"text", append_output_rules(prompt.prompt, prompt.nonce)}}})}});
  for (const AgentHistoryEntry& entry : history) {
    // raw is null when the reply had no parts, so there is nothing to replay.
    if (!entry.turn.raw.is_null()) {
      json copy = entry.turn.raw;
      if (copy.is_object()) copy["role"] = "model";
      contents.push_back(std::move(copy));
    }
    json parts = gemini_answer_parts(entry);
    if (parts.empty()) continue;
    // Without a replayed model content the last element is still the user's, and the parts join it
    // so that two user contents do not follow each other. A first turn with null raw and a note
    // gives one content holding the prompt and the note.
    if (is_user_content(contents.back())) {
      for (json& part : parts) contents.back()["parts"].push_back(std::move(part));
    } else {
      contents.push_back({{"role", "user"}, {"parts", std::move(parts)}});
    }
  }
  json body{{"contents", std::move(contents)},
            {"tools", json::array({{{"functionDeclarations", gemini_declarations(tools)}}})},
            {"toolConfig", {{"functionCallingConfig", {{"mode", closing ? "NONE" : "AUTO"}}}}}};
  if (prompt.system_prompt && !prompt.system_prompt->empty()) {
    body["systemInstruction"] = {{"parts", json::array({{{"text", *prompt.system_prompt}}})}};
  }
  return body;
}

json build_openai_tool_request(std::string_view model, const RunRequest& prompt,
                               const std::vector<json>& tools,
                               const std::vector<AgentHistoryEntry>& history, bool closing) {
  json messages = json::array();
  if (prompt.system_prompt && !prompt.system_prompt->empty()) {
    messages.push_back({{"role", "system"}, {"content", *prompt.system_prompt}});
  }
  messages.push_back(
      {{"role", "user"}, {"content", append_output_rules(prompt.prompt, prompt.nonce)}});
  for (const AgentHistoryEntry& entry : history) {
    if (!entry.turn.raw.is_null()) messages.push_back(assistant_message(entry.turn.raw));
    for (std::size_t i = 0; i < paired(entry); ++i) {
      const ToolOutcome& outcome = entry.results[i];
      // Each result is a message of its own after the assistant message with the calls. The id
      // matches the replayed one, because the reader stores the same id in the call and in raw.
      // Errors are marked by a text prefix, as this message has no error member.
      messages.push_back({{"role", "tool"},
                          {"tool_call_id", entry.turn.tool_calls[i].id.value_or("")},
                          {"content", outcome.is_error ? "오류: " + outcome.text : outcome.text}});
    }
    if (entry.note) messages.push_back({{"role", "user"}, {"content", entry.note->text}});
  }
  json functions = json::array();
  for (const json& tool : tools) {
    functions.push_back({{"type", "function"},
                         {"function",
                          {{"name", member_or_null(tool, "name")},
                           {"description", member_or_null(tool, "description")},
                           {"parameters", member_or_null(tool, "inputSchema")}}}});
  }
  json body{{"model", std::string(model)}, {"messages", std::move(messages)},
            {"tools", std::move(functions)}};
  if (closing) body["tool_choice"] = "none";
  return body;
}

// Works recursively through "items" and each property, so a member outside the list, such as
// "additionalProperties", disappears at every depth it reaches.
json to_gemini_schema(const json& schema) {
  if (!schema.is_object()) return schema;
  json out = json::object();
  for (const char* name : {"type", "enum", "format", "minimum", "maximum", "nullable", "minItems",
                           "maxItems", "description"}) {
    if (const auto found = schema.find(name); found != schema.end()) out[name] = *found;
  }
  if (const auto items = schema.find("items"); items != schema.end()) {
    out["items"] = to_gemini_schema(*items);
  }
  if (const auto properties = schema.find("properties"); properties != schema.end()) {
    json converted = json::object();
    if (properties->is_object()) {
      for (const auto& [key, value] : properties->items()) converted[key] = to_gemini_schema(value);
    }
    // Names are kept only if the property survived, and only when the schema has "properties" at
    // all: properties a and b with required ["a","c",3] leave ["a"]. The is_string test comes
    // first because get<std::string> throws on other types.
    if (const auto required = schema.find("required");
        required != schema.end() && required->is_array()) {
      json kept = json::array();
      for (const json& name : *required) {
        if (name.is_string() && converted.contains(name.get<std::string>())) kept.push_back(name);
      }
      if (!kept.empty()) out["required"] = std::move(kept);
    }
    out["properties"] = std::move(converted);
  }
  return out;
}

ToolCall read_gemini_function_call(const json& part) {
  ToolCall call;
  const json call_json = member_or_null(part, "functionCall");
  if (const json* id = string_at(call_json, "/id")) call.id = id->get<std::string>();
  call.name = text_of(call_json, "/name");
  const json arguments = member_or_null(call_json, "args");
  // Absent or null arguments mean an empty object. Any other non-object becomes the message that
  // the model gets instead of a tool run.
  if (arguments.is_null()) {
    call.arguments = json::object();
  } else if (arguments.is_object()) {
    call.arguments = arguments;
  } else {
    call.arguments = std::string(kArgumentNotObject);
  }
  return call;
}

// Without a candidate the result is the block reason or "NO_CANDIDATE". With one, the parts are
// split into calls and visible text, and the finish reason matters only when they yield too
// little.
std::variant<ModelTurn, std::string> read_gemini_tool_reply(const json& reply) {
  const json* candidate = json_at(reply, "/candidates/0");
  if (candidate == nullptr) {
    const json* reason = string_at(reply, "/promptFeedback/blockReason");
    return reason ? reason->get<std::string>() : std::string("NO_CANDIDATE");
  }
  const std::string finish = text_of(*candidate, "/finishReason");
  const json content = member_or_null(*candidate, "content");
  const json* parts_value = json_at(content, "/parts");
  const bool has_parts = parts_value != nullptr && parts_value->is_array();
  const json parts = has_parts ? *parts_value : json::array();
  ModelTurn turn;
  for (const json& part : parts) {
    // Calls are read before the thought test, so a call in a thought part still counts; only the
    // part's text is left out.
    if (part.is_object() && part.contains("functionCall")) {
      turn.tool_calls.push_back(read_gemini_function_call(part));
    }
    const json* thought = json_at(part, "/thought");
    if (thought != nullptr && thought->is_boolean() && thought->get<bool>()) continue;
    if (const json* piece = string_at(part, "/text")) turn.text += piece->get<std::string>();
  }
  if (const json* model = string_at(reply, "/modelVersion")) turn.model = model->get<std::string>();
  // The whole content is kept, thought parts included, so the replay differs from the reply only
  // in its role.
  turn.raw = parts.empty() ? json(nullptr) : content;
  // This test precedes the refusal test, since an empty reply with one of these reasons would
  // otherwise end the run as refused. If calls were read, they are used whatever the finish
  // reason.
  if (turn.tool_calls.empty() &&
      (finish == "UNEXPECTED_TOOL_CALL" || finish == "MALFORMED_FUNCTION_CALL")) {
    turn.malformed_call = true;
    return turn;
  }
  // No parts with "SAFETY" returns that reason, while no parts with "STOP" or "MAX_TOKENS" gives
  // an empty turn. Any parts at all make it a turn.
  if (parts.empty() && !finish.empty() && finish != "STOP" && finish != "MAX_TOKENS") {
    return finish;
  }
  return turn;
}

std::optional<ModelTurn> read_openai_tool_reply(const json& reply,
                                                const CallIdMaker& new_call_id) {
  const json* message = json_at(reply, "/choices/0/message");
  if (message == nullptr) return std::nullopt;
  ModelTurn turn;
  turn.raw = *message;
  turn.text = turn.raw.is_object() ? openai_text(turn.raw) : std::string();
  // The contains test matters because operator[] on a mutable json would insert a null
  // "tool_calls" into the raw message.
  if (json* calls = turn.raw.is_object() && turn.raw.contains("tool_calls")
                        ? &turn.raw["tool_calls"]
                        : nullptr;
      calls != nullptr && calls->is_array()) {
    for (json& element : *calls) {
      // A null element becomes a call with an empty name, a new id and empty arguments.
      if (element.is_null()) element = json::object();
      if (!element.is_object()) continue;  // a string, number or array cannot be a call
      ToolCall call;
      const json* id = string_at(element, "/id");
      if (id != nullptr && !text::trim_white_space(id->get_ref<const std::string&>()).empty()) {
        call.id = id->get<std::string>();
      } else {
        call.id = new_call_id();
        // The made id must also stand in the raw message, or the tool result sent later would name
        // a call the replayed message does not contain.
        element["id"] = *call.id;
      }
      if (!element.contains("type")) element["type"] = "function";
      call.name = text_of(element, "/function/name");
      call.arguments = openai_arguments(element);
      turn.tool_calls.push_back(std::move(call));
    }
  }
  if (const json* model = string_at(reply, "/model")) turn.model = model->get<std::string>();
  return turn;
}

AiError unreadable_reply_error(std::string_view body, std::string_view key) {
  return AiError{AiErrorCode::kParseFailed, "AI 응답을 읽지 못했어요. 한 번 더 보내 주세요.",
                 clean_error_body(body, key), true, AiAction::kRetry};
}

// All refusal reasons share one label, so a reply without candidates has the detail "finishReason
// NO_CANDIDATE".
AiError refused_reply_error(std::string_view reason) {
  return AiError{AiErrorCode::kParseFailed,
                 "AI가 이 요청에 답하지 않았어요(안전 기준 등). 말을 바꿔 다시 보내 보세요.",
                 "finishReason " + std::string(reason), true, AiAction::kRetry};
}

}  // namespace mireudam::ai

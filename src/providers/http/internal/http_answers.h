// The JSON of the HTTP providers' generation calls: the request bodies of both API styles
// (members sorted by name at every level, compact, invalid UTF-8 replaced), the readers of an
// answer's text, and the escaping of a model id where it enters a URL path.
// Answers are parsed with nlohmann::json (bytes that are not UTF-8 make a body "not JSON");
// lookups by JSON pointer never throw. Pure functions; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mireudam::ai {

// The value at `pointer` in `document`, or nullptr when it is not there or the pointer text is
// not a valid pointer.
const nlohmann::json* json_at(const nlohmann::json& document, std::string_view pointer);

// The parsed body, or none when it is not JSON (invalid UTF-8 included).
std::optional<nlohmann::json> parse_answer_json(std::string_view body);

// {"messages":[{"content":system,"role":"system"}?,{"content":user,"role":"user"}],"model":m}.
std::string openai_generation_body(std::string_view model, std::string_view user_text,
                                   std::string_view system_prompt);
// {"contents":[{"parts":[{"text":user}],"role":"user"}],"systemInstruction":{...}?}.
std::string gemini_generation_body(std::string_view user_text, std::string_view system_prompt);

// "/choices/0/message/content": a string, or the joined texts of an array's text items; else "".
std::string read_openai_answer_text(const nlohmann::json& answer);
// The joined texts of "/candidates/0/content/parts"; else "".
std::string read_gemini_answer_text(const nlohmann::json& answer);
// Whether "/candidates/0/finishReason" is "STOP" or "MAX_TOKENS".
bool gemini_finished_normally(const nlohmann::json& answer);

// Every byte other than ASCII letters, digits, "-", ".", "_" and "~" as "%XX", so that an id
// cannot change the path or add a query.
std::string percent_encode_path_segment(std::string_view text);

}  // namespace mireudam::ai

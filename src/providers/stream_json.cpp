/*
 * Turns the line-by-line JSON output of the Claude and Codex command-line tools into typed events.
 * A Claude line is first tried on the quick tape, which serves three frequent types, and otherwise
 * goes through a full nlohmann parse; a Codex line goes straight to the full parse. Both Claude
 * routes run the same templates, over TapeValue or DomValue, so a change to a line shape is made
 * once. apply_stream_event folds Claude events into a ClaudeStreamState in arrival order, where
 * the streamed flag and the pending fetches tie a line to later ones.
 */
#include "providers/internal/stream_json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <sstream>

#include "json/json_line_tape.h"
#include "providers/internal/usage_store.h"
#include "text/one_line.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::ai {
namespace {

using nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A static object, so that object_member can return a reference even when the member is missing or
// has another type.
const json& empty_object() {
  static const json value = json::object();
  return value;
}

// The member `name` of `value`, or nullptr.
const json* member(const json& value, std::string_view name) {
  // Arrays, strings and null have no named members, so a line of an unexpected shape reads as a
  // missing member and raises no exception. The pointer returned below is valid while value lives.
  if (!value.is_object()) return nullptr;
  const auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

const json& object_member(const json& value, std::string_view name) {
  const json* found = member(value, name);
  return found != nullptr && found->is_object() ? *found : empty_object();
}

// A JSON integer that is not negative; a whole float is not one.
std::optional<std::uint64_t> non_negative_integer(const json* value) {
  if (value == nullptr) return std::nullopt;
  // The parser stores a non-negative integer as unsigned; the signed branch serves values built in
  // code. So 12 gives 12, while -1 and 12.0 give none.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

// The text of a line that may hold one JSON object: without white space at either end and the
// byte-order marks in front; none when no "{" follows them.
std::optional<std::string_view> object_text(std::string_view line) {
  // The common line, "{" to "}", has nothing to trim (neither can end a longer character), and
  // trimming reads the whole line.
  if (line.starts_with('{') && line.ends_with('}')) return line;
  std::string_view text = text::trim_white_space(line);
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // This is a cheap filter for plain text between the JSON lines. Text such as "{oops" passes it
  // and is turned down by the parser.
  if (!text.starts_with('{')) return std::nullopt;
  return text;
}

// The object `text` holds, or none when it is not exactly one JSON object.
std::optional<json> parse_object(std::string_view text) {
  // With exceptions switched off, bad input gives a discarded value. Text after the closing brace
  // is bad input too.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A general JSON value asked the questions a TapeValue answers, so that the frequent line shapes
// are read by one piece of code whichever parser read the line.
class DomValue {
 public:
  // A default-made DomValue stands for a missing value. member() on it gives another missing one,
  // so lookups can be chained without checks in between.
  DomValue() = default;
  explicit DomValue(const json& value) : value_(&value) {}

  bool present() const { return value_ != nullptr; }
  bool is_null() const { return value_ != nullptr && value_->is_null(); }
  bool is_string() const { return value_ != nullptr && value_->is_string(); }
  bool is_array() const { return value_ != nullptr && value_->is_array(); }
  bool is_object() const { return value_ != nullptr && value_->is_object(); }
  // A missing value, or the string "true", reads as false.
  bool boolean() const { return value_ != nullptr && value_->is_boolean() && value_->get<bool>(); }
  std::string_view string() const {
    // The view points into the JSON document and is valid only as long as that document. Missing,
    // non-string and empty values all look the same here.
    return is_string() ? std::string_view(value_->get_ref<const std::string&>()) : std::string_view{};
  }
  DomValue member(std::string_view name) const {
    // The qualified name is needed because the method of the same name hides the free function.
    const json* found = value_ != nullptr ? ::mireudam::ai::member(*value_, name) : nullptr;
    return found != nullptr ? DomValue(*found) : DomValue();
  }
  template <class F>
  void for_each_element(F&& visit) const {
    if (!is_array()) return;
    for (const json& element : *value_) visit(DomValue(element));
  }

 private:
  const json* value_ = nullptr;
};

// The value at `path` below `value` (DomValue or TapeValue), or none.
template <class V>
V value_at(V value, std::initializer_list<std::string_view> path) {
  // Once a step is missing, the remaining steps stay missing, so the caller checks the final value
  // alone.
  for (const std::string_view name : path) value = value.member(name);
  return value;
}

template <class V>
ClaudeStreamEvent stream_event(const V& line) {
  const V event = line.member("event");
  const std::string_view type = event.member("type").string();
  if (type == "message_start") return ClaudeMessageStart{};
  if (type == "content_block_start") {
    const V block = event.member("content_block");
    const std::string_view kind = block.member("type").string();
    if (kind == "text") return ClaudeBlockStart{{ContentBlockType::kText, {}}};
    if (kind == "thinking" || kind == "redacted_thinking") {
      return ClaudeBlockStart{{ContentBlockType::kThinking, {}}};
    }
    if (kind == "tool_use") {
      return ClaudeBlockStart{{ContentBlockType::kToolUse, std::string(block.member("name").string())}};
    }
    return ClaudeOther{};
  }
  if (type == "content_block_delta") {
    const V delta = event.member("delta");
    // Other deltas, such as pieces of thinking or of a tool's input, end as ClaudeOther and so
    // stay out of the reply text.
    if (delta.member("type").string() == "text_delta") {
      return ClaudeTextDelta{std::string(delta.member("text").string())};
    }
  }
  return ClaudeOther{};
}

template <class V>
ClaudeAssistant assistant_event(const V& line) {
  ClaudeAssistant out;
  value_at(line, {"message", "content"}).for_each_element([&out](const V& element) {
    if (!element.is_object()) return;
    const std::string_view type = element.member("type").string();
    if (type == "text") {
      // Text blocks are joined without a separator: "Hel" and "lo" give "Hello".
      out.text += element.member("text").string();
    } else if (type == "tool_use") {
      std::string name(element.member("name").string());
      const V url = value_at(element, {"input", "url"});
      // A fetch is kept with its id so that apply_tool_results can pair it with the result on a
      // later line. Its name still goes into tool_uses like that of any other tool.
      if (name == "WebFetch" && url.is_string()) {
        out.fetches.push_back(
            WebFetchCall{std::string(element.member("id").string()), std::string(url.string())});
      }
      out.tool_uses.push_back(std::move(name));
    }
  });
  const V parent = line.member("parent_tool_use_id");
  const std::string_view model = value_at(line, {"message", "model"}).string();
  // A message with a parent tool id belongs to a tool call inside the run, so its model is not
  // taken as the run's. The model then stays empty, which the folding step reads as no change.
  if ((!parent.present() || parent.is_null()) && model.size() >= 7 && model.starts_with("claude-")) {
    out.model = std::string(model);
  }
  return out;
}

template <class V>
std::vector<ToolResult> tool_results(const V& content) {
  std::vector<ToolResult> results;
  content.for_each_element([&results](const V& element) {
    if (element.member("type").string() != "tool_result") return;
    ToolResult result;
    result.tool_use_id = std::string(element.member("tool_use_id").string());
    if (const V body = element.member("content"); body.is_string()) {
      result.content = std::string(body.string());
    } else {
      // Parts are joined with line breaks, and a part without text still gets its break: "a", a
      // picture and "b" give "a", an empty line, then "b".
      bool first = true;
      body.for_each_element([&](const V& part) {
        if (!first) result.content += "\n";
        first = false;
        result.content += part.member("text").string();
      });
    }
    result.is_error = element.member("is_error").boolean();
    results.push_back(std::move(result));
  });
  return results;
}

template <class V>
ClaudeToolResults user_event(const V& line) {
  return ClaudeToolResults{tool_results(value_at(line, {"message", "content"}))};
}

// The frequent lines (stream events, assistant messages, tool results) read through the quick
// tape; none for every other line and for one the tape declines.
std::optional<ClaudeStreamEvent> quick_claude_event(std::string_view text) {
  // The events copy the strings they need, because the values read from the tape must not be used
  // after it is gone.
  JsonLineTape tape;
  if (!tape.parse(text)) return std::nullopt;
  const TapeValue line = tape.root();
  const std::string_view type = line.member("type").string();
  if (type == "stream_event") return stream_event(line);
  if (type == "assistant") return assistant_event(line);
  if (type == "user") return user_event(line);
  return std::nullopt;
}

ClaudeResultEvent result_event(const json& line) {
  ClaudeResult result;
  result.is_error = DomValue(line).member("is_error").boolean();
  result.subtype = json_get_string(line, "subtype");
  result.result = json_get_string(line, "result");
  // A count that is negative, fractional or missing stays unset and is not turned into zero.
  result.num_turns = non_negative_integer(member(line, "num_turns"));
  result.duration_ms = non_negative_integer(member(line, "duration_ms"));
  result.model = pick_result_model(line);
  return ClaudeResultEvent{std::move(result)};
}

ClaudeStreamEvent claude_event(const json& line, const util::Clock& clock) {
  const std::string_view type = json_get_str(line, "type");
  if (type == "system") {
    if (json_get_str(line, "subtype") != "init") return ClaudeOther{};
    const json* tools = member(line, "tools");
    const json* servers = member(line, "mcp_servers");
    // Missing lists become empty ones, so an init line is accepted whether or not it names tools
    // or servers.
    return ClaudeInit{tools ? json_string_items(*tools) : std::vector<std::string>{},
                      servers ? collect_mcp_servers(*servers) : std::vector<McpServerState>{},
                      json_get_string(line, "model")};
  }
  if (type == "stream_event") return stream_event(DomValue(line));
  if (type == "assistant") return assistant_event(DomValue(line));
  if (type == "user") return user_event(DomValue(line));
  if (type == "result") return result_event(line);
  if (type == "rate_limit_event") {
    // The clock is read for this type alone, to stamp the usage. A line without usable figures
    // falls through to ClaudeOther.
    if (auto usage = claude_usage_windows(line, util::now_timestamp(clock))) {
      return ClaudeRateLimit{*std::move(usage)};
    }
  }
  return ClaudeOther{};
}

// An error line of Codex that the run goes on after: a notice that a setting is deprecated, or
// that the connection to the model falls back or is tried again. The first is no step of the
// run; the second is shown as one.
std::optional<CodexEvent> codex_notice(std::string_view message) {
  // Tested first, so a message that also speaks of reconnecting is dropped when it contains
  // "deprecated". Both tests are case-sensitive.
  if (message.find("deprecated") != std::string_view::npos) return CodexOther{};
  if (message.find("Falling back from WebSockets") != std::string_view::npos ||
      message.starts_with("Reconnecting")) {
    return CodexStatus{"AI 서비스에 다시 연결하는 중"};
  }
  return std::nullopt;
}

CodexEvent codex_error(std::string message) {
  // Error lines and completed error items both pass through here, so the same notices are let
  // through in either form.
  if (auto notice = codex_notice(message)) return *std::move(notice);
  return CodexError{std::move(message)};
}

// Codex item lines: a Status label, or none to go on with the completed-item step.
std::optional<CodexEvent> item_status(const json& item, std::string_view type,
                                      std::string_view own_server) {
  // The known types must be tested before the word list below: "mcp_tool_call" contains "tool" and
  // would otherwise be labelled as unknown, even for our own server.
  if (type == "web_search") return CodexStatus{"웹 검색"};
  if (type == "file_change") return CodexStatus{"파일 고치기"};
  if (type == "collab_tool_call") return CodexStatus{"다른 AI 작업자 부르기"};
  if (type == "command_execution") return CodexStatus{"명령 실행"};
  if (type == "mcp_tool_call") {
    const std::string_view server = json_get_str(item, "server");
    // Calls to our own server get no label here and end as CodexOther in codex_item.
    if (server == own_server) return std::nullopt;
    return CodexStatus{"다른 도구 서버(" + std::string(server) + ")"};
  }
  if (type == "error" || type == "reasoning" || type == "todo_list" || type == "agent_message") {
    return std::nullopt;
  }
  static constexpr std::array<std::string_view, 10> kToolWords{
      "exec", "command", "shell", "file", "patch", "web", "search", "browser", "image", "tool"};
  // A type not named above is matched by substring: "image_view" contains "image" and is shown as
  // an unknown tool, while "plan" matches no word and gives no status.
  for (const std::string_view word : kToolWords) {
    if (type.find(word) != std::string_view::npos) {
      return CodexStatus{"앱이 모르는 도구(" + std::string(type) + ")"};
    }
  }
  return std::nullopt;
}

CodexEvent codex_item(const json& line, std::string_view phase, std::string_view own_server) {
  const json& item = object_member(line, "item");
  const std::string_view type = json_get_str(item, "type");
  // The status does not depend on the phase, so one command can report it when it starts and again
  // when it completes.
  if (auto status = item_status(item, type, own_server)) return *std::move(status);
  // Texts and errors are taken at completion alone, so an item that is also started and updated
  // does not deliver its text more than once.
  if (phase == "item.completed") {
    if (type == "agent_message") return CodexAgentText{json_get_string(item, "text")};
    if (type == "error") return codex_error(json_get_string(item, "message"));
  }
  return CodexOther{};
}

void apply_tool_results(ClaudeStreamState& state, const std::vector<ToolResult>& results) {
  for (const ToolResult& result : results) {
    // A failed result adds no source, and its fetch stays pending.
    if (result.is_error) continue;
    auto fetch = std::find_if(state.pending_fetches.begin(), state.pending_fetches.end(),
                              [&](const WebFetchCall& f) { return f.id == result.tool_use_id; });
    if (fetch != state.pending_fetches.end()) {
      // The url is copied before the erase, which invalidates the iterator. After the erase, a
      // second result with the same id is treated like any other tool's result.
      state.sources.push_back(WebSource{"", fetch->url, text::collapse_whitespace(result.content)});
      state.pending_fetches.erase(fetch);
      continue;
    }
    // A result that matches no pending fetch is scanned for search links; text without the marker
    // adds nothing.
    for (WebSource& source : extract_search_links(result.content)) {
      state.sources.push_back(std::move(source));
    }
  }
}

// Applies one event; see apply_stream_event.
struct Folder {
  // Each overload returns whether it touched the reply text, and apply_stream_event passes that on
  // to its caller.
  ClaudeStreamState& state;

  bool operator()(const ClaudeInit& e) const {
    state.tools = e.tools;
    state.mcp_servers = e.mcp_servers;
    state.model = e.model.empty() ? std::nullopt : std::optional<std::string>(e.model);
    return false;
  }
  bool operator()(const ClaudeMessageStart&) const {
    // A new message replaces the reply text, so state.text holds the latest message alone. Tool
    // uses, blocks and sources keep growing over the whole run. Clearing text that was already
    // empty is not reported as a change.
    const bool had_text = !state.text.empty();
    state.streamed = false;
    state.text.clear();
    return had_text;
  }
  bool operator()(const ClaudeBlockStart& e) const {
    state.blocks.push_back(e.kind);
    return false;
  }
  bool operator()(const ClaudeTextDelta& e) const {
    state.streamed = true;
    state.text += e.text;
    return !e.text.empty();
  }
  bool operator()(const ClaudeAssistant& e) const {
    state.tool_uses.insert(state.tool_uses.end(), e.tool_uses.begin(), e.tool_uses.end());
    state.pending_fetches.insert(state.pending_fetches.end(), e.fetches.begin(), e.fetches.end());
    if (!e.model.empty()) state.model = e.model;
    // After streaming, the assistant line repeats what the deltas built: "Hel" and "lo" gave
    // "Hello", and the full "Hello" must not count as a new change. Without deltas the line is the
    // sole source of the text and replaces the old one.
    if (state.streamed || e.text.empty()) return false;
    state.text = e.text;
    return true;
  }
  bool operator()(const ClaudeToolResults& e) const {
    apply_tool_results(state, e.results);
    return false;
  }
  bool operator()(const ClaudeResultEvent& e) const {
    // A result without a model keeps the one learned from earlier lines.
    if (e.result.model) state.model = e.result.model;
    state.result = e.result;
    return false;
  }
  bool operator()(const ClaudeRateLimit& e) const {
    state.usage = e.usage;
    return false;
  }
  bool operator()(const ClaudeOther&) const { return false; }
};

}  // namespace

// The view points into value, so use it while value lives, or call json_get_string for a copy. An
// empty result can mean missing, not a string, or really empty.
std::string_view json_get_str(const json& value, std::string_view name) {
  const json* found = member(value, name);
  if (found == nullptr || !found->is_string()) return {};
  return found->get_ref<const std::string&>();
}

std::string json_get_string(const json& value, std::string_view name) {
  return std::string(json_get_str(value, name));
}

std::vector<std::string> json_string_items(const json& array) {
  std::vector<std::string> items;
  if (!array.is_array()) return items;
  for (const json& element : array) {
    // Items that are not strings are skipped, and the rest keep their order.
    if (element.is_string()) items.push_back(element.get<std::string>());
  }
  return items;
}

std::vector<ToolResult> collect_tool_results(const json& content) {
  return tool_results(DomValue(content));
}

std::vector<McpServerState> collect_mcp_servers(const json& servers) {
  std::vector<McpServerState> out;
  if (!servers.is_array()) return out;
  for (const json& server : servers) {
    // Every element makes an entry; a missing name or status becomes an empty string.
    out.push_back(McpServerState{json_get_string(server, "name"), json_get_string(server, "status")});
  }
  return out;
}

std::vector<WebSource> extract_search_links(std::string_view content) {
  std::vector<WebSource> sources;
  const std::size_t marker = content.find("Links: [");
  if (marker == std::string_view::npos) return sources;
  // One value from the "[" on; what follows it is the tool's own text.
  std::istringstream in(std::string(content.substr(marker + 7)));
  json links;
  try {
    in >> links;
  } catch (const json::exception&) {
    return sources;
  }
  if (!links.is_array()) return sources;
  for (const json& link : links) {
    const std::string_view url = json_get_str(link, "url");
    // The prefix admits both http and https. An element without a string url gives an empty view
    // and is skipped as well.
    if (!link.is_object() || !url.starts_with("http")) continue;
    sources.push_back(WebSource{std::string(text::trim_white_space(json_get_str(link, "title"))),
                                std::string(url), std::nullopt});
  }
  return sources;
}

std::optional<ClaudeStreamEvent> parse_claude_stream_line(std::string_view line,
                                                          const util::Clock& clock) {
  const std::optional<std::string_view> text = object_text(line);
  if (!text) return std::nullopt;
  // No event here means either a type the quick route does not serve or a line the tape declined,
  // so the full parse below has the last word.
  if (std::optional<ClaudeStreamEvent> event = quick_claude_event(*text)) return event;
  std::optional<json> value = parse_object(*text);
  if (!value) return std::nullopt;
  return claude_event(*value, clock);
}

namespace detail {
// The route without the quick tape: the frequent line types are read through DomValue here.
std::optional<ClaudeStreamEvent> parse_claude_stream_line_general(std::string_view line,
                                                                  const util::Clock& clock) {
  const std::optional<std::string_view> text = object_text(line);
  std::optional<json> value = text ? parse_object(*text) : std::nullopt;
  if (!value) return std::nullopt;
  return claude_event(*value, clock);
}
}  // namespace detail

std::optional<CodexEvent> parse_codex_item(std::string_view line, std::string_view own_server) {
  const std::optional<std::string_view> text = object_text(line);
  std::optional<json> value = text ? parse_object(*text) : std::nullopt;
  if (!value) return std::nullopt;
  const std::string_view type = json_get_str(*value, "type");
  if (type == "error") return codex_error(json_get_string(*value, "message"));
  if (type == "turn.failed") {
    // A failed turn skips the notice check of codex_error, so its message is reported as an error
    // whatever it says.
    return CodexError{json_get_string(object_member(*value, "error"), "message")};
  }
  if (type == "turn.completed") return CodexTurnCompleted{};
  if (type == "item.started" || type == "item.updated" || type == "item.completed") {
    return codex_item(*value, type, own_server);
  }
  return CodexOther{};
}

bool apply_stream_event(ClaudeStreamState& state, std::string_view line, const util::Clock& clock) {
  const std::optional<ClaudeStreamEvent> event = parse_claude_stream_line(line, clock);
  // A line that holds no JSON object leaves the state as it was.
  if (!event) return false;
  return std::visit(Folder{state}, *event);
}

std::optional<std::string> pick_result_model(const json& result) {
  const json* usage = member(result, "modelUsage");
  if (usage == nullptr || !usage->is_object()) return std::nullopt;
  std::optional<std::string> best;
  std::uint64_t best_score = 0;
  // nlohmann keeps object members in ascending byte order of their names; a later member wins a
  // tie, so equal scores give the greatest name.
  for (const auto& [name, figures] : usage->items()) {
    if (name.size() < 7 || !name.starts_with("claude-")) continue;
    const std::uint64_t score = non_negative_integer(member(figures, "outputTokens")).value_or(0);
    // The first match is taken even with a score of 0, which is also what a missing count gives.
    // With claude-a at 40, claude-b at 40 and claude-c at 5, claude-b replaces claude-a on the tie
    // and claude-c loses, so the result is claude-b.
    if (!best || score >= best_score) {
      best = name;
      best_score = score;
    }
  }
  return best;
}

}  // namespace mireudam::ai

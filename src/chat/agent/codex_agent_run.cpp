/*
 * Turns the output lines of a Codex child into progress for the page and one final outcome.
 * run_codex_agent builds the states on its stack and gives run_cli_child a route of callbacks.
 * Each line reaches CodexLines::on_line, which has apply_codex_line fold it into the CodexRunState
 * and, for a live line, sends progress and keeps a fatal error for what must not go on. When the
 * child has ended, a kept fatal error comes first, then the runner's own error, and only then does
 * codex_outcome judge the messages, the completion mark and the exit code.
 */
#include "chat/agent/codex_agent_run.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/log.h"
#include "chat/agent/agent_progress.h"
#include "chat/tools/web/web_checks.h"
#include "chat/tools/web/web_links.h"

namespace mireudam::chat::agent {
namespace {

using nlohmann::json;

constexpr std::string_view kLogTarget = "mireudam::chat::agent";

// The line as one JSON object, byte-order marks and white space in front skipped.
std::optional<json> line_object(std::string_view line) {
  // Marks and white space may come in any mix, so the loop goes round until neither is in front: a
  // newline, a mark and a space before "{" take three rounds.
  while (true) {
    if (line.starts_with("\xEF\xBB\xBF")) {
      line.remove_prefix(3);
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t' ||
                                 line.front() == '\r' || line.front() == '\n')) {
      line.remove_prefix(1);
    } else {
      break;
    }
  }
  // Plain text lines stop here and never reach the parser.
  if (!line.starts_with("{")) return std::nullopt;
  // The last argument turns exceptions off, so a line cut short gives a discarded value instead of
  // a throw.
  json value = json::parse(line, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A missing member, one of another type and an empty string all come back as "", so callers cannot
// tell them apart.
std::string string_member(const json& object, const char* name) {
  if (!object.is_object()) return {};
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// The web-search item of an item event, or null.
const json* web_search_item(const json& line) {
  // The pointer returned points into `line`, so the caller must keep that object alive and
  // unchanged while using it.
  auto item = line.find("item");
  if (item == line.end() || !item->is_object()) return nullptr;
  if (string_member(*item, "type") != "web_search") return nullptr;
  return &*item;
}

// With queries ["a", 3, "b"] and query "c" the result is a and b; with queries [] or [3] it is c,
// because the single `query` counts only when the list gave no text.
std::vector<std::string> search_queries(const json& item) {
  std::vector<std::string> queries;
  const json::json_pointer pointer("/action/queries");
  // The path is tested first because at() throws on a path that does not exist.
  if (item.contains(pointer) && item.at(pointer).is_array()) {
    for (const json& query : item.at(pointer)) {
      if (query.is_string()) queries.push_back(query.get<std::string>());
    }
  }
  if (queries.empty()) {
    std::string query = string_member(item, "query");
    if (!query.empty()) queries.push_back(std::move(query));
  }
  return queries;
}

ai::AiError refused_search(std::string text) {
  return ai::AiError{ai::AiErrorCode::kProcessFailed, std::move(text), std::nullopt, false,
                     std::nullopt};
}

ai::ChatProgress search_step(std::string_view key) {
  ai::ChatProgress progress;
  progress.target_key = std::string(key);
  progress.step = ai::ChatProgress::Step{"웹 검색하는 중", ""};
  return progress;
}

// Holds references to both states of one run, so it must not outlive them.
class CodexLines {
 public:
  CodexLines(CliRunState& state, CodexRunState& codex) : state_(state), codex_(codex) {}

  // With `live` false the line only updates the Codex state: nothing is emitted and no fatal error
  // is kept.
  void on_line(std::string_view line, bool live) {
    if (!live) {
      apply_codex_line(codex_, line);
      return;
    }
    // Reads the raw line itself, because apply_codex_line drops the events of a search that has
    // not completed.
    check_early_queries(line);
    const std::string& key = state_.params.job_key;
    if (apply_codex_line(codex_, line)) emit_partial();
    // The counter lives in the run state, so each record is handled once. Records added by lines
    // that were not live wait here until the next live line.
    for (; codex_.web_searches_seen < codex_.web_searches.size(); ++codex_.web_searches_seen) {
      const WebSearchRecord& search = codex_.web_searches[codex_.web_searches_seen];
      state_.emit(search_step(key));
      std::optional<std::string> refusal =
          tools::record_web_activity(state_.context, search.queries, search.results);
      // The activity is recorded even when a fatal error is already kept; only a later refusal is
      // dropped, so the first reason stands.
      if (refusal && !state_.fatal) state_.keep_fatal(refused_search(*std::move(refusal)));
      emit_partial();
    }
    // non_app_tool stays set for the rest of the run, so the test on `fatal` also keeps later
    // lines from logging and reporting it again.
    if (!state_.fatal && codex_.non_app_tool) {
      log::warn(kLogTarget, "Codex 작업 모드: 앱의 도구 밖을 쓰려 해서 멈춤");
      state_.keep_fatal(codex_non_app_error(*codex_.non_app_tool));
    }
  }

  // Messages are not joined: a newer one replaces the older one on the page, as the final answer
  // is also the last message alone.
  std::string partial_text() const {
    return codex_.messages.empty() ? std::string() : codex_.messages.back();
  }

 private:
  // A search's queries are checked as soon as an event carries them, before Codex runs it.
  void check_early_queries(std::string_view line) {
    // Once a fatal error is kept the run's result is settled, so no further query is checked.
    if (!codex_.web || state_.fatal) return;
    const std::optional<std::vector<std::string>> queries = codex_early_web_queries(line);
    if (!queries) return;
    for (const std::string& query : *queries) {
      auto checked = tools::check_web_text(state_.context, query);
      if (!checked) {
        // One refused query is enough; the rest of the list is left unchecked.
        state_.keep_fatal(refused_search(std::move(checked).error()));
        return;
      }
    }
  }

  void emit_partial() {
    state_.emit(unmask_partial_answer(state_.params.job_key, state_.context, partial_text()));
  }

  CliRunState& state_;
  CodexRunState& codex_;
};

}  // namespace

bool apply_codex_line(CodexRunState& state, std::string_view line) {
  if (state.web) {
    if (std::optional<json> value = line_object(line)) {
      if (const json* item = web_search_item(*value)) {
        // One search may send started, updated and completed events; only the last kind adds a
        // record, so it is counted once.
        if (string_member(*value, "type") == "item.completed") {
          WebSearchRecord record;
          record.queries = search_queries(*item);
          auto results = item->find("results");
          if (results != item->end() && results->is_array()) {
            record.results = tools::collect_web_results(*results);
          }
          state.web_searches.push_back(std::move(record));
        }
        // Left for every web search event, recorded or not, so that with web on it never reaches
        // read_codex_line. With web off the same line is read below like any other.
        return false;
      }
    }
  }
  ai::CodexLine read = ai::read_codex_line(line);
  switch (read.kind) {
    case ai::CodexLine::Kind::kAgentMessage:
      state.messages.push_back(std::move(read.text));
      return true;
    case ai::CodexLine::Kind::kNonApp:
      if (!state.non_app_tool) state.non_app_tool = std::move(read.text);
      return false;
    case ai::CodexLine::Kind::kError:
      // The latest error with text wins. An error without text leaves last_error as it was, and so
      // does not by itself spoil a clean exit in codex_outcome.
      if (!read.text.empty()) state.last_error = std::move(read.text);
      return false;
    case ai::CodexLine::Kind::kTurnCompleted:
      state.completed = true;
      return false;
    case ai::CodexLine::Kind::kNone:
      return false;
  }
  return false;
}

// An empty list differs from none: it means a search has begun but its event carries no query text
// yet.
std::optional<std::vector<std::string>> codex_early_web_queries(std::string_view line) {
  std::optional<json> value = line_object(line);
  if (!value) return std::nullopt;
  const std::string type = string_member(*value, "type");
  if (type != "item.started" && type != "item.updated") return std::nullopt;
  const json* item = web_search_item(*value);
  if (item == nullptr) return std::nullopt;
  return search_queries(*item);
}

ai::AiError codex_non_app_error(std::string_view label) {
  const std::string name(label);
  return ai::AiError{ai::AiErrorCode::kProcessFailed,
                     "Codex가 앱의 도구가 아닌 것(" + name +
                         ")을 쓰려고 해서 바로 멈췄어요. 학생 정보를 지키려고 앱의 도구만 쓰게 되어 "
                         "있어요. 다시 보내도 같으면 설정에서 다른 AI를 골라 주세요.",
                     "codex exec --json: " + name, false, std::nullopt};
}

Result<AgentRunOutcome, ai::AiError> codex_outcome(const ai::AiRuntime& runtime,
                                                   const CodexRunState& state,
                                                   const ai::AgentChildEnd& end,
                                                   const std::optional<std::string>& model) {
  // A completed turn outweighs both the exit code and last_error: with a message, exit code 1
  // still gives the answer if the turn completed. Without completion, exit code 0 plus a
  // last_error is a failure.
  const bool clean_exit = end.exit_code == 0 && !state.last_error;
  if (!state.messages.empty() && (state.completed || clean_exit)) {
    return AgentRunOutcome{state.messages.back(), {}, model};
  }
  return fail(ai::codex_agent_failure(runtime, end, state.last_error));
}

Result<AgentRunOutcome, ai::AiError> run_codex_agent(const AgentRunParams& params,
                                                     tools::ToolContext& context,
                                                     const tools::ToolTable& table) {
  CliRunState state{params, context, {}, std::nullopt};
  // Passes the caller's stop on to the run's own stop source, at once if it was already requested.
  // Declared after `state` so that it is destroyed first, since its callback refers to `state`.
  const std::stop_callback linked(params.stop, [&state] { state.run_stop.request_stop(); });
  CodexRunState codex;
  // Must be set before the first line arrives, as both the early check and apply_codex_line read
  // it.
  codex.web = params.web;
  CodexLines lines(state, codex);
  CliRoute route;
  // The route's callbacks refer to locals and parameters of this function, so they must not be
  // called after it returns.
  route.start = [&params](const ai::AgentChildRequest& request, std::stop_token stop,
                          ai::TextSender out) {
    return ai::run_codex_agent_child(*params.runtime, request, std::move(stop), std::move(out));
  };
  route.on_line = [&lines](std::string_view line, bool live) { lines.on_line(line, live); };
  route.partial_text = [&lines] { return lines.partial_text(); };

  auto end = run_cli_child(state, route, table, false);
  // Tested before the runner's error, because a run stopped for a fatal reason may also end badly,
  // and the kept error is the one that tells why.
  if (state.fatal) return fail(*std::move(state.fatal));
  if (!end) return fail(std::move(end).error());
  return codex_outcome(*params.runtime, codex, *end, params.model);
}

}  // namespace mireudam::chat::agent

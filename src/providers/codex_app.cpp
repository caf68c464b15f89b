/*
 * Asks the Codex app server for the account's plan, its usage and the model list, as JSON messages
 * of one line each. query_codex_app_server checks program and arguments, starts the tool on a
 * second thread and holds the conversation on the calling one, with two text channels between
 * them. `initialize` must be answered before the other requests go out; after that, answers are
 * matched by id and may arrive in any order. A failed answer to a later request costs only its own
 * part of the result, while a broken conversation fails the whole query.
 */
#include "providers/internal/codex_app.h"

#include <fmt/format.h>

#include <array>
#include <future>
#include <map>
#include <thread>

#include "base/log.h"
#include "base/version.h"
#include "platform/path_removal.h"
#include "providers/cli_text.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/cli_status.h"
#include "providers/internal/codex_cli.h"
#include "providers/internal/usage_store.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::ai {
namespace {

using nlohmann::json;

constexpr std::string_view kTarget = "mireudam::providers::codex_app";

// Takes null and non-objects, so lookups can be chained and a gap at any level ends as null. The
// pointer leads into the given document and lives only as long as it does. A member whose value is
// JSON null is still found.
const json* member(const json* value, std::string_view name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto found = value->find(name);
  return found == value->end() ? nullptr : &*found;
}

bool valid_model_id(std::string_view id) {
  // At most 80 bytes, and no leading '-', which would give the id the form of a command-line
  // option.
  if (id.empty() || id.size() > 80 || id.front() == '-') return false;
  for (const char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

using AnswerTable = std::map<std::uint64_t, Result<json>>;

// Null `params` leaves the member out of the message altogether, which differs from sending an
// empty object.
Result<void> send_request(TextSender& writer, std::string_view method, std::optional<std::uint64_t> id,
                          const json* params) {
  auto line = app_server_request_line(method, id, params);
  if (!line) return fail(std::move(line).error());
  if (!writer.send(*std::move(line))) return fail("Codex app-server가 입력을 받지 않습니다");
  return {};
}

// Reads until every wanted id is in the table. Answers to other ids are stored too, so one that
// comes early is not lost; lines that are not answers are skipped. An error answer also counts as
// an answer: only the end of the output makes the wait itself fail.
Result<void> wait_answers(TextReceiver& reader, AnswerTable& table,
                          const std::vector<std::uint64_t>& wanted) {
  auto complete = [&] {
    for (const std::uint64_t id : wanted) {
      if (!table.contains(id)) return false;
    }
    return true;
  };
  while (!complete()) {
    std::optional<std::string> line = reader.receive();
    if (!line) return fail("Codex app-server가 답하기 전에 끝났습니다");
    if (auto answer = parse_app_server_line(*line)) {
      // If the tool answers an id twice, the later answer replaces the earlier one.
      table.insert_or_assign(answer->id, std::move(answer->outcome));
    }
  }
  return {};
}

// The id must be in the table, which a successful wait_answers guarantees: a missing key would
// give an empty node, and mapped() may not be called on that.
Result<json> take(AnswerTable& table, std::uint64_t id) {
  auto found = table.extract(id);
  return std::move(found.mapped());
}

// Each answer keeps its own success or failure, so that one refused request does not discard the
// other two.
struct Outcomes {
  Result<json> account;
  Result<json> limits;
  Result<json> models;
};

// The client's side: the five messages, the three answers, then the input closed.
Result<Outcomes> converse(TextSender& writer, TextReceiver& reader) {
  AnswerTable table;
  const json init{{"capabilities", nullptr},
                  {"clientInfo", {{"name", "mireudam"}, {"title", kProductName}, {"version", kVersion}}}};
  if (auto sent = send_request(writer, "initialize", 1, &init); !sent) return fail(sent.error());
  if (auto waited = wait_answers(reader, table, {1}); !waited) return fail(waited.error());
  // The content of the first answer is not used, but an error in it ends the conversation.
  if (auto first = take(table, 1); !first) return fail(first.error());
  const json account_params{{"refreshToken", false}};
  const json empty = json::object();
  // "initialized" is a notification: it has no id and nothing waits for it. The three requests go
  // out together, before any of their answers is awaited. The table holds pointers, so the
  // parameter objects are named locals that outlive the loop.
  for (auto [method, id, params] : {std::tuple<std::string_view, std::optional<std::uint64_t>, const json*>{
                                        "initialized", std::nullopt, nullptr},
                                    {"account/read", 2, &account_params},
                                    {"account/rateLimits/read", 3, nullptr},
                                    {"model/list", 4, &empty}}) {
    if (auto sent = send_request(writer, method, id, params); !sent) return fail(sent.error());
  }
  if (auto waited = wait_answers(reader, table, {2, 3, 4}); !waited) return fail(waited.error());
  return Outcomes{take(table, 2), take(table, 3), take(table, 4)};
}

// Turns a failed answer into a log entry and null, which the functions reading the results treat
// as missing data. The pointer leads into `outcome`.
const json* usable(const Result<json>& outcome, std::string_view method) {
  if (outcome) return &*outcome;
  log::info(kTarget, fmt::format("Codex {} 실패", method), {{"why", outcome.error()}});
  return nullptr;
}

}  // namespace

// Each feature adds its own pair, so a `switched_off` of {"x"} makes the list end in "--disable",
// "x", after the pairs for the features that are always disabled.
Args codex_app_server_args(std::span<const std::string> switched_off) {
  Args args{"app-server", "--listen", "stdio://", "-c", "project_doc_max_bytes=0"};
  for (const CodexFeature& feature : codex_disabled_features()) {
    args.insert(args.end(), {"--disable", std::string(feature.name)});
  }
  for (const std::string& feature : switched_off) args.insert(args.end(), {"--disable", feature});
  return args;
}

Result<void> check_codex_app_server_args(const Args& args, std::span<const std::string> switched_off) {
  // Rebuilds the list and compares it whole, so an extra, missing or reordered argument is
  // refused.
  if (args != codex_app_server_args(switched_off)) {
    return fail("Codex app-server는 앱이 정한 인수로만 실행합니다");
  }
  return {};
}

Result<std::string> app_server_request_line(std::string_view method, std::optional<std::uint64_t> id,
                                            const json* params) {
  static constexpr std::array<std::string_view, 4> kRequests{
      "initialize", "account/read", "account/rateLimits/read", "model/list"};
  // Only these four requests and the one notification can be written; any other method name is an
  // error before anything reaches the tool.
  const bool request = std::find(kRequests.begin(), kRequests.end(), method) != kRequests.end();
  if (!request && method != "initialized") {
    return fail(fmt::format("앱은 Codex에 '{}'을(를) 보내지 않습니다", method));
  }
  // A request needs an id and the notification must not have one: "initialize" without an id is
  // refused, and so is "initialized" with one.
  if (request != id.has_value()) return fail(fmt::format("'{}'의 모양이 맞지 않습니다", method));
  // nlohmann::json keeps members in ascending byte order; dump() is compact.
  json message{{"method", method}};
  if (id) message["id"] = *id;
  if (params != nullptr) message["params"] = *params;
  // The final newline ends the message. Line breaks inside strings are escaped by dump(), so a
  // message never spans two lines, and invalid UTF-8 is replaced where dump() would otherwise
  // throw.
  return message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<AppServerAnswer> parse_app_server_line(std::string_view line) {
  json value = json::parse(line, nullptr, false);
  // Parsing reports bad JSON as a discarded value and does not throw. A message with "method" is
  // the tool's own notification or request, not an answer, even if it carries an id.
  if (value.is_discarded() || !value.is_object() || value.contains("method")) return std::nullopt;
  const json* id = member(&value, "id");
  // Ids are sent as non-negative integers, so -1, 2.0 or "2" cannot belong to a request of ours.
  if (id == nullptr || !id->is_number_unsigned()) return std::nullopt;
  // A "result" that is JSON null is still an answer; "error" is looked at only when there is no
  // "result".
  if (const json* result = member(&value, "result")) {
    return AppServerAnswer{id->get<std::uint64_t>(), *result};
  }
  if (const json* error = member(&value, "error")) {
    const json* message = member(error, "message");
    return AppServerAnswer{id->get<std::uint64_t>(),
                           fail(message != nullptr && message->is_string() ? message->get<std::string>()
                                                                            : std::string("오류"))};
  }
  return std::nullopt;
}

std::optional<ModelInfo> codex_model_info(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  if (const json* hidden = member(&entry, "hidden"); hidden != nullptr && hidden->is_boolean() &&
                                                      hidden->get<bool>()) {
    return std::nullopt;
  }
  // "id" is used only when "model" is absent. A "model" that is present but not a string drops the
  // entry.
  const json* id = entry.contains("model") ? member(&entry, "model") : member(&entry, "id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  const std::string trimmed(text::trim_white_space(id->get_ref<const std::string&>()));
  if (!valid_model_id(trimmed)) return std::nullopt;
  ModelInfo info;
  info.id = trimmed;
  info.label = trimmed;
  if (const json* name = member(&entry, "displayName"); name != nullptr && name->is_string()) {
    const std::string_view label = text::trim_white_space(name->get_ref<const std::string&>());
    const std::size_t chars = text::count_chars(label);
    // The limit counts characters, so 40 Hangul syllables pass although they take 120 bytes in
    // UTF-8. An empty or longer name leaves the id as the label.
    if (chars >= 1 && chars <= 40) info.label = std::string(label);
  }
  if (const json* efforts = member(&entry, "supportedReasoningEfforts"); efforts && efforts->is_array()) {
    for (const json& item : *efforts) {
      const json* effort = member(&item, "reasoningEffort");
      // An effort the app has no name for is left out, and the model itself stays.
      if (effort != nullptr && effort->is_string() && reasoning_effort_name(effort->get<std::string>())) {
        info.efforts.push_back(effort->get<std::string>());
      }
    }
  }
  if (const json* kinds = member(&entry, "inputModalities"); kinds != nullptr && kinds->is_array()) {
    // Without a list of modalities `images` keeps its default.
    info.images = std::find(kinds->begin(), kinds->end(), json("image")) != kinds->end();
  }
  info.free = false;
  return info;
}

// Keeps the tool's order and skips unusable entries. A null result gives an empty list, on which
// the provider status keeps the manifest's models.
std::vector<ModelInfo> codex_model_list(const json* result) {
  std::vector<ModelInfo> models;
  const json* data = member(result, "data");
  if (data == nullptr || !data->is_array()) return models;
  for (const json& entry : *data) {
    if (auto info = codex_model_info(entry)) models.push_back(*std::move(info));
  }
  return models;
}

std::pair<std::optional<std::string>, std::optional<ProviderUsage>> codex_plan_and_usage(
    const json* account_result, const json* limits_result, const util::Clock& clock) {
  const json* account = member(account_result, "account");
  const json* type = member(account, "type");
  // Any other account type is treated as no account, so the plan below can then come only from the
  // rate limits.
  if (type == nullptr || !type->is_string() || type->get<std::string>() != "chatgpt") account = nullptr;
  const json* limits = member(limits_result, "rateLimits");
  const json* deciding = member(account, "planType");
  // The fallback applies when "planType" is absent. One that is present but not a string yields no
  // plan and no second lookup.
  if (deciding == nullptr) deciding = member(limits, "planType");
  std::optional<std::string> plan;
  if (deciding != nullptr && deciding->is_string()) plan = normalize_plan_name(deciding->get<std::string>());
  ProviderUsage usage;
  for (const char* name : {"primary", "secondary"}) {
    if (const json* window = member(limits, name)) {
      if (auto converted = codex_usage_window(*window)) usage.windows.push_back(*converted);
    }
  }
  // Without at least one readable window there is no usage at all, rather than an empty one with a
  // time stamp.
  if (usage.windows.empty()) return {plan, std::nullopt};
  usage.checked_at = util::now_timestamp(clock);
  return {plan, usage};
}

Result<CodexAccountInfo, AiError> query_codex_app_server(const CliProvider& provider) {
  const CliSetup& setup = provider.setup();
  if (setup.kind != storage::ProviderId::kCodexCli) {
    return fail(cli_refusal(setup, "요금제 읽기는 Codex CLI에서만 됩니다"));
  }
  auto located = provider.locate(false);
  if (!located) return fail(std::move(located).error());
  if (auto checked = check_cli_program(cli_program_rule(setup.kind), *located); !checked) {
    return fail(cli_refusal(setup, checked.error()));
  }
  auto switched_off = check_codex_features(provider, *located, "요금제 읽기를");
  if (!switched_off) return fail(std::move(switched_off).error());
  const Args args = codex_app_server_args(*switched_off);
  // Checked again right before the launch, so the list that runs is exactly the one built for
  // these features.
  if (auto checked = check_codex_app_server_args(args, *switched_off); !checked) {
    return fail(cli_refusal(setup, checked.error()));
  }
  const CliServices& services = provider.services();
  auto work = repick_ai_work_folder(services.work_folder);
  if (!work) {
    return fail(AiError{AiErrorCode::kProcessFailed, ai_work_folder_private_sentence(services.work_folder),
                        std::move(work).error(), false, std::nullopt});
  }
  // Created only after the checks above, so none of their early returns leaves a run folder
  // behind.
  auto folder = make_ai_run_folder(*work, services.clock, services.random);
  if (!folder) return fail(std::move(folder).error());

  ProcessRequest launch;
  launch.program = located->program;
  // The leading arguments belong to the located program and must stand before "app-server" and its
  // options.
  launch.args = located->leading_args;
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.work_dir = folder->work;
  launch.timeout = provider.app_server_timeout;
  launch.env = cli_child_env(setup);

  // The first channel carries our lines to the tool, the second the tool's lines to us; each
  // declaration names the sending end first.
  auto [to_tool, tool_input] = text_channel();
  auto [tool_output, from_tool] = text_channel();
  std::stop_source run_stop;
  std::promise<void> ended;
  std::future<void> run_ended = ended.get_future();
  std::optional<Result<ProcessOutput, AiError>> run_result;
  // The lambda owns the tool's ends of the channels and refers to everything else on this stack
  // frame, so the thread must be joined before the function returns.
  std::thread run([&, input = std::move(tool_input), lines = std::move(tool_output)]() mutable {
    run_result = services.runner.run_interactive(std::move(launch), run_stop.get_token(),
                                                 std::move(input), std::move(lines));
    // The promise lets the wait below have a time limit, which join() does not offer.
    ended.set_value();
  });
  Result<Outcomes> talked = converse(to_tool, from_tool);
  // The input closes, and a tool that goes on running is ended after a short grace.
  to_tool.close();
  if (run_ended.wait_for(provider.app_server_grace) == std::future_status::timeout) {
    run_stop.request_stop();
  }
  from_tool.stop();
  // From here on run_result is read without a lock, and the run folder can be removed because the
  // run has ended.
  run.join();
  (void)platform::remove_tree(folder->run);

  if (!talked) {
    std::string detail = talked.error();
    // The run may itself have failed, and then there is no stderr to add. Otherwise its last 400
    // characters go into the detail, since a tool's final lines tend to name the cause.
    if (run_result && *run_result) {
      const std::string tail = clip_cli_text((*run_result)->stderr_text, 400);
      if (!tail.empty()) detail += ": " + tail;
    }
    return fail(AiError{AiErrorCode::kProcessFailed, "Codex 요금제를 확인하지 못했어요.", std::move(detail),
                        false, std::nullopt});
  }
  // These pointers lead into `talked`, which therefore has to stay alive until the result is
  // built.
  const json* account = usable(talked->account, "account/read");
  const json* limits = usable(talked->limits, "account/rateLimits/read");
  const json* models = usable(talked->models, "model/list");
  auto [plan, usage] = codex_plan_and_usage(account, limits, services.clock);
  return CodexAccountInfo{std::move(plan), std::move(usage), codex_model_list(models)};
}

}  // namespace mireudam::ai

// The program's command lines, feature check, locator and output readers against the real
// Claude Code and Codex pinned in tests/peers/. run_real_tools.sh installs them with `npm ci` and
// starts this program inside an empty network namespace with only loopback up, so no name
// resolves and nothing leaves the machine; the model API is a stand-in on loopback here.
// Every line comes from the program's own builders; a line the tool refuses fails with the
// tool's own words, so the next change of a tool shows here first.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aisetup/internal/connect_plan.h"
#include "mcp/reply_shapes.h"
#include "mcp/tool_server.h"
#include "platform/random.h"
#include "providers/ai_work_folder.h"
#include "providers/cli_locator.h"
#include "providers/internal/claude_cli.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/cli_status.h"
#include "providers/internal/codex_app.h"
#include "providers/internal/codex_cli.h"
#include "providers/internal/process_runner.h"
#include "providers/internal/provider_manifest_source.h"
#include "providers/internal/stream_json.h"
#include "providers/launch_policy.h"
#include "providers/picture_transcription.h"
#include "support/command_harness.h"
#include "util/clock.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storage::ProviderId;

// An unset variable gives an empty path, which SetUp takes as "no tools here" and skips the test.
fs::path peers() {
  const char* folder = std::getenv("MIREUDAM_PEERS");
  return folder != nullptr ? fs::path(folder) : fs::path();
}

// Used in failure messages only. An empty argument is printed as '' so that it stays visible:
// {"-c", "", "x"} becomes "-c '' x".
std::string joined(const Args& args) {
  std::string out;
  for (const std::string& arg : args) out += (out.empty() ? "" : " ") + (arg.empty() ? "''" : arg);
  return out;
}

// What the tools answer to an argument they do not take.
constexpr std::array<std::string_view, 7> kRefusals{
    "unknown option", "unexpected argument", "unknown configuration field", "Unknown feature flag",
    "unrecognized",   "invalid value",       "error: too many arguments",
};

// The first line of the output that says an argument was refused, or "".
std::string refusal_line(const ProcessOutput& output) {
  // stderr is searched first, so when both streams hold a marker the line from stderr is the one
  // reported.
  for (const std::string* text : {&output.stderr_text, &output.stdout_text}) {
    std::size_t at = 0;
    while (at < text->size()) {
      std::size_t end = text->find('\n', at);
      // The last line may lack a newline; it then ends at the end of the text, and `at` moves past
      // it and stops the loop.
      if (end == std::string::npos) end = text->size();
      const std::string line = text->substr(at, end - at);
      std::string lower = line;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      // Both sides are lowered because the markers mix cases; the line itself is returned
      // unchanged, so a failure shows the tool's own spelling.
      for (const std::string_view marker : kRefusals) {
        std::string wanted(marker);
        std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find(wanted) != std::string::npos) return line;
      }
      at = end + 1;
    }
  }
  return {};
}

// The model API of Codex on loopback: records every request and answers each turn with "OK".
class ModelStandIn {
 public:
  // Each turn gets the same three server-sent events: the response is created, one finished
  // message item says "OK", and the response completes with its token counts. The handler is set
  // up and the port bound before the thread starts, so config() names a usable port as soon as the
  // constructor returns.
  ModelStandIn() {
    server_.Post("/v1/responses", [this](const httplib::Request& request,
                                         httplib::Response& response) {
      {
        // The server handles requests on its own threads while the test reads bodies(), so both
        // sides take the lock. It is held for the append only, not while the reply is built.
        std::lock_guard lock(mu_);
        bodies_.push_back(request.body);
      }
      std::string events;
      for (const nlohmann::json& event :
           {nlohmann::json{{"type", "response.created"}, {"response", {{"id", "resp_1"}}}},
            nlohmann::json{{"type", "response.output_item.done"},
                           {"item",
                            {{"type", "message"},
                             {"role", "assistant"},
                             {"id", "msg_1"},
                             {"content", {{{"type", "output_text"}, {"text", "OK"}}}}}}},
            nlohmann::json{{"type", "response.completed"},
                           {"response",
                            {{"id", "resp_1"},
                             {"usage",
                              {{"input_tokens", 1},
                               {"input_tokens_details", {{"cached_tokens", 0}}},
                               {"output_tokens", 1},
                               {"output_tokens_details", {{"reasoning_tokens", 0}}},
                               {"total_tokens", 2}}}}}}}) {
        // The blank line ends an event in the event-stream format; without it the client would run
        // the three events together.
        events += "event: " + event["type"].get<std::string>() + "\ndata: " + event.dump() + "\n\n";
      }
      response.set_content(events, "text/event-stream");
    });
    // No WebSocket here: Codex falls back to plain HTTPS requests.
    server_.Get(
        ".*", [](const httplib::Request&, httplib::Response& response) { response.status = 426; });
    // The system picks a free port, so test programs running side by side do not collide.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ModelStandIn() {
    // stop() makes listen_after_bind() return, which lets join() finish. Destroying a thread that
    // is still joinable would end the whole program.
    server_.stop();
    thread_.join();
  }
  // The test's own override that points Codex here.
  std::string config() const {
    return "openai_base_url=http://127.0.0.1:" + std::to_string(port_) + "/v1";
  }
  // Returns a copy, so the caller can look through it without the lock while the handler goes on
  // appending.
  std::vector<std::string> bodies() const {
    std::lock_guard lock(mu_);
    return bodies_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> bodies_;
};

// Whether a request offers the model a web tool: as a tool of the request, or inside the
// description of the code-mode tool that the current Codex sends its tools in.
bool offers_web_tool(const std::string& body) {
  // The quotes are part of the first search, so only the exact JSON string counts: "web_search"
  // matches, "web_search_mode" does not. The other two names stand inside description text and are
  // searched for without quotes.
  return body.find("\"web_search\"") != std::string::npos ||
         body.find("web__run") != std::string::npos || body.find("web.run") != std::string::npos;
}

// Gives each test its own temporary world: links to the two real tools in bin(), an empty home()
// and a work folder state. Tests get a provider(), build a line with the program's builders, start
// it through run() and judge it with expect_taken(). Nothing signed in or configured in the home
// folder of the person running the tests reaches the tools.
class RealToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test has to check for the tools
    // again.
    if (peers().empty()) GTEST_SKIP() << "MIREUDAM_PEERS names no installed tools";
    fs::create_directories(bin());
    fs::create_directories(home());
    fs::create_directories(temp_.path() / "base");
    claude_ = peers() / "node_modules/@anthropic-ai/claude-code/bin/claude.exe";
    const auto codex = glob_cli_pattern(
        peers() / "node_modules/@openai/codex-linux-*/vendor/*-unknown-linux-*/bin/codex");
    // codex.front() is used below, so an empty match has to stop here.
    ASSERT_FALSE(codex.empty()) << "no Codex binary under " << peers();
    // The file can exist without being the program: an install whose scripts did not run leaves a
    // placeholder there, as LocatorFindsNpmInstalls shows.
    ASSERT_TRUE(is_regular_elf(claude_))
        << claude_ << " is no program: did the install script run?";
    fs::create_symlink(claude_, bin() / "claude");
    fs::create_symlink(codex.front(), bin() / "codex");
    // The links in bin() come first on PATH, so they win over a claude or codex installed in
    // /usr/bin. HOME points into the temporary folder, so both tools start signed out.
    environment_ = std::make_unique<FixedEnvironment>(ChildEnv{
        {"PATH", bin().string() + ":/usr/bin:/bin"},
        {"HOME", home().string()},
        {"LANG", "C.UTF-8"},
    });
    runner_ = std::make_unique<ProcessRunner>(*environment_);
    state_ = std::make_unique<AiWorkFolderState>(
        storage::AiWorkFolderConfig{temp_.path() / "base", temp_.path() / "ai-sandbox.txt"},
        fs::path(), random_);
    // run_folder() makes its folders under state_->current(), so a work folder has to be picked
    // before any test runs.
    ASSERT_TRUE(state_->repick());
    auto manifest = builtin_providers_manifest();
    ASSERT_TRUE(manifest);
    manifest_ = *manifest;
  }

  fs::path bin() const { return temp_.path() / "bin"; }
  fs::path home() const { return temp_.path() / "home"; }

  // Dereferences the manifest entry, so `kind` must be a provider the manifest lists with a
  // command line section.
  std::unique_ptr<CliProvider> provider(ProviderId kind) {
    CliSetup setup{kind, *manifest_.providers.cli(kind), std::nullopt};
    CliServices services{*runner_, *state_, clock_, random_, *environment_};
    return std::make_unique<CliProvider>(std::move(setup), services, false);
  }
  AiRunFolder run_folder() {
    auto folder = make_ai_run_folder(state_->current(), clock_, random_);
    EXPECT_TRUE(folder);
    return *folder;
  }
  // One run of the tool with the program's child environment; a run that reaches `timeout` has
  // taken its line and was waiting.
  Result<ProcessOutput, AiError> run(const CliProvider& tool, const Args& args,
                                     std::optional<std::string> input,
                                     std::map<std::string, std::string> env = {},
                                     std::chrono::nanoseconds timeout = 30s,
                                     std::optional<AiRunFolder> folder = std::nullopt) {
    // The located program may need arguments of its own in front. They are put before `args` here,
    // so a caller whose line already starts with them must cut them off first.
    auto located = tool.locate(true);
    if (!located) return fail(located.error());
    ProcessRequest request;
    request.program = located->program;
    request.args = located->leading_args;
    request.args.insert(request.args.end(), args.begin(), args.end());
    // Without a given folder each run gets a new one. A line that names files in its run folder
    // should be run with that same folder.
    request.work_dir = (folder ? *folder : run_folder()).work;
    request.stdin_text = std::move(input);
    request.timeout = timeout;
    request.env = cli_child_env(tool.setup());
    // Applied after the program's child environment, so a value from the test replaces one of the
    // same name.
    for (auto& [name, value] : env) request.env[name] = value;
    return runner_->run(std::move(request), std::stop_token());
  }
  // The tool took every argument of the line.
  void expect_taken(const Result<ProcessOutput, AiError>& output, const Args& args,
                    std::string_view what) {
    SCOPED_TRACE(std::string(what) + ": " + joined(args));
    // A timeout is the one error that passes, since a tool that refuses its line exits at once
    // rather than waiting. A caller that needs the output must still check the result itself.
    if (!output) {
      EXPECT_EQ(output.error().code, AiErrorCode::kTimeout) << output.error().message;
      return;
    }
    EXPECT_EQ(refusal_line(*output), "") << "the tool refused an argument";
    // Exit code 2 fails as well, which catches a refusal whose wording is not in kRefusals. Other
    // codes pass, because a run can take its whole line and still fail later, for example for want
    // of a network.
    EXPECT_NE(output->exit_code, std::optional<std::int32_t>(2)) << output->stderr_text;
  }
  // Signs Codex in with a key of no account, for the runs that must reach the stand-in.
  void sign_in_codex(const CliProvider& codex) {
    // The key goes in through standard input, so it does not show up in the argument list.
    auto signed_in = run(codex, {"login", "--with-api-key"}, "sk-stand-in\n");
    ASSERT_TRUE(signed_in);
    ASSERT_EQ(signed_in->exit_code, 0) << signed_in->stderr_text;
  }
  // The run's own line with the test's stand-in override before the final "-".
  static Args pointed_at(Args args, const ModelStandIn& model) {
    // The line must not be empty and must end in "-": {"exec", "-"} becomes {"exec", "-c",
    // "openai_base_url=...", "-"}. The checks of a line are run before this call, on the line as
    // the program builds it.
    args.insert(args.end() - 1, {"-c", model.config()});
    return args;
  }

  ::mireudam::testing::TempDir temp_;
  fs::path claude_;
  // Declared before runner_, which is built from it, so it is destroyed after it. The same holds
  // for random_ and state_.
  std::unique_ptr<FixedEnvironment> environment_;
  std::unique_ptr<ProcessRunner> runner_;
  platform::SystemRandom random_;
  util::SystemClock clock_;
  std::unique_ptr<AiWorkFolderState> state_;
  ProvidersManifest manifest_;
};

// Runs each kind of Claude Code line once: one-shot, agent, web agent, usage probe, picture and
// sign-in. No model answers here, so only the taking of the arguments is judged, not the exit code
// of a finished turn.
TEST_F(RealToolsTest, ClaudeCodeTakesEveryLine) {
  auto claude = provider(ProviderId::kClaudeCli);
  auto located = claude->locate(true);
  ASSERT_TRUE(located) << located.error().message;
  const AiRunFolder folder = run_folder();
  // run() starts the tool directly, so the test writes the prompt file itself. The temporary
  // stream closes at the end of the statement, so the file is complete before the tool starts.
  std::ofstream(folder.run / "system-prompt.txt") << "지시";
  auto one_shot = build_cli_run_args(claude->setup(), *located, "haiku", "low", "지시", folder);
  ASSERT_TRUE(one_shot) << one_shot.error().message;
  // build_cli_run_args returns the whole line with the leading arguments in front. run() adds
  // those again, so they are cut off here.
  const Args own(one_shot->begin() + static_cast<std::ptrdiff_t>(located->leading_args.size()),
                 one_shot->end());
  expect_taken(run(*claude, own, "hi", {{"MAX_THINKING_TOKENS", "0"}}, 30s, folder), own,
               "one-shot");

  // Started before the configuration is written, because its address goes into that file. It stays
  // up until the end of the test, so both agent runs can connect.
  auto server = mcp::start_tool_server(nlohmann::json::parse(
      R"([{"description":"파일을 읽습니다.","inputSchema":{"type":"object"},"name":"read_file"}])"));
  ASSERT_TRUE(server);
  const AiRunFolder agent_folder = run_folder();
  std::ofstream(agent_folder.run / "mcp-config.json")
      << nlohmann::json{{"mcpServers", {{"mrd", {{"type", "http"}, {"url", server->url}}}}}}.dump();
  std::ofstream(agent_folder.run / "system-prompt.txt") << "지시";
  const Args agent = claude_agent_args("haiku", "low", agent_folder.run / "system-prompt.txt",
                                       agent_folder.run / "mcp-config.json", {"read_file"});
  ASSERT_TRUE(check_claude_user_args(agent, agent_folder.run));
  expect_taken(run(*claude, agent, "hi", {}, 30s, agent_folder), agent, "agent");
  // The web line is made from the agent line, not built anew, and has its own check, so both forms
  // pass through the program's checks and the real tool.
  const Args web = claude_agent_tool_args(agent);
  ASSERT_TRUE(check_claude_tool_args(web, agent_folder.run));
  expect_taken(run(*claude, web, "hi", {}, 30s, agent_folder), web, "web agent");

  expect_taken(run(*claude, claude_status_args(), "hi"), claude_status_args(), "usage probe");
  const Args picture = claude_picture_args("haiku", "low");
  ASSERT_TRUE(check_claude_picture_args(picture));
  std::map<std::string, std::string> quiet;
  for (const auto& [name, value] : claude_quiet_env()) quiet[name] = value;
  expect_taken(
      run(*claude, picture, claude_picture_message({"AAAA"}, "받아 적으세요") + "\n", quiet),
      picture, "picture");
  const Args login = cli_login_args(ProviderId::kClaudeCli, false);
  // Sign-in waits for a person, so this run is expected to reach its timeout; 8 seconds replace
  // the default 30 to keep the wait short.
  expect_taken(run(*claude, login, std::nullopt, {}, 8s), login, "sign-in");

  // The check can fail: a misspelt flag is refused with the tool's own words.
  Args misspelt = own;
  *std::find(misspelt.begin(), misspelt.end(), "--restricted") = "--restrictd";
  auto refused = run(*claude, misspelt, "hi");
  // A refused line has to end by itself: a timeout here would mean the misspelt flag was accepted.
  ASSERT_TRUE(refused);
  EXPECT_NE(refusal_line(*refused), "") << refused->stderr_text;
}

// Reads the status of a tool that is installed and signed out.
TEST_F(RealToolsTest, ClaudeCodeOutputsRead) {
  auto claude = provider(ProviderId::kClaudeCli);
  const ProviderStatus status = cli_provider_status(*claude, true);
  EXPECT_EQ(status.installed, true);
  // Must change together with the pinned version; LocatorFindsNpmInstalls looks for the same
  // number.
  EXPECT_EQ(status.version, "2.1.351") << "the manifest's pattern over the real --version";
  EXPECT_EQ(status.logged_in, false);
}

// Works through the Codex lines in the order they depend on each other: sign-in, then the feature
// check whose result the picture and agent lines need, then runs against the loopback model. The
// recorded requests show what the model is really offered, which the command line alone cannot
// prove.
TEST_F(RealToolsTest, CodexTakesEveryLineAndOffersNoWebTool) {
  auto codex = provider(ProviderId::kCodexCli);
  auto located = codex->locate(true);
  ASSERT_TRUE(located) << located.error().message;
  expect_taken(run(*codex, codex->setup().section.version.args, std::nullopt),
               codex->setup().section.version.args, "version");
  const Args device = cli_login_args(ProviderId::kCodexCli, true);
  expect_taken(run(*codex, device, std::nullopt, {}, 8s), device, "device sign-in");
  // The runs below need a signed-in Codex to get as far as sending a request. The sign-in lasts
  // for the whole test because it is kept under the shared home().
  sign_in_codex(*codex);

  // The feature check passes, switching off what this Codex has on beyond the program's table;
  // a listing with the final set shows none of those on.
  auto switched_off = check_codex_features(*codex, *located, "자료를 직접 읽는 방식을");
  ASSERT_TRUE(switched_off) << switched_off.error().message << " "
                            << switched_off.error().detail.value_or("");
  auto listed = run(*codex, codex_features_list_args(*switched_off), std::nullopt);
  ASSERT_TRUE(listed);
  auto parsed = parse_codex_features_list(listed->stdout_text, *switched_off);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed->tool_like.empty());

  ModelStandIn model;
  const AiRunFolder folder = run_folder();
  auto one_shot =
      build_cli_run_args(codex->setup(), *located, std::nullopt, "low", std::nullopt, folder);
  ASSERT_TRUE(one_shot) << one_shot.error().message;
  const Args line = pointed_at(*one_shot, model);
  auto answered = run(*codex, line, "hi", {}, 60s, folder);
  expect_taken(answered, line, "one-shot");
  // expect_taken() lets a timeout pass, so the result is checked again before it is dereferenced.
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->exit_code, 0) << answered->stderr_text;
  std::ifstream answer(folder.run / "answer.txt");
  // The text must be exactly what ModelStandIn sends, with nothing added around it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(answer), {}), "OK");
  // back() on an empty vector is undefined, so this has to stop the test first. The last request
  // is the one judged.
  ASSERT_FALSE(model.bodies().empty());
  EXPECT_FALSE(offers_web_tool(model.bodies().back())) << "the one-shot run offers a web tool";

  // The picture run with two pages and the features the check switched off.
  const AiRunFolder pictures = run_folder();
  std::vector<fs::path> pages;
  for (int n = 1; n <= 2; ++n) {
    // The pages, page-part-1.jpg and page-part-2.jpg, lie inside the run folder, which is handed
    // to the check below along with their paths. Both are copies of one fixture, since only their
    // passing through matters.
    pages.push_back(pictures.run / ("page-part-" + std::to_string(n) + ".jpg"));
    fs::copy_file(fs::path(MIREUDAM_FIXTURES) / "ocr/pages/header.jpg", pages.back());
  }
  auto base = build_cli_run_args(codex->setup(), *located, std::nullopt, std::nullopt, std::nullopt,
                                 pictures);
  ASSERT_TRUE(base);
  // The features are switched off first and the images added to the result, so the line checked
  // and run has both.
  const Args picture = insert_codex_image_args(with_codex_disables(*base, *switched_off), pages);
  ASSERT_TRUE(check_codex_picture_args(picture, pictures.run, pages));
  // Counts the requests so far, so that one left from an earlier run cannot pass for the picture
  // request.
  const std::size_t before = model.bodies().size();
  const Args picture_line = pointed_at(picture, model);
  auto read = run(*codex, picture_line, "받아 적으세요", {}, 60s, pictures);
  expect_taken(read, picture_line, "picture");
  ASSERT_GT(model.bodies().size(), before);
  EXPECT_NE(model.bodies().back().find("input_image"), std::string::npos);
  EXPECT_FALSE(offers_web_tool(model.bodies().back())) << "the picture run offers a web tool";

  // The agent run over the run's own tool server: its stream begins with no error.
  auto server = mcp::start_tool_server(nlohmann::json::parse(
      R"([{"description":"파일을 읽습니다.","inputSchema":{"type":"object"},"name":"read_file"}])"));
  ASSERT_TRUE(server);
  // Answers any tool call so that the agent run cannot hang on one. The thread is declared after
  // `server`, so it is stopped and joined before the server goes away; take() comes back empty on
  // a stop and ends the loop.
  std::jthread tools([&](std::stop_token stop) {
    while (auto call = server->calls.take(stop)) call->reply.send(mcp::ToolReply{"없음", false});
  });
  const AiRunFolder agent_folder = run_folder();
  const Args agent =
      with_codex_disables(codex_agent_config_args(std::nullopt, "low", agent_folder.work,
                                                  server->url, {"read_file"}, R"("교사의 지시")"),
                          *switched_off);
  // Checked without the loopback override, which belongs to the test and not to the program's
  // line.
  ASSERT_TRUE(codex_agent_args(agent, agent_folder.work));
  const Args agent_line = pointed_at(agent, model);
  auto streamed = run(*codex, agent_line, "hi", {}, 60s, agent_folder);
  expect_taken(streamed, agent_line, "agent");
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->exit_code, 0) << streamed->stderr_text;
  bool completed = false;
  std::size_t at = 0;
  const std::string& out = streamed->stdout_text;
  while (at < out.size()) {
    // find() gives npos for a last line without a newline; min() turns that into the size of the
    // text, and the next `at` is then past the end.
    const std::size_t end = std::min(out.find('\n', at), out.size());
    const std::string item = out.substr(at, end - at);
    at = end + 1;
    const auto event = parse_codex_item(item, "mrd");
    // A line may parse to no event, so both event checks test for one first. The raw line is
    // looked at too, since a deprecation notice need not come as an error.
    EXPECT_FALSE(event && std::holds_alternative<CodexError>(*event)) << item;
    EXPECT_EQ(item.find("deprecated"), std::string::npos) << item;
    completed = completed || (event && std::holds_alternative<CodexTurnCompleted>(*event));
  }
  EXPECT_TRUE(completed) << out;
  // Each feature must stand right after a "--disable" of its own; its name elsewhere in the line
  // does not count. `i + 1 < agent.size()` keeps the look-ahead inside the line.
  for (const std::string& feature : *switched_off) {
    bool disabled = false;
    for (std::size_t i = 0; i + 1 < agent.size(); ++i) {
      disabled = disabled || (agent[i] == "--disable" && agent[i + 1] == feature);
    }
    EXPECT_TRUE(disabled) << feature << " is on in the agent run";
  }

  // With web search allowed the same request offers the web tool: the reading above can fail.
  const Args live = enable_live_web_search(agent);
  ASSERT_TRUE(check_codex_web_search_arg(live, agent_folder.work));
  const std::size_t before_live = model.bodies().size();
  const Args live_line = pointed_at(live, model);
  const AiRunFolder live_folder = run_folder();
  auto searched = run(*codex, live_line, "hi", {}, 60s, live_folder);
  expect_taken(searched, live_line, "web agent");
  ASSERT_GT(model.bodies().size(), before_live);
  EXPECT_TRUE(offers_web_tool(model.bodies().back()));
  // The last run needs no tools, so the answering loop is ended here rather than at the end of the
  // scope.
  tools.request_stop();

  // The check can fail: a misspelt flag is refused with the tool's own words.
  Args misspelt = line;
  *std::find(misspelt.begin(), misspelt.end(), "--ephemeral") = "--ephemerall";
  auto refused = run(*codex, misspelt, "hi", {}, 30s);
  ASSERT_TRUE(refused);
  EXPECT_NE(refusal_line(*refused), "") << refused->stderr_text;
}

TEST_F(RealToolsTest, CodexOutputsRead) {
  auto codex = provider(ProviderId::kCodexCli);
  // Read before sign_in_codex(), since the signed-out state can be seen only until then.
  const ProviderStatus status = cli_provider_status(*codex, true);
  EXPECT_EQ(status.installed, true);
  EXPECT_EQ(status.version, "0.177.3") << "the manifest's pattern over the real --version";
  EXPECT_EQ(status.logged_in, false) << "login status signed out";

  sign_in_codex(*codex);
  codex->app_server_timeout = 30s;
  auto info = query_codex_app_server(*codex);
  ASSERT_TRUE(info) << info.error().message << " " << info.error().detail.value_or("");
  ASSERT_FALSE(info->models.empty()) << "model/list read into models";
  // One model with efforts is enough: it proves that the field is read from the real reply without
  // fixing which models the tool lists.
  EXPECT_TRUE(std::any_of(info->models.begin(), info->models.end(),
                          [](const ModelInfo& m) { return !m.efforts.empty(); }));
}

// npm installs made with the program's own npm line into private prefixes, from npm's cache.
TEST_F(RealToolsTest, LocatorFindsNpmInstalls) {
  const char* cache = std::getenv("MIREUDAM_NPM_CACHE");
  if (cache == nullptr) GTEST_SKIP() << "MIREUDAM_NPM_CACHE names no npm cache";
  // The same pins the other tests run against, so the npm cache must hold exactly these versions.
  const nlohmann::json pins = nlohmann::json::parse(std::ifstream(peers() / "package.json"));
  const FixedEnvironment npm_env(ChildEnv{{"PATH", "/usr/bin:/bin"}, {"HOME", home().string()}});
  const LocatorContext npm_context{npm_env};
  const auto node = find_node_exe(npm_context);
  ASSERT_TRUE(node);
  const auto npm_cli = find_npm_cli(npm_context, *node);
  ASSERT_TRUE(npm_cli);
  // Installs one package under `teacher_home` with the program's npm line, changed only where the
  // test needs it: a fixed version, no network, and install scripts on request.
  auto install = [&](const fs::path& teacher_home, ProviderId kind, bool scripts) {
    Args args = npm_install_args(*npm_cli, teacher_home, kind);
    std::string& package = args.back();
    package += "@" + pins["dependencies"][package].get<std::string>();
    args.insert(args.begin() + 2,
                {"--offline", std::string("--cache=") + cache, "--no-audit", "--no-fund"});
    // Without its install script the Claude Code package keeps a placeholder where its program
    // belongs, the case the last part of this test is about.
    if (!scripts) args.insert(args.begin() + 2, "--ignore-scripts");
    const FixedEnvironment env(
        ChildEnv{{"PATH", "/usr/bin:/bin"}, {"HOME", teacher_home.string()}});
    const ProcessRunner npm(env);
    ProcessRequest request{*node, args, run_folder().work, std::nullopt, 300s, {}};
    auto done = npm.run(std::move(request), std::stop_token());
    ASSERT_TRUE(done) << done.error().message;
    ASSERT_EQ(done->exit_code, 0) << joined(args) << "\n" << done->stderr_text;
  };
  // Runs the program's search as this teacher would see it. Without node, /usr/bin leaves PATH and
  // the known node locations are cleared as well, or a node installed on the machine would still
  // be found.
  auto found = [&](const fs::path& teacher_home, ProviderId kind, bool with_node) {
    const FixedEnvironment env(
        ChildEnv{{"PATH", (teacher_home / ".local/bin").string() + (with_node ? ":/usr/bin" : "")},
                 {"HOME", teacher_home.string()}});
    LocatorContext context{env};
    if (!with_node) context.node_locations.clear();
    return search_cli_candidates(context, manifest_.providers.cli(kind)->binary,
                                 cli_program_rule(kind));
  };

  const fs::path with_scripts = temp_.path() / "teacher-a";
  const fs::path without_scripts = temp_.path() / "teacher-b";
  install(with_scripts, ProviderId::kClaudeCli, true);
  install(with_scripts, ProviderId::kCodexCli, true);
  install(without_scripts, ProviderId::kClaudeCli, false);

  for (const bool with_node : {true, false}) {
    SCOPED_TRACE(with_node ? "node on PATH" : "no node at all");
    // The program found must be the ELF binary in both rounds, not a script that needs node to
    // start.
    const auto codex = found(with_scripts, ProviderId::kCodexCli, with_node);
    ASSERT_TRUE(codex);
    EXPECT_TRUE(is_regular_elf(codex->program)) << codex->program;
  }
  const auto claude = found(with_scripts, ProviderId::kClaudeCli, false);
  ASSERT_TRUE(claude);
  EXPECT_EQ(claude->program, with_scripts / ".local/bin/claude");
  const fs::path placeholder =
      without_scripts / ".local/lib/node_modules/@anthropic-ai/claude-code/bin/claude.exe";
  ASSERT_TRUE(fs::exists(placeholder));
  EXPECT_FALSE(is_regular_elf(placeholder)) << "the package's program is still its placeholder";
  const auto platform = found(without_scripts, ProviderId::kClaudeCli, false);
  ASSERT_TRUE(platform);
  // Going up twice from the program leaves out its file name and the package folder, whose name
  // this test does not fix: .../@anthropic-ai/<package>/<program> gives .../@anthropic-ai.
  EXPECT_EQ(platform->program.parent_path().parent_path(),
            without_scripts /
                ".local/lib/node_modules/@anthropic-ai/claude-code/node_modules/@anthropic-ai");
  // Running the file found proves that it is the working program and not a second placeholder.
  auto version = runner_->run(
      ProcessRequest{platform->program, {"--version"}, run_folder().work, std::nullopt, 30s, {}},
      std::stop_token());
  ASSERT_TRUE(version);
  EXPECT_NE(version->stdout_text.find("2.1.351"), std::string::npos);
}

}  // namespace
}  // namespace mireudam::ai

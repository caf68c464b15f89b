// The Claude Code road of the agent run through the real runner, the real tool server on
// loopback, the real executor and store, and the fake tool as "claude": what the child gets
// (its line, files, input and environment), what the page sees while it works, and every way
// the run ends, each leaving the port closed, no process of the child and no run folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "agent_run_fixture.h"
#include "base/log_capture.h"
#include "chat/tools/tool_catalogue.h"
#include "mcp/client_config.h"
#include "mcp/rpc.h"
#include "providers/envelope.h"
#include "providers/internal/manifest.h"
#include "storage/record_store.h"
#include "support/fake_tool/fake_mcp_client.h"
#include "support/fake_tool_calls.h"
#include "support/raw_http.h"
#include "util/base64.h"

namespace mireudam::chat::agent::test {
namespace {

using ai::AiErrorCode;
using nlohmann::json;
using storage::ProviderId;
using namespace std::chrono_literals;

// The answer speaks of the pupil by alias and still has its envelope. The run hands it back in
// this form; names return only in what the page is shown.
const std::string kAnswer = "<<<MRD:BEGIN:a1b2c3>>>\n학생A의 행동특성 칸에 썼어요.\n<<<MRD:END:a1b2c3>>>";
const std::string kConnected = R"([{"name":"mrd","status":"connected"}])";

// Gives the content of the file that the child received through a flag. The fake tool records it
// in base64 in its log, which is needed because the run folder is gone by the time a test looks.
// The result is empty if the flag had no file or the content does not decode.
std::string arg_file(const json& call, const char* flag) {
  const json& files = call.at("argFiles");
  if (!files.contains(flag)) return {};
  return util::base64_decode(files.at(flag).at("base64").get<std::string>()).value_or("");
}

// Gives the argument after the first occurrence of the flag. An absent flag and a flag in last
// place both give an empty string. The bound is written as i + 1 < size because size - 1 would
// wrap round to a huge number for an empty list.
std::string flag_value(const std::vector<std::string>& args, const std::string& flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1];
  }
  return {};
}

class AgentRunClaudeTest : public AgentRunFixture {
 protected:
  // The tool-server port of the last run, from the files its child logged early ("log").
  std::uint16_t last_port() {
    const std::vector<json> calls = runs("claude");
    // The value 0 means that no child was logged, and expect_clean_end then leaves out its port
    // check.
    if (calls.empty()) return 0;
    return config_port(arg_file(calls.back(), "--mcp-config"));
  }

  // The run's end: no run folder, the port refused, every logged process gone.
  void expect_clean_end(std::uint16_t port) {
    EXPECT_TRUE(runs_left().empty());
    if (port != 0) {
      EXPECT_TRUE(mireudam::testing::connection_refused(port));
    }
    EXPECT_TRUE(mireudam::testing::pids_end_within(runs("claude"), 10));
  }
};

TEST_F(AgentRunClaudeTest, AnswersAfterTheToolsWorkedAndShowsTheWork) {
  put_behavior_note();
  // The script plays one whole session: it reads the prompt, reports a connected server, calls two
  // tools, sends the answer in two pieces and finishes with the complete result.
  install("claude", "read-stdin\n" + claude_init("claude-sonnet-test", kConnected) +
                        "mcp-init\n"
                        "mcp-call read_file {\"file\":\"자료1\"}\n"
                        "mcp-call write_draft {\"section\":\"behavior\",\"text\":\"과학 탐구 발표에서 "
                        "실험 설계를 맡아 성실히 참여함.\"}\n" +
                        claude_delta("학생A의 행동특성 칸에 ") + claude_delta("썼어요.") +
                        claude_result(kAnswer));
  build_runtime();
  tools::ToolContext context = student_context("S1");
  const AgentRunParams request = params(ProviderId::kClaudeCli);
  auto outcome = run(request, context);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->answer, kAnswer);
  EXPECT_EQ(outcome->model, std::optional<std::string>("claude-sonnet-test"));
  EXPECT_TRUE(outcome->warnings.empty());

  // The draft went into the store through the real tool, on the turn's context.
  ASSERT_EQ(context.wrote.size(), 1u);
  // Two tools ran and both are in the tool log, but only write_draft changed the store, so the
  // list of written sections has a single entry.
  EXPECT_EQ(context.wrote[0].student_id, "S1");
  EXPECT_EQ(context.wrote[0].section_key, "behavior");
  EXPECT_EQ(context.tool_log.size(), 2u);
  const auto drafts = store_->drafts_of_section("behavior");
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0].versions.back().source, storage::DraftVersionSource::kAi);
  EXPECT_EQ(drafts[0].versions.back().mode, std::optional<std::string>("agent"));

  // The page saw the model, each tool's label before its call, the answer with the real name.
  const std::vector<std::string> texts = progress_texts();
  // Gives the position of the first match, or the size of the list if the text never appeared. A
  // position below the size therefore proves that the text was shown.
  const auto at = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) - texts.begin();
  };
  ASSERT_LT(at("model claude-sonnet-test"), texts.size());
  // This check alone would also pass if the second label never appeared, because its position
  // would then be the size of the list. The next check rules that out.
  ASSERT_LT(at("step 자료 읽는 중"), at("step 글 쓰는 중"));
  ASSERT_LT(at("step 글 쓰는 중"), texts.size());
  // The text came in two pieces with the alias 학생A. The page must have seen them joined, with the
  // pupil's real name in place of the alias.
  EXPECT_LT(at("partial 김도윤의 행동특성 칸에 썼어요."), texts.size());

  // What the child got: the run's config and system prompt files, only the app's tools, the
  // prompt on standard input alone.
  const std::vector<json> calls = runs("claude");
  ASSERT_EQ(calls.size(), 1u);
  const json& call = calls[0];
  const std::vector<std::string> args = mireudam::testing::call_args(call);
  const std::string config = arg_file(call, "--mcp-config");
  const std::uint16_t port = config_port(config);
  // The port differs from run to run, so the address is taken from the file itself and the
  // expected file is built again from it. This still pins all the other text of the configuration.
  const std::string url = json::parse(config).at("mcpServers").at("mrd").at("url");
  EXPECT_EQ(config, mcp::claude_mcp_config(url));
  const std::filesystem::path config_path = flag_value(args, "--mcp-config");
  EXPECT_EQ(config_path.filename(), "mcp-config.json");
  EXPECT_TRUE(config_path.parent_path().filename().string().starts_with("run-"));
  // The modes are octal and limit the file and its folder to the user who runs the app. The file
  // tells how to reach the tool server, so other accounts on the machine must not be able to read
  // it.
  EXPECT_EQ(call.at("argFiles").at("--mcp-config").at("mode"), 0600);
  EXPECT_EQ(call.at("argFiles").at("--mcp-config").at("folderMode"), 0700);
  // Builds the expected list from the tools that are enabled for this context: the names a and b
  // would become "mcp__mrd__a,mcp__mrd__b". A tool that is not enabled must not appear in the
  // flag.
  std::string allowed;
  for (const std::string& name : tools::enabled_tool_names(context)) {
    allowed += (allowed.empty() ? "" : ",") + std::string("mcp__mrd__") + name;
  }
  EXPECT_EQ(flag_value(args, "--allowedTools"), allowed);
  EXPECT_EQ(std::filesystem::path(flag_value(args, "--system-prompt-file")).filename(),
            "system-prompt.txt");
  EXPECT_EQ(arg_file(call, "--system-prompt-file"), *request.request.system_prompt);
  EXPECT_EQ(mireudam::testing::call_stdin(call),
            ai::append_output_rules(request.request.prompt, request.request.nonce));
  // Other processes on the machine can usually read a command line, so the prompt must not show up
  // in any argument.
  for (const std::string& arg : args) {
    EXPECT_EQ(arg.find("자료를 읽고"), std::string::npos) << arg;
  }
  EXPECT_TRUE(tools::test::agent_names_in(mireudam::testing::everything_received(call)).empty());
  expect_clean_end(port);
}

TEST_F(AgentRunClaudeTest, NoNameReachesTheChildOfARoomRun) {
  // This context serves only to learn the labels, which the script needs before the tool is
  // installed. The run gets a fresh context of its own.
  tools::ToolContext probe = room_context(tools::test::kHomeroom);
  std::string script = "read-stdin\nmcp-init\nmcp-list\n";
  for (const tools::ToolMaterial& material : probe.materials) {
    const std::string& label = material.labelled.label;
    if (label == label_of(tools::test::kOpenNotice)) continue;  // not personal: checked apart
    script += "mcp-call read_file {\"file\":\"" + label + "\"}\n";
  }
  script += "mcp-call search_files {\"query\":\"발표\"}\n" + claude_result(kAnswer);
  install("claude", script);
  build_runtime();
  tools::ToolContext context = room_context(tools::test::kHomeroom);
  AgentRunParams request = params(ProviderId::kClaudeCli);
  request.job_key = "room:H1";
  auto outcome = run(request, context);
  ASSERT_TRUE(outcome) << outcome.error().message;
  const json call = runs("claude").back();
  // A child that made no tool calls would trivially receive no names. Requiring at least as many
  // exchanges as there are materials keeps the next check meaningful.
  EXPECT_GE(call.at("mcp").size(), probe.materials.size());
  EXPECT_TRUE(tools::test::agent_names_in(mireudam::testing::everything_received(call)).empty());
}

TEST_F(AgentRunClaudeTest, TheMaterialMarkedNotPersonalGoesAsWrittenAndAlone) {
  install("claude", "read-stdin\nmcp-init\nmcp-call read_file {\"file\":\"" +
                        label_of(tools::test::kOpenNotice) + "\"}\n" + claude_result(kAnswer));
  build_runtime();
  tools::ToolContext context = room_context(tools::test::kHomeroom);
  AgentRunParams request = params(ProviderId::kClaudeCli);
  request.job_key = "room:H1";
  auto outcome = run(request, context);
  ASSERT_TRUE(outcome) << outcome.error().message;
  const json call = runs("claude").back();
  const std::string received = mireudam::testing::everything_received(call);
  // Its text reached the child unmasked, and no other name came with it: the names found are
  // exactly those of the notice.
  EXPECT_NE(received.find("김도윤 학생의 보호자께"), std::string::npos);
  // Comparing with the names found in the notice's own sentence allows exactly those names and no
  // others, so a leak from another material would fail here.
  EXPECT_EQ(tools::test::agent_names_in(received),
            tools::test::agent_names_in("가정통신문\n김도윤 학생의 보호자께: 현장체험학습 안내입니다."));
  // Without the tool exchanges, what remains of the record must hold no name at all. This shows
  // that the name came through the tool's answer and not through the arguments, the files or the
  // prompt.
  json without_mcp = call;
  without_mcp.erase("mcp");
  EXPECT_TRUE(
      tools::test::agent_names_in(mireudam::testing::everything_received(without_mcp)).empty());
}

TEST_F(AgentRunClaudeTest, TheChildReachesTheServerPastAnyProxy) {
  struct Case {
    const char* name;
    ai::ChildEnv env;
    const char* expected;
  };
  const Case cases[] = {
      {"upper case", {{"NO_PROXY", " proxy.school.example , ,localhost"}},
       "proxy.school.example,localhost,127.0.0.1"},
      {"lower case only", {{"no_proxy", "proxy.example"}}, "proxy.example,127.0.0.1,localhost"},
      {"neither", {}, "127.0.0.1,localhost"},
  };
  install("claude", "read-stdin\n" + claude_result(kAnswer));
  // The two additions are the program's own: never taken for a variable providers.json set.
  log::ScopedCapture log;
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The environment is handed over when the runtime is built, so each case needs a runtime of
    // its own.
    build_runtime(std::nullopt, c.env);
    tools::ToolContext context = student_context("S1");
    ASSERT_TRUE(run(params(ProviderId::kClaudeCli), context));
    const std::vector<json> calls = runs("claude");
    // The log of calls grows over the cases. Counting along makes sure that the last entry belongs
    // to this case and not to the one before.
    ASSERT_EQ(calls.size(), ++seen);
    // Programs differ in which spelling they read, so both variables must be present with the same
    // value.
    EXPECT_EQ(mireudam::testing::call_env(calls.back(), "NO_PROXY"), c.expected);
    EXPECT_EQ(mireudam::testing::call_env(calls.back(), "no_proxy"), c.expected);
  }
  EXPECT_FALSE(log.contains("providers.json env의 허용되지 않은 변수를 무시함"));
}

TEST_F(AgentRunClaudeTest, OwnServerStatusAndFailedAnswers) {
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> warning;  // none: no warning
    std::optional<std::string> error;    // the run fails with this message
  };
  // The warning depends on the status of the app's own server, mrd. Another server that failed
  // gives none, and neither does a run that reported no servers. A warning does not spoil the
  // answer, whereas a bad exit without a result and a result marked as an error both fail the run.
  const Case cases[] = {
      {"mrd failed", claude_init("m", R"([{"name":"mrd","status":"failed"}])") + claude_result(kAnswer),
       "Claude Code가 앱의 도구에 연결하지 못했습니다(상태: failed). 자료 찾기·기록·칸 쓰기 없이 답했을 "
       "수 있습니다.",
       std::nullopt},
      {"other servers only", claude_init("m", R"([{"name":"other","status":"failed"}])") +
                                 claude_result(kAnswer),
       std::nullopt, std::nullopt},
      {"no init", claude_result(kAnswer), std::nullopt, std::nullopt},
      {"exit 1 and no result", "not json at all\nerr boom\nexit 1\n", std::nullopt,
       "Claude Code (본인 구독 로그인) 실행이 실패했습니다(종료 코드 1)."},
      // The result's own text reaches the failure report.
      {"error result", claude_result("There's an issue with the selected model", true),
       std::nullopt, "이 계정에서는 이 모델을 쓸 수 없어요."},
  };
  build_runtime();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The runtime is built once before the loop; only the fake tool is exchanged, so each run has
    // to pick up the script installed last.
    install("claude", "read-stdin\n" + c.script);
    tools::ToolContext context = student_context("S1");
    auto outcome = run(params(ProviderId::kClaudeCli), context);
    if (c.error) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().message, *c.error);
      EXPECT_TRUE(context.tool_log.empty());
      continue;
    }
    ASSERT_TRUE(outcome) << outcome.error().message;
    if (c.warning) {
      // Exactly one warning is expected, with the reported status quoted in its text so that the
      // teacher learns why the tools were not used.
      ASSERT_EQ(outcome->warnings.size(), 1u);
      EXPECT_EQ(outcome->warnings[0].code, deid::AiWarningCode::kOther);
      EXPECT_EQ(outcome->warnings[0].message, *c.warning);
    } else {
      EXPECT_TRUE(outcome->warnings.empty());
    }
  }
  EXPECT_TRUE(runs_left().empty());
}

TEST_F(AgentRunClaudeTest, AFatalToolResultEndsTheRunWithItsError) {
  const std::filesystem::path pids = root_.path() / "pids";
  // The log command has to come before the tool calls: the child is killed during them and could
  // not record its arguments and files later, and last_port depends on that record. The second
  // call and the late output stand for work that arrives after the fatal result.
  install("claude", "pidfile " + pids.string() + "\ngrandchild group 30000\nread-stdin\nmcp-init\nlog\n"
                    "mcp-call read_file {\"file\":\"자료1\"}\n"
                    "mcp-call read_file {\"file\":\"자료2\"}\n"
                    "out late line\nsleep 30000\n" + claude_result(kAnswer));
  build_runtime();
  tools::ToolContext context = student_context("S1");
  // This masking refuses its work, so the first tool call cannot give an answer fit to leave the
  // app, and the whole run has to stop.
  context.masking = std::make_unique<RefusingMasking>();
  const auto started = std::chrono::steady_clock::now();
  auto outcome = run(params(ProviderId::kClaudeCli), context);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, AiErrorCode::kDeidFailed);
  // The child and its grandchild both sleep for 30 seconds. An end within 20 seconds is possible
  // only if the run did not wait for them.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  // The refused call does not count as a tool that was used, so nothing is logged for it.
  EXPECT_TRUE(context.tool_log.empty());
  for (const std::string& text : progress_texts()) EXPECT_NE(text, "partial late line");
  expect_clean_end(last_port());
  // The child was killed: the grandchild's 30 s hold on its output did not keep the run, and
  // the child's pid is gone.
  std::ifstream in(pids);
  pid_t pid = 0;
  // The test must stop if no pid can be read, because kill with pid 0 would ask about the test's
  // own process group and the loop below would wait in vain.
  ASSERT_TRUE(in >> pid);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Signal 0 is not delivered; it only asks whether the process exists. The loop allows a little
  // time because an ended process keeps its id until it has been reaped.
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(AgentRunClaudeTest, TheFatalCallsClientIsToldTheWorkHasEnded) {
  install("claude", "read-stdin\nmcp-init\nlog\nsleep 30000\n" + claude_result(kAnswer));
  build_runtime();
  tools::ToolContext context = student_context("S1");
  context.masking = std::make_unique<RefusingMasking>();
  // A client of its own makes the call, so its answer is seen whatever becomes of the child.
  auto client = std::async(std::launch::async, [this] {
    // The client cannot know the port before the child has logged its arguments, so it polls for
    // that entry. The deadline turns a child that never starts into a failed check instead of an
    // endless wait.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (runs("claude").empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    const std::vector<json> calls = runs("claude");
    // An exchange without an answer is returned here, and the check of answered after the run
    // reports it.
    if (calls.empty()) return fake_tool::McpExchange{};
    // The client takes its connection from the child's own arguments and so reaches the same
    // server. MCP expects the handshake first, hence initialize before the tool call.
    fake_tool::FakeMcpClient mcp(mireudam::testing::call_args(calls.back()));
    mcp.initialize();
    return mcp.post(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":)"
                    R"({"name":"read_file","arguments":{"file":"자료1"}}})");
  });
  auto outcome = run(params(ProviderId::kClaudeCli), context);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, AiErrorCode::kDeidFailed);
  // Waits for the client's thread, which may still be reading its answer when the run has already
  // returned.
  const fake_tool::McpExchange answer = client.get();
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, 200);
  const json body = json::parse(answer.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << answer.body;
  EXPECT_EQ(body.at("id"), 7);
  // The failure is reported inside a normal JSON-RPC result through isError, with HTTP status 200
  // and the id of the request. The client gets a proper reply to its call and not a broken
  // connection, and the text tells it nothing about the cause.
  EXPECT_EQ(body.at("result").at("isError"), true);
  EXPECT_EQ(body.at("result").at("content").at(0).at("text"), mcp::kWorkEnded);
  expect_clean_end(last_port());
}

TEST_F(AgentRunClaudeTest, TwoFatalResultsFailWithTheFirst) {
  // Both calls are sent at the same time, so the second is on its way or waiting when the first
  // one fails.
  install("claude", "read-stdin\nmcp-init\nmcp-parallel 2 read_file {\"file\":\"자료1\"}\nsleep 30000\n");
  build_runtime();
  tools::ToolContext context = student_context("S1");
  int calls = 0;
  replace_body("read_file", [&calls](tools::ToolContext&, const json&) {
    ++calls;
    return tools::ToolAnswer::plain("읽음 " + std::to_string(calls));
  });
  context.masking = std::make_unique<RefusingMasking>();
  auto outcome = run(params(ProviderId::kClaudeCli), context);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, AiErrorCode::kDeidFailed);
  // After a fatal result no further body may run. The check also accepts zero, so it does not
  // depend on whether the refusal comes before or after the body.
  EXPECT_LE(calls, 1);
}

TEST_F(AgentRunClaudeTest, CallsRunOneAtATimeOnTheRunsThreadInQueueOrder) {
  install("claude", "read-stdin\nmcp-init\nmcp-parallel 3 save_fact {\"fact\":\"x\"}\n" +
                        claude_result(kAnswer));
  build_runtime();
  tools::ToolContext context = student_context("S1");
  std::vector<std::string> events;
  // Counts the bodies that are running now. fetch_add returns the count from before, so any value
  // other than 0 means that another body had not finished yet.
  std::atomic<int> inside{0};
  bool overlapped = false;
  std::vector<std::thread::id> threads;
  replace_body("save_fact", [&](tools::ToolContext&, const json&) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    threads.push_back(std::this_thread::get_id());
    events.push_back("enter");
    // The pause makes each body last long enough for a second one to overlap with it if calls were
    // run in parallel.
    std::this_thread::sleep_for(100ms);
    events.push_back("exit");
    inside.fetch_sub(1);
    return tools::ToolAnswer::plain("기록함");
  });
  auto outcome = run(params(ProviderId::kClaudeCli), context);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "exit", "enter", "exit", "enter", "exit"}));
  ASSERT_EQ(threads.size(), 3u);
  // The bodies run on the thread that called run, which here is the test's own. Other tests in
  // this file rely on this when their replaced bodies change plain local variables without a lock.
  for (const std::thread::id id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(AgentRunClaudeTest, QueuedCallsRunInTheOrderTheyCame) {
  // The second and third call wait in the queue while the first body runs.
  std::string script = "read-stdin\nmcp-init\n";
  for (const char* fact : {"첫째", "둘째", "셋째"}) {
    // The nowait form sends a call without waiting for its answer, so the second and third are
    // sent while the first is still being worked on.
    script += "mcp-call-nowait save_fact {\"section\":\"behavior\",\"detail\":\"" +
              std::string(fact) + "\"}\n";
  }
  // The child stays alive for 1500 ms because calls still queued at its end are dropped. The first
  // body takes 700 ms of that, which leaves about 800 ms for the two others.
  install("claude", script + "sleep 1500\n" + claude_result(kAnswer));
  build_runtime();
  tools::ToolContext context = student_context("S1");
  std::vector<std::string> facts;
  replace_body("save_fact", [&facts](tools::ToolContext&, const json& arguments) {
    facts.push_back(arguments.value("detail", ""));
    if (facts.size() == 1) std::this_thread::sleep_for(700ms);
    return tools::ToolAnswer::plain("기록함");
  });
  auto outcome = run(params(ProviderId::kClaudeCli), context);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(facts, (std::vector<std::string>{"첫째", "둘째", "셋째"}));
}

TEST_F(AgentRunClaudeTest, TheStopLetsTheBodyFinishAndRunsNoLaterCall) {
  // The second call is sent only after the first has been answered. It must not run, because the
  // stop arrives while the first body is still at work.
  install("claude", "read-stdin\nmcp-init\nlog\nmcp-call save_fact {\"fact\":\"first\"}\n"
                    "mcp-call save_fact {\"fact\":\"second\"}\nsleep 30000\n");
  build_runtime();
  tools::ToolContext context = student_context("S1");
  // One promise tells the test that the body has begun, and the other holds the body until the
  // test lets it go. This fixes the order of events without guessing at times.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  int bodies = 0;
  bool finished = false;
  replace_body("save_fact", [&](tools::ToolContext&, const json&) {
    // Only the first body touches the promise; setting it a second time would throw.
    if (++bodies == 1) {
      entered.set_value();
      released.wait();
      finished = true;
    }
    return tools::ToolAnswer::plain("기록함");
  });
  std::stop_source job;
  AgentRunParams request = params(ProviderId::kClaudeCli);
  request.stop = job.get_token();
  // The run needs a thread of its own, because this thread has to ask for the stop while the body
  // is blocked.
  auto running = std::async(std::launch::async, [&] { return run(request, context); });
  entered.get_future().wait();
  job.request_stop();
  // Gives the run time to act on the stop while the body is still held. A run that abandoned the
  // body would show it here, before the release.
  std::this_thread::sleep_for(200ms);
  release.set_value();
  auto outcome = running.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, AiErrorCode::kCancelled);
  // Reading these plain variables is sound only after running.get(), which waits for the run's
  // thread to finish with them.
  EXPECT_TRUE(finished);
  EXPECT_EQ(bodies, 1);
  expect_clean_end(last_port());
}

TEST_F(AgentRunClaudeTest, TheTimeLimitEndsTheChildAndQueuedCallsNeverRun) {
  install("claude", "read-stdin\nmcp-init\nlog\nmcp-parallel 4 save_fact {\"fact\":\"x\"}\nsleep 30000\n");
  build_runtime();
  tools::ToolContext context = student_context("S1");
  int bodies = 0;
  replace_body("save_fact", [&](tools::ToolContext&, const json&) {
    // The first call outlasts the limit.
    if (++bodies == 1) std::this_thread::sleep_for(3s);
    return tools::ToolAnswer::plain("기록함");
  });
  AgentRunParams request = params(ProviderId::kClaudeCli);
  // The limit of 2 seconds is shorter than the 3 seconds of the first body, so time runs out in
  // the middle of a call while the three others wait behind it.
  request.time_limit = 2s;
  auto outcome = run(request, context);
  ASSERT_FALSE(outcome);
  // The message names the limit that was set for this run. The count that follows shows that the
  // first body was the only one started.
  EXPECT_EQ(outcome.error().message, "2초 안에 답이 오지 않아 중단했습니다.");
  EXPECT_EQ(bodies, 1);
  expect_clean_end(last_port());
}

TEST_F(AgentRunClaudeTest, ACallStillQueuedAtTheChildsEndIsNotRun) {
  install("claude", "read-stdin\nmcp-init\nmcp-call-nowait save_fact {\"fact\":\"first\"}\n"
                    "mcp-call-nowait save_fact {\"fact\":\"second\"}\n" + claude_result(kAnswer));
  build_runtime();
  tools::ToolContext context = student_context("S1");
  std::promise<void> ended;
  std::shared_future<void> child_ended = ended.get_future().share();
  std::vector<std::string> facts;
  replace_body("save_fact", [&](tools::ToolContext&, const json& arguments) {
    facts.push_back(arguments.value("fact", ""));
    // Holds the first body until the child's end has been noticed, so the second call is certainly
    // still in the queue then. Since bodies run on the run's own thread, the end of the child has
    // to be reported from another thread, or this wait would never finish.
    child_ended.wait();
    return tools::ToolAnswer::plain("기록함");
  });
  AgentRunParams request = params(ProviderId::kClaudeCli);
  // Both calls were queued before the child's end was seen: the second was dropped, not lost
  // on its way.
  std::atomic<int> queued{0};
  int queued_at_end = -1;
  // The counter is atomic because calls can be queued while the run's thread is busy inside a
  // body.
  request.hooks.on_call_queued = [&queued] { ++queued; };
  request.hooks.on_child_end = [&] {
    // The count is taken before the body is released, so it shows what was queued at that moment
    // and not what came later.
    queued_at_end = queued.load();
    ended.set_value();
  };
  auto outcome = run(request, context);
  // A dropped call does not make the run fail: the child had already given its answer.
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(facts, std::vector<std::string>{"first"});
  EXPECT_EQ(queued_at_end, 2);
}

TEST_F(AgentRunClaudeTest, RefusalsBeforeAnyChildStarts) {
  // A manifest that forbids one of the app's own flags.
  json manifest = json::parse(*ai::embedded_providers_json());
  // The rest of the embedded manifest stays as it is, so the refusal can come only from this flag,
  // which the app itself puts on the line.
  manifest.at("providers").at("claude-cli")["forbiddenArgs"] = {"--strict-mcp-config"};
  install("claude", "read-stdin\n" + claude_result(kAnswer));
  build_runtime(manifest);
  tools::ToolContext context = student_context("S1");
  auto refused = run(params(ProviderId::kClaudeCli), context);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("'--strict-mcp-config'은(는) 쓸 수 없습니다"),
            std::string::npos)
      << refused.error().message;
  // The message also names the file that holds the setting, so the teacher can see where the
  // refusal comes from.
  EXPECT_NE(refused.error().message.find("providers.json"), std::string::npos);
  // The line is checked before anything is started, so there must be neither a logged child nor a
  // leftover run folder.
  EXPECT_TRUE(runs("claude").empty());
  EXPECT_TRUE(runs_left().empty());
}

TEST_F(AgentRunClaudeTest, ARunFileThatCannotBeWrittenStartsNoChild) {
  install("claude", "read-stdin\n" + claude_result(kAnswer));
  build_runtime();
  tools::ToolContext context = student_context("S1");
  AgentRunParams request = params(ProviderId::kClaudeCli);
  // The hook takes the place of writing a run file and fails as a full disk would. Its error has
  // to reach the caller unchanged, and the run folder must still be removed.
  request.hooks.write_file = [](const std::filesystem::path&, std::string_view) -> Result<void, ai::AiError> {
    return fail(ai::AiError{AiErrorCode::kProcessFailed, "AI 작업 폴더에 실행 파일을 쓰지 못했습니다.",
                            "디스크가 가득 참", true, std::nullopt});
  };
  auto outcome = run(request, context);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "AI 작업 폴더에 실행 파일을 쓰지 못했습니다.");
  EXPECT_TRUE(runs("claude").empty());
  EXPECT_TRUE(runs_left().empty());
}

TEST_F(AgentRunClaudeTest, AMissingToolFailsAtLocate) {
  // No fake tool is installed in this test, so the search for the program fails and the run ends
  // before it starts anything.
  build_runtime();
  tools::ToolContext context = student_context("S1");
  auto outcome = run(params(ProviderId::kClaudeCli), context);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, AiErrorCode::kNotInstalled);
  EXPECT_TRUE(runs_left().empty());
}

TEST_F(AgentRunClaudeTest, TheLineFollowsTheRequest) {
  install("claude", "read-stdin\n" + claude_result(kAnswer));
  build_runtime();
  {
    SCOPED_TRACE("no system prompt");
    tools::ToolContext context = student_context("S1");
    AgentRunParams request = params(ProviderId::kClaudeCli);
    // A system prompt made of white space counts as none: the child gets neither the flag nor the
    // file.
    request.request.system_prompt = "  \n";
    ASSERT_TRUE(run(request, context));
    const json call = runs("claude").back();
    // An empty string from flag_value means that the flag is absent. The check after it makes sure
    // that no unused prompt file was put into the run folder either.
    EXPECT_EQ(flag_value(mireudam::testing::call_args(call), "--system-prompt-file"), "");
    EXPECT_FALSE(call.at("parentFiles").contains("system-prompt.txt"));
  }
  {
    SCOPED_TRACE("web on");
    tools::ToolContext context = general_context(true, true);
    AgentRunParams request = params(ProviderId::kClaudeCli);
    request.web = true;
    ASSERT_TRUE(run(request, context));
    const std::vector<std::string> args = mireudam::testing::call_args(runs("claude").back());
    // With the web switched on, questions about permission go to a tool of the app's own server.
    // That tool must be in the allowed list too, which the next check confirms.
    EXPECT_EQ(flag_value(args, "--permission-prompt-tool"), "mcp__mrd__permit");
    EXPECT_NE(flag_value(args, "--allowedTools").find("mcp__mrd__permit"), std::string::npos);
  }
}

TEST_F(AgentRunClaudeTest, TheClipboardHasNoAgent) {
  build_runtime();
  tools::ToolContext context = student_context("S1");
  auto outcome = run(params(ProviderId::kClipboard), context);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, AiErrorCode::kUnknown);
  // Trying again could not help, because this provider has no way to run tools. The message
  // therefore points to the kinds of AI that can.
  EXPECT_FALSE(outcome.error().retryable);
  EXPECT_EQ(outcome.error().message,
            "이 AI로는 자료를 직접 읽는 방식을 쓸 수 없어요. 이 방식(AI가 반 자료를 찾아 읽고 기록하고 "
            "칸에 써 넣기)은 Claude·ChatGPT 구독이나 도구를 쓰는 무료 키 모델에서 됩니다.");
}

}  // namespace
}  // namespace mireudam::chat::agent::test

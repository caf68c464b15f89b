/*
 * Opens a terminal window for a tool's install or login command and tracks it until it ends. A
 * request becomes a plan; a guide page is simply opened, while a command goes through start_window
 * and open_login_console to the launcher. The terminal runs the configured executable with
 * kConsoleRunFlag, so run_console_wrapper starts the real program there and its result comes back
 * through a status file. A detached thread waits for that result, frees the provider and action
 * pair and, for reported windows, sends ai:connect-done. The set of open pairs is the shared
 * state, guarded by mu_.
 */
#include "aisetup/login_console.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "dispatch/event_sink.h"
#include "json/json_scalar_read.h"
#include "json/json_write.h"
#include "platform/console_window.h"

namespace mireudam::ai {

namespace {

constexpr std::string_view kTarget = "mireudam::aisetup::console";

// Every provider other than kCodexCli reads as "Claude Code".
std::string_view tool_name(storage::ProviderId provider) {
  return provider == storage::ProviderId::kCodexCli ? "Codex" : "Claude Code";
}

std::string_view action_name(SetupAction action) {
  return action == SetupAction::kInstall ? "install" : "login";
}

std::string provider_name(storage::ProviderId provider) {
  return std::string(json::enum_name(provider));
}

// Only absolute paths count. The error_code overload keeps an unreadable path from throwing; it
// simply answers false.
bool is_folder(const std::string& path) {
  std::error_code ignored;
  return !path.empty() && path.front() == '/' && std::filesystem::is_directory(path, ignored);
}

AiError start_failed(std::string detail) {
  return AiError{AiErrorCode::kProcessFailed, "창을 열지 못했어요.", std::move(detail), true,
                 AiAction::kRetry};
}

}  // namespace

// `arguments` starts at the flag, without the executable's own name. For {flag, file, "--",
// "/usr/bin/codex", "login"} the program is element 3 and its args are {"login"}. A malformed
// list, a refused program and a failed start all return 1; otherwise the program's own code is
// passed on.
int run_console_wrapper(const std::vector<std::string>& arguments) {
  // arguments: --console-run <status file> -- <program> <args…>
  if (arguments.size() < 4 || arguments[0] != kConsoleRunFlag || arguments[2] != "--") return 1;
  const std::filesystem::path program = arguments[3];
  if (!allowed_console_program(program)) {
    std::fputs(fmt::format("이 프로그램은 실행하지 않습니다: {}\n", arguments[3]).c_str(), stderr);
    return 1;
  }
  // With exactly four arguments this range is empty; the size check above keeps begin() + 4 within
  // bounds.
  const std::vector<std::string> args(arguments.begin() + 4, arguments.end());
  auto code = platform::run_console_program(arguments[1], program, args);
  if (!code) {
    std::fputs(fmt::format("프로그램을 실행하지 못했습니다: {}\n", code.error().describe()).c_str(),
               stderr);
    return 1;
  }
  return *code;
}

Result<platform::Child, std::string> start_system_terminal(const TerminalRequest& request) {
  std::string path_env;
  // The terminal is looked up on the PATH the child will get, not on this process's own; without a
  // PATH entry the text stays empty.
  for (const auto& [name, value] : request.env) {
    if (name == "PATH") path_env = value;
  }
  auto terminal = platform::choose_terminal(path_env, request.title, request.argv);
  if (!terminal) return fail(std::string("터미널 프로그램을 찾지 못했습니다."));
  platform::ChildLaunch launch;
  launch.program = terminal->program;
  launch.args = terminal->args;
  launch.work_dir = request.work_dir;
  launch.env = request.env;
  launch.output_pipes = false;
  launch.kind = platform::ChildKind::kPlain;
  auto child = platform::start_child(std::move(launch));
  if (!child) return fail(child.error().os.describe());
  return std::move(*child);
}

Result<OpenedConsole, std::string> ConsoleHub::open_login_console(const std::string& title,
                                                                  const ConsoleCommand& command) {
  if (!allowed_console_program(command.program)) {
    return fail(fmt::format("이 프로그램은 실행하지 않습니다: {}", command.program.string()));
  }
  // Shared by all hubs of the process, so two windows opened in the same clock tick still get
  // different file names.
  static std::atomic<std::uint64_t> counter{0};
  std::filesystem::path status_file;
  for (int attempt = 0;; ++attempt) {
    status_file = services_.status_folder /
                  fmt::format("console-{}-{}.status",
                              std::chrono::steady_clock::now().time_since_epoch().count(),
                              counter.fetch_add(1));
    auto created = platform::create_console_status_file(status_file);
    if (created) break;
    // Attempts run from 0 to 3, so the fourth failure is the one returned; each retry uses a fresh
    // name.
    if (attempt == 3) return fail(created.error().describe());
  }
  TerminalRequest request;
  request.title = title;
  // This order is what run_console_wrapper checks by position: flag, status file, "--", program,
  // then the arguments. Change both together.
  request.argv = {services_.executable.string(), std::string(kConsoleRunFlag),
                  status_file.string(), "--", command.program.string()};
  request.argv.insert(request.argv.end(), command.args.begin(), command.args.end());
  const EnvironmentSource& source =
      services_.environment != nullptr ? *services_.environment : process_environment();
  const std::string home = source.get("HOME").value_or("");
  request.work_dir = is_folder(home) ? std::filesystem::path(home) : services_.fallback_work_dir;
  request.env = console_env(source);
  auto terminal = services_.launcher(request);
  if (!terminal) {
    // No window will use the status file now, so it goes here; after a success the caller has to
    // remove it. A removal error is dropped so that the launcher's error is the one reported.
    std::error_code ignored;
    std::filesystem::remove(status_file, ignored);
    return fail(std::move(terminal.error()));
  }
  return OpenedConsole{std::move(*terminal), std::move(status_file)};
}

// Testing and marking happen under one lock, so of two simultaneous callers for the same pair only
// one gets true. Each true needs a later release().
bool ConsoleHub::try_occupy(Pair pair) {
  const std::lock_guard lock(mu_);
  return open_.insert(pair).second;
}

void ConsoleHub::release(Pair pair) {
  const std::lock_guard lock(mu_);
  open_.erase(pair);
}

bool ConsoleHub::is_open(storage::ProviderId provider, SetupAction action) const {
  const std::lock_guard lock(mu_);
  return open_.contains({provider, action});
}

// Claims the pair first and gives it back on a failed open, or in the waiting thread once the
// window has ended. `report` false leaves out the info logs, the forget_status call and the event.
Result<void, AiError> ConsoleHub::start_window(Pair pair, const std::string& title,
                                               const ConsoleCommand& command, bool report) {
  if (!try_occupy(pair)) {
    return fail(AiError{AiErrorCode::kProcessFailed,
                        "이미 열린 창이 있어요. 그 창에서 마저 진행해 주세요.", std::nullopt, false,
                        std::nullopt});
  }
  if (report) {
    log::info(kTarget, "AI 연결 창을 엶",
              {{"provider", provider_name(pair.first)}, {"action", action_name(pair.second)}});
  }
  auto opened = open_login_console(title, command);
  if (!opened) {
    log::warn(kTarget, fmt::format("연결 창을 열지 못했습니다: {}", opened.error()),
              {{"program", command.program}});
    release(pair);
    return fail(start_failed(opened.error()));
  }
  // The captured shared pointer keeps the hub alive until the thread ends, so the hub must itself
  // be owned by a shared_ptr.
  std::thread([self = shared_from_this(), pair, report,
               console = std::move(*opened)]() mutable {
    // The terminal's own exit result is discarded; success is judged by the code from the status
    // file.
    platform::OsError ignored;
    (void)console.terminal.wait(std::nullopt, -1, &ignored);
    const int code =
        platform::wait_console_status(console.status_file, self->services_.wrapper_start_grace);
    std::error_code removed;
    std::filesystem::remove(console.status_file, removed);
    // Released before the event goes out, so a listener that reopens the same window at once is
    // not turned away as a duplicate.
    self->release(pair);
    if (!report) return;
    const bool ok = code == 0;
    const std::string provider = provider_name(pair.first);
    log::info(kTarget, "AI 연결 창이 끝남",
              {{"provider", provider}, {"action", action_name(pair.second)}, {"ok", ok}});
    // Runs before the event is sent, so whoever reacts to ai:connect-done does so after this call.
    if (self->services_.forget_status) self->services_.forget_status(pair.first);
    if (self->services_.events == nullptr) return;
    nlohmann::ordered_json payload = {
        {"provider", provider}, {"action", action_name(pair.second)}, {"ok", ok}};
    auto sent = self->services_.events->send(std::nullopt, "ai:connect-done", json::to_compact_text(payload));
    if (!sent) {
      log::warn(kTarget, fmt::format("ai:connect-done 이벤트를 보내지 못했습니다: {}",
                                     sent.error()));
    }
  }).detach();
  return {};
}

Result<nlohmann::ordered_json, AiError> ConsoleHub::plan_view(storage::ProviderId provider,
                                                              SetupAction action) const {
  // An unset snapshot source counts as an empty ToolsSnapshot. connect() takes a new snapshot, so
  // its plan can differ from one viewed earlier.
  const ToolsSnapshot snapshot = services_.snapshot ? services_.snapshot() : ToolsSnapshot{};
  auto plan = build_connect_plan(provider, action, snapshot);
  if (!plan) return fail(std::move(plan.error()));
  return connect_plan_view(*plan, provider, action);
}

Result<nlohmann::ordered_json, AiError> ConsoleHub::connect(storage::ProviderId provider,
                                                            SetupAction action) {
  const ToolsSnapshot snapshot = services_.snapshot ? services_.snapshot() : ToolsSnapshot{};
  auto plan = build_connect_plan(provider, action, snapshot);
  if (!plan) return fail(std::move(plan.error()));
  nlohmann::ordered_json view = connect_plan_view(*plan, provider, action);
  // A guide page claims no pair and leads to no ai:connect-done; a missing open_page handler is
  // reported as a failure to open.
  if (const auto* page = std::get_if<GuidePage>(&*plan)) {
    auto opened = services_.open_page ? services_.open_page(page->url)
                                      : Result<void, std::string>(fail(std::string("열 수 없음")));
    if (!opened) {
      return fail(plain_ai_error(AiErrorCode::kUnknown,
                                 fmt::format("안내 페이지를 열지 못했어요: {}", opened.error())));
    }
    return view;
  }
  const auto& command = std::get<ConsoleCommand>(*plan);
  const std::string title = fmt::format("미르담 · {} {}", tool_name(provider),
                                        action == SetupAction::kInstall ? "설치" : "로그인");
  // Success means only that the window was opened; how the command ended is reported later by the
  // event.
  auto started = start_window({provider, action}, title, command, true);
  if (!started) return fail(std::move(started.error()));
  return view;
}

Result<void, AiError> ConsoleHub::open_setup_console(storage::ProviderId provider,
                                                     const ConsoleCommand& command) {
  // Uses the same kLogin pair as connect(), so the two kinds of login window for one provider
  // exclude each other.
  return start_window({provider, SetupAction::kLogin}, "미르담 · 로그인", command, false);
}

}  // namespace mireudam::ai

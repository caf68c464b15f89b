// The terminal windows of the connect buttons: a tool's install or login runs in a window of its
// own, through our executable in its wrapper mode, and a waiting thread reports the end with
// "ai:connect-done". At most one window per (provider, action); install and login of one provider
// may be open together, and the in-app setup's sign-in window occupies (provider, login).
// Signed-in state is never read from a window's exit code: the end only forgets the provider's
// status so that the next status read asks the tool.
// Thread rule: ConsoleHub is thread-safe; its waiting threads hold it through a shared_ptr.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "aisetup/internal/connect_plan.h"
#include "platform/child_process.h"
#include "providers/ai_error.h"
#include "providers/launch_policy.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::dispatch {
class EventSink;
}

namespace mireudam::ai {

inline constexpr std::string_view kConsoleRunFlag = "--console-run";

// Our executable's wrapper mode: `--console-run <status file> -- <program> <args…>`. Checks the
// program with allowed_console_program, runs it without a shell and answers its exit code; a
// refused program or a malformed line answers 1 and runs nothing.
int run_console_wrapper(const std::vector<std::string>& arguments);

struct TerminalRequest {
  std::string title;
  std::vector<std::string> argv;  // the wrapper line, our executable first
  std::filesystem::path work_dir;
  ChildEnv env;
};
// Starts the window; the Child is the terminal's own process. Fails with a description.
using TerminalLauncher = std::function<Result<platform::Child, std::string>(const TerminalRequest&)>;

// The system's terminal (platform::choose_terminal over the request's PATH) as a plain child.
Result<platform::Child, std::string> start_system_terminal(const TerminalRequest& request);

struct ConsoleServices {
  std::filesystem::path executable;     // our own, for the wrapper mode
  std::filesystem::path status_folder;  // private: the wrappers' status files
  std::filesystem::path fallback_work_dir;  // when HOME names no folder
  const EnvironmentSource* environment = nullptr;
  TerminalLauncher launcher = start_system_terminal;
  std::chrono::milliseconds wrapper_start_grace{10'000};
  // The connect body's own seams.
  std::function<ToolsSnapshot()> snapshot;
  std::function<Result<void, std::string>(const std::string& url)> open_page;
  std::function<void(storage::ProviderId)> forget_status;
  dispatch::EventSink* events = nullptr;
};

// A started window: the terminal process and the wrapper's status file.
struct OpenedConsole {
  platform::Child terminal;
  std::filesystem::path status_file;
};

class ConsoleHub : public std::enable_shared_from_this<ConsoleHub> {
 public:
  explicit ConsoleHub(ConsoleServices services) : services_(std::move(services)) {}

  // Refuses a program allowed_console_program does not accept ("이 프로그램은 실행하지
  // 않습니다: {path}") and starts nothing; else starts the window with the wrapper line.
  Result<OpenedConsole, std::string> open_login_console(const std::string& title,
                                                        const ConsoleCommand& command);

  // What the connect button would do, as the plan's view, from a fresh snapshot of the tools.
  Result<nlohmann::ordered_json, AiError> plan_view(storage::ProviderId provider,
                                                    SetupAction action) const;

  // The connect button: the plan's view at once; a guide page is opened, a window is started and
  // followed by a waiting thread that ends with "ai:connect-done".
  Result<nlohmann::ordered_json, AiError> connect(storage::ProviderId provider,
                                                  SetupAction action);

  // The in-app setup's sign-in window ("미르담 · 로그인"): occupies (provider, login) until it
  // ends; no event, no status change.
  Result<void, AiError> open_setup_console(storage::ProviderId provider,
                                           const ConsoleCommand& command);

  bool is_open(storage::ProviderId provider, SetupAction action) const;

 private:
  using Pair = std::pair<storage::ProviderId, SetupAction>;
  bool try_occupy(Pair pair);
  void release(Pair pair);
  Result<void, AiError> start_window(Pair pair, const std::string& title,
                                     const ConsoleCommand& command, bool report);

  ConsoleServices services_;
  mutable std::mutex mu_;
  std::set<Pair> open_;  // guarded by mu_
};

}  // namespace mireudam::ai

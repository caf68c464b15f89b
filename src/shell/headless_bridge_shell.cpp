/*
 * Joins the headless loop with the page bridge, so that a page in a browser can drive the program.
 * The setters pass most registrations on to the inner shell, but the command handler and a share
 * of the state are kept for the bridge. run() starts the bridge, writes the tokens file, runs the
 * inner loop and then takes the bridge down. Dialogs, opened addresses and the clipboard go
 * through files named in the environment, and window calls fail with one fixed sentence.
 */
#include "shell/headless_bridge_shell.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/atomic_writer.h"
#include "base/log.h"
#include "dispatch/desktop.h"
#include "json/json_read.h"
#include "platform/clipboard.h"
#include "platform/desktop_files.h"
#include "platform/environment.h"
#include "platform/file_access.h"
#include "shell/internal/bridge_host.h"
#include "shell/internal/shell_functions.h"

namespace mireudam::shell {
namespace {

constexpr std::string_view kTarget = "mireudam::shell::headless";

// Ends the program through the running loop. The bridge answers before the loop's setup step has
// handed the loop over, so a quit that comes first is kept and carried out on the hand-over.
class HeadlessDesktop final : public dispatch::Desktop {
 public:
  // Null detaches the loop; quit() then only sets quit_asked_. The lock makes a quit from a bridge
  // thread fall either before the hand-over, where it is kept, or after it, where it goes straight
  // to the loop.
  void attach(shell::AppHandle* app) {
    std::lock_guard<std::mutex> lock(mu_);
    app_ = app;
    if (app_ && quit_asked_) app_->request_exit(0);
  }

  Result<void> hide_window(std::string_view) override { return no_window(); }
  Result<bool> is_fullscreen(std::string_view) override { return no_window(); }
  Result<void> set_fullscreen(std::string_view, bool) override { return no_window(); }
  Result<void> set_zoom(std::string_view, double) override { return no_window(); }
  Result<void> print(std::string_view) override { return no_window(); }
  void quit() override {
    std::lock_guard<std::mutex> lock(mu_);
    quit_asked_ = true;
    if (app_) app_->request_exit(0);
  }
  dispatch::DesktopStatus status() override { return {}; }

 private:
  // Returns the bare error, which converts to a Result of either kind, so the void calls and
  // is_fullscreen() can share it.
  static Unexpected<std::string> no_window() { return fail(std::string(dispatch::kNoDesktopSentence)); }
  std::mutex mu_;
  shell::AppHandle* app_ = nullptr;
  bool quit_asked_ = false;
};

// The dialogs and the opener of browser tests (see the header); files open and are picked the
// same way.
class HeadlessFunctions final : public DesktopFunctions,
                                public platform::FileOpener,
                                public platform::FilePicker {
 public:
  Result<void> open_file_url(const std::string& url) override { return open_url(url); }

  // The "open" answer: null is a cancel, a path one file, a list the files (anything else in it
  // an entry without a path).
  Result<std::optional<std::vector<std::optional<std::filesystem::path>>>> pick_files(
      const platform::FilePickRequest&) override {
    auto answered = answer("open");
    if (!answered) return fail(std::move(answered).error());
    // Stays empty for null and also for a number or an object, so those count as a cancel too. For
    // example, ["/tmp/a", 5] gives two entries, the second without a path, while [] gives a list
    // with no files, which is not a cancel.
    std::optional<std::vector<std::optional<std::filesystem::path>>> picked;
    if (answered->is_string()) {
      picked.emplace().emplace_back(std::filesystem::path(answered->get<std::string>()));
    } else if (answered->is_array()) {
      picked.emplace();
      for (const nlohmann::json& entry : *answered) {
        if (entry.is_string()) {
          picked->emplace_back(std::filesystem::path(entry.get<std::string>()));
        } else {
          picked->emplace_back(std::nullopt);
        }
      }
    }
    return picked;
  }

  Result<nlohmann::json> open_dialog(const nlohmann::json&) override { return answer("open"); }
  Result<nlohmann::json> save_dialog(const nlohmann::json&) override { return answer("save"); }

  Result<void> open_url(const std::string& url) override {
    // Without the variable the address is dropped and the call still succeeds, so the page sees no
    // error.
    auto file = platform::environment_variable(kOpenedUrlsVariable);
    if (!file) return {};
    // Held across both the read and the write: two calls that read the same old text would each
    // write back only their own line, and one address would be lost.
    std::lock_guard<std::mutex> lock(mu_);
    std::string lines;
    // The whole text is read and written again with one more line. A file that cannot be read, as
    // before the first address, counts as empty.
    if (auto earlier = platform::read_file(*file)) lines = std::move(*earlier);
    lines += url + "\n";
    if (auto written = base::atomic_write(*file, lines); !written) {
      return fail(written.error().describe());
    }
    return {};
  }

  Result<void> window_function(std::string_view, ShellFunction) override {
    return fail(std::string(dispatch::kNoDesktopSentence));
  }

 private:
  // Looks up the prepared answer anew at each call. An unset variable, an unreadable file, text
  // that is not a JSON object and a missing key all give null, which stands for a cancel, so
  // callers get no error from here.
  static Result<nlohmann::json> answer(std::string_view kind) {
    auto file = platform::environment_variable(kDialogAnswersVariable);
    if (!file) return nlohmann::json();
    auto text = platform::read_file(*file);
    if (!text) return nlohmann::json();
    auto answers = json::parse_text(*text);
    if (!answers || !answers->is_object() || !answers->contains(kind)) return nlohmann::json();
    return (*answers)[std::string(kind)];
  }

  std::mutex mu_;  // one opener write at a time
};

}  // namespace

bool headless_bridge_requested() {
  // An unset variable is not equal to "1", and neither is "true" or "0".
  return platform::environment_variable(kHeadlessVariable) == "1";
}

namespace {

std::unique_ptr<platform::ClipboardBackend> headless_clipboard() {
  if (auto file = platform::environment_variable(kClipboardFileVariable)) {
    return std::make_unique<platform::FileClipboard>(std::filesystem::path(*file));
  }
  return std::make_unique<platform::UnavailableClipboard>();
}

}  // namespace

// The inner shell goes last: it joins its pools, whose tasks may still use the parts above.
struct HeadlessBridgeShell::Parts {
  // Declared first and so destroyed last: it owns the event streams behind event_sink(), which the
  // state below may still send to while it goes.
  BridgeHost bridge;
  HeadlessDesktop desktop;
  HeadlessFunctions functions;
  std::unique_ptr<platform::ClipboardBackend> clipboard = headless_clipboard();
  std::shared_ptr<state::AppState> state;
  shell::InvokeHandler commands;
  shell::HeadlessShell inner;
};

HeadlessBridgeShell::HeadlessBridgeShell() : parts_(std::make_unique<Parts>()) {}
HeadlessBridgeShell::~HeadlessBridgeShell() = default;

void HeadlessBridgeShell::register_service(shell::ShellService service) {
  parts_->inner.register_service(std::move(service));
}

// The state is shared: run() needs it for the bridge, and the inner shell offers it through its
// AppHandle. The copy has to come before the move, which leaves the parameter empty.
void HeadlessBridgeShell::manage_app_state(std::shared_ptr<state::AppState> state) {
  parts_->state = state;
  parts_->inner.manage_app_state(std::move(state));
}

void HeadlessBridgeShell::manage_update_state(std::shared_ptr<update::UpdateState> state) {
  parts_->inner.manage_update_state(std::move(state));
}

// The only place that gives the desktop its loop, so it must be called before run(), if need be
// with an empty step; otherwise quit() would only be noted. Attaching comes first, so the step
// itself can already quit. After an earlier quit the step still runs, and the loop ends once it
// returns.
void HeadlessBridgeShell::set_setup_step(shell::SetupStep step) {
  parts_->inner.set_setup_step([this, step = std::move(step)](shell::AppHandle& app) {
    parts_->desktop.attach(&app);
    if (step) step(app);
  });
}

void HeadlessBridgeShell::set_window_event_handler(shell::WindowEventHandler handler) {
  parts_->inner.set_window_event_handler(std::move(handler));
}

// Not passed to the inner shell: commands arrive through the bridge, which gets the handler in
// run(). A handler set after that has no effect on the running bridge.
void HeadlessBridgeShell::set_command_handler(shell::InvokeHandler handler) {
  parts_->commands = std::move(handler);
}

dispatch::EventSink& HeadlessBridgeShell::event_sink() { return parts_->bridge.events(); }

dispatch::Desktop& HeadlessBridgeShell::desktop() { return parts_->desktop; }

platform::FileOpener* HeadlessBridgeShell::file_opener() { return &parts_->functions; }

platform::FilePicker* HeadlessBridgeShell::file_picker() { return &parts_->functions; }

platform::ClipboardBackend* HeadlessBridgeShell::clipboard() { return parts_->clipboard.get(); }

// The returned function points into parts_, so it must not be called after this shell is gone. The
// variable is looked at here once, to decide whether there is an opener, and again by open_url()
// at each address.
shell::BrowserOpener HeadlessBridgeShell::browser_opener() {
  if (!platform::environment_variable(kOpenedUrlsVariable)) return {};
  return [functions = &parts_->functions](std::string_view url) {
    return functions->open_url(std::string(url));
  };
}

// The bridge starts before the loop, so calls may come in before the setup step has run.
Result<int> HeadlessBridgeShell::run(const shell::ShellConfiguration& configuration) {
  BridgeHost& bridge = parts_->bridge;
  if (auto started = bridge.start(parts_->commands, parts_->functions, parts_->state.get());
      !started) {
    return fail(std::move(started).error());
  }
  // Only possible after start(), since the port is not known earlier. On failure the bridge is
  // already serving and has to be stopped before returning.
  if (auto written = bridge.write_tokens_file(); !written) {
    bridge.stop();
    return fail(std::move(written).error());
  }
  // The result is kept until the end, so a failed run goes through the same shutdown as a finished
  // one.
  auto ran = parts_->inner.run(configuration);
  log::info(kTarget, "화면 연결 닫는 중");
  // Joins the bridge's threads, so no call from the page reaches the desktop once it is detached.
  bridge.stop();
  parts_->desktop.attach(nullptr);
  return ran;
}

}  // namespace mireudam::shell

/*
 * Runs the program's windows, tray, shortcut and dialogs on the GTK thread and offers them to the
 * commands and the page through one object. Services, state and handlers are registered first; run
 * then opens the loop, starts the bridge, shows the main window on a bridge address and posts the
 * setup step, from which setup_desktop can add tray, shortcut and memo window. Calls from other
 * threads cross over through loop_, as the windows belong to the GTK thread. A close hides a
 * window or begins a quit; request_exit stops the loop, and run returns the first exit code given.
 */
#include "shell/internal/desktop_shell.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/version.h"
#include "dispatch/desktop.h"
#include "dispatch/worker_pool.h"
#include "platform/desktop_files.h"
#include "platform/gtk/clipboard.h"
#include "platform/gtk/dialogs.h"
#include "platform/gtk/global_shortcut.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/tray_indicator.h"
#include "platform/gtk/web_window.h"
#include "platform/process_end.h"
#include "platform/single_instance.h"
#include "shell/internal/bridge_host.h"
#include "shell/internal/close_and_quit.h"
#include "shell/internal/desktop_shortcuts.h"
#include "shell/internal/shell_functions.h"
#include "shell/internal/window_tokens.h"
#include "state/app_state.h"
#include "storage/record_store.h"
#include "storage/settings.h"

namespace mireudam::shell {
namespace {

namespace gtk = platform::gtk;

constexpr std::string_view kTarget = "mireudam::shell::desktop";
constexpr const char* kIconName = "accessories-text-editor";
// The desktop opener (a browser, a file manager) is waited for this long, then given up on.
constexpr std::chrono::milliseconds kOpenerLimit{10'000};
constexpr const char* kOpenerSilent = "데스크톱이 10초 안에 답하지 않았어요.";

gtk::MessageLook message_look(MessageKind kind) {
  switch (kind) {
    case MessageKind::kError:
      return gtk::MessageLook::kError;
    case MessageKind::kWarning:
      return gtk::MessageLook::kWarning;
    // Leaves the switch for the shared return, which also covers a value outside the enumerators.
    case MessageKind::kInfo:
      break;
  }
  return gtk::MessageLook::kInfo;
}

// The dialog the page's options ask for ({title, defaultPath, filters: [{name, extensions}],
// multiple, directory}); a folder is chosen with the open dialog's buttons.
gtk::FileDialog file_dialog_of(const nlohmann::json& options, gtk::FileDialogKind kind) {
  gtk::FileDialog dialog;
  // directory wins over the calling function: {"directory": true} given to save_dialog still makes
  // a folder dialog, and its accept button then reads "열기".
  dialog.kind = options.value("directory", false) ? gtk::FileDialogKind::kFolder : kind;
  // The defaults stand in for absent keys only; value() throws when a key is present with a type
  // that does not convert.
  dialog.title = options.value("title", std::string());
  dialog.cancel_label = "취소";
  dialog.accept_label = dialog.kind == gtk::FileDialogKind::kSave ? "저장" : "열기";
  dialog.multiple = options.value("multiple", false);
  dialog.start = options.value("defaultPath", std::string());
  if (options.contains("filters") && options["filters"].is_array()) {
    for (const nlohmann::json& filter : options["filters"]) {
      gtk::FileFilter entry;
      entry.name = filter.value("name", std::string());
      if (filter.contains("extensions") && filter["extensions"].is_array()) {
        for (const nlohmann::json& extension : filter["extensions"]) {
          // Entries that are not strings are skipped, since get<std::string> would throw on them.
          if (extension.is_string()) entry.extensions.push_back(extension.get<std::string>());
        }
      }
      dialog.filters.push_back(std::move(entry));
    }
  }
  return dialog;
}

// The answer the page expects: null when cancelled, else the list of paths (multiple) or the
// first path (null when none came back).
nlohmann::json dialog_answer(std::optional<std::vector<std::string>> paths, bool multiple) {
  if (!paths) return nlohmann::json();
  // An empty list stays a list here, so the page can tell it from the null of a cancelled dialog.
  if (multiple) return nlohmann::json(std::move(*paths));
  if (paths->empty()) return nlohmann::json();
  return nlohmann::json(std::move(paths->front()));
}

}  // namespace

// One object stands behind all these interfaces, so commands, page functions and shortcut code
// share the same loop and windows. The registrations are filled in before run. Code on other
// threads may touch windows_ and tray_ only inside a function handed to loop_.
class GtkDesktopShell::Impl final : public AppHandle,
                                 public dispatch::Desktop,
                                 public DesktopFunctions,
                                 public platform::FileOpener,
                                 public platform::FilePicker,
                                 public ShortcutGrabber {
 public:
  // shortcuts_ receives an Impl that is still being built: loop_ and keys_ are constructed later,
  // so the constructor of shortcuts_ may keep the reference but must not call grab or release
  // through it.
  Impl() : shortcuts_(*this) {}

  // --- registrations (main thread, before run) ---
  std::vector<ShellService> services;
  std::shared_ptr<state::AppState> app_state_ptr;
  std::shared_ptr<update::UpdateState> update_state_ptr;
  SetupStep setup_step;
  WindowEventHandler window_events;
  InvokeHandler commands;
  BridgeHost bridge;
  DesktopShortcuts shortcuts_;
  std::unique_ptr<platform::SingleInstance> instance;

  Result<int> run(const ShellConfiguration& configuration) {
    // First, because the shortcuts, windows and posted steps below all need the opened loop.
    if (auto opened = loop_.open(); !opened) return fail(std::move(opened).error());
    // A key press goes through the registered services, not straight to open_memo_now. grab and
    // release dereference keys_, so neither may be called before this line has run.
    keys_.emplace([this] { run_service(ShellServiceKind::kGlobalShortcuts); });
    if (auto started = bridge.start(commands, *this, app_state_ptr.get()); !started) {
      return fail(std::move(started).error());
    }
    // Not fatal: the windows get their addresses from the running bridge, not from this file, so
    // the start goes on.
    if (auto written = bridge.write_tokens_file(); !written) log::warn(kTarget, written.error());
    // The port is known only after the bridge has started, and each window copies origin_ when it
    // is made, so this line stands between the two.
    origin_ = fmt::format("http://127.0.0.1:{}/", bridge.bridge().port());
    std::string webview_folder;
    if (app_state_ptr) webview_folder = (app_state_ptr->paths().root / "webview").string();
    // Must exist before create_main_window, since create_web_window dereferences it.
    context_ = std::make_unique<gtk::WebContext>(webview_folder);
    watch_single_instance();
    std::string title = std::string(kProductName);
    for (const WindowConfiguration& window : configuration.windows) {
      // Only the title is taken from the configuration; the size is set in create_main_window.
      // Without an entry for the main window the product name stays.
      if (window.label == kMainWindow) title = window.title;
    }
    create_main_window(title);
    // Posted, so the step runs inside the loop, when the main window already exists.
    loop_.post([this] {
      if (setup_step) setup_step(*this);
    });
    loop_.run();
    // Runs while the bridge is still up. The code is 0 when the loop ended without a request_exit.
    if (configuration.on_loop_end) configuration.on_loop_end(exit_code_.value_or(0));
    bridge.stop();
    return exit_code_.value_or(0);
  }

  Result<void> setup_desktop() {
    const storage::Settings settings = app_state_ptr->store_read().settings_snapshot();
    // Comes before build_tray, because the label it returns is the text of the tray's memo item.
    const std::string label =
        shortcuts_.start(storage::workbench_or_default(settings).memo_shortcut);
    build_tray(label, app_state_ptr->paths().trial);
    // Only a head start: open_memo_now calls memo_window again, so a failure here is logged and
    // the setup goes on.
    if (auto memo = memo_window(); !memo) {
      log::warn(kTarget, fmt::format("3초 메모 창을 미리 만들지 못했습니다: {}", memo.error()));
    }
    return {};
  }

  // --- AppHandle ---
  bool has_window(std::string_view label) override {
    // call hands back the lambda's result, so the caller waits for it and capturing by reference
    // is fine. The window methods below work the same way.
    return loop_.call([&] { return windows_.contains(std::string(label)); });
  }
  Result<void> set_window_title(std::string_view label, std::string_view title) override {
    return loop_.call([&]() -> Result<void> {
      gtk::WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      window->set_title(std::string(title));
      return {};
    });
  }
  Result<void> hide_window(std::string_view label) override {
    return loop_.call([&]() -> Result<void> {
      gtk::WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      window->hide();
      return {};
    });
  }
  void show_message(MessageWindow message, std::function<void()> on_closed) override {
    // Posted, not called: the caller goes on without waiting for the dialog, so the message and
    // the callback are moved into the closure. A close handler that shows a notice can thus finish
    // first.
    loop_.post([message = std::move(message), on_closed = std::move(on_closed)] {
      gtk::show_message_dialog(message_look(message.kind), message.title, message.text, on_closed);
    });
  }
  void spawn_blocking(std::function<void()> task) override { blocking_.post(std::move(task)); }
  void spawn_async(std::function<void(std::stop_token)> task) override {
    async_.post([task = std::move(task), token = stop_.get_token()] { task(token); });
  }
  // The first code wins: request_exit(3) followed by quit() ends with 3. The code is stored before
  // the loop is told to stop, because run reads it once the loop has returned; ending_ is set
  // first so that a new start arriving meanwhile is not handed to this process.
  void request_exit(int exit_code) override {
    ending_ = true;
    {
      std::lock_guard<std::mutex> lock(exit_mu_);
      if (!exit_code_) exit_code_ = exit_code;
    }
    loop_.quit();
  }
  state::AppState* app_state() override { return app_state_ptr.get(); }
  update::UpdateState* update_state() override { return update_state_ptr.get(); }

  // --- Desktop (window commands) ---
  Result<bool> is_fullscreen(std::string_view label) override {
    return loop_.call([&]() -> Result<bool> {
      gtk::WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      return window->fullscreen();
    });
  }
  Result<void> set_fullscreen(std::string_view label, bool fullscreen) override {
    return loop_.call([&]() -> Result<void> {
      gtk::WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      window->set_fullscreen(fullscreen);
      return {};
    });
  }
  Result<void> set_zoom(std::string_view label, double factor) override {
    return loop_.call([&]() -> Result<void> {
      gtk::WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      window->set_zoom(factor);
      return {};
    });
  }
  Result<void> print(std::string_view label) override {
    return loop_.call([&]() -> Result<void> {
      gtk::WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      return window->print();
    });
  }
  void quit() override { request_exit(0); }
  dispatch::DesktopStatus status() override { return shortcuts_.status(); }

  // --- shell functions of the page ---
  Result<nlohmann::json> open_dialog(const nlohmann::json& options) override {
    return loop_.call([&] { return run_file_dialog(options, gtk::FileDialogKind::kOpen); });
  }
  Result<nlohmann::json> save_dialog(const nlohmann::json& options) override {
    return loop_.call([&] { return run_file_dialog(options, gtk::FileDialogKind::kSave); });
  }
  // A desktop that never answers must not hold the command: the opener is given 10 s.
  Result<void> open_url(const std::string& url) override {
    // The url is copied into the closure: after the limit this method returns while the function
    // may still be running, and a reference would then dangle.
    auto opened = loop_.call_within(kOpenerLimit, [url]() -> Result<void> {
      if (auto done = gtk::open_with_default_handler(url); !done) {
        return fail(fmt::format("주소를 열지 못했어요: {}", done.error()));
      }
      return {};
    });
    // Two results are nested: the outer one is empty when the time ran out, the inner one carries
    // the opener's own error.
    if (!opened) return fail(fmt::format("주소를 열지 못했어요: {}", kOpenerSilent));
    return std::move(*opened);
  }
  // --- files of the commands, and the chat sites of the AI side ---
  Result<void> open_file_url(const std::string& url) override {
    // Same limit as open_url, but the errors go back without the sentence in front, so the caller
    // can word its own.
    auto opened =
        loop_.call_within(kOpenerLimit, [url] { return gtk::open_with_default_handler(url); });
    if (!opened) return fail(std::string(kOpenerSilent));
    return std::move(*opened);
  }
  platform::ClipboardBackend& clipboard() { return clipboard_; }
  Result<std::optional<std::vector<std::optional<std::filesystem::path>>>> pick_files(
      const platform::FilePickRequest& request) override {
    gtk::FileDialog dialog;
    dialog.kind = gtk::FileDialogKind::kOpen;
    dialog.title = request.title;
    dialog.cancel_label = "취소";
    dialog.accept_label = "열기";
    dialog.multiple = request.multiple;
    for (const platform::FileTypeFilter& filter : request.filters) {
      dialog.filters.push_back({filter.name, filter.extensions});
    }
    // find is called inside the lambda because windows_ may be read on the GTK thread only.
    auto chosen = loop_.call([&] { return gtk::run_file_dialog(dialog, find(kMainWindow)); });
    std::optional<std::vector<std::optional<std::filesystem::path>>> picked;
    // No value means cancelled, which is a success with an empty optional and not an error.
    // Otherwise each chosen path becomes one filled entry.
    if (!chosen) return picked;
    picked.emplace();
    for (std::string& path : *chosen) picked->emplace_back(std::filesystem::path(std::move(path)));
    return picked;
  }

  Result<void> window_function(std::string_view label, ShellFunction function) override {
    return loop_.call([&]() -> Result<void> {
      gtk::WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      switch (function) {
        case ShellFunction::kWindowClose:
          // Takes the same path as a close of the window itself. That path may call hide_window,
          // which enters loop_.call again from inside this one, so call has to work when it is
          // already on the GTK thread.
          on_close_requested(std::string(label));
          break;
        case ShellFunction::kWindowMinimize:
          window->iconify();
          break;
        case ShellFunction::kWindowToggleMaximize:
          window->toggle_maximize();
          break;
        case ShellFunction::kWindowStartDragging:
          window->start_dragging();
          break;
        // Functions that do not act on a window are ignored and still report success.
        default:
          break;
      }
      return {};
    });
  }

  // --- ShortcutGrabber ---
  Result<void> grab(const MemoShortcutKeys& keys) override {
    const std::string accelerator = keys.accelerator();
    return loop_.call([&] { return keys_->bind(accelerator); });
  }
  // bind and unbind know a shortcut by its accelerator text, so release needs the same keys that
  // grab was given.
  void release(const MemoShortcutKeys& keys) override {
    const std::string accelerator = keys.accelerator();
    loop_.call([&] {
      keys_->unbind(accelerator);
      return 0;
    });
  }
  void set_memo_label(const std::string& label) override {
    loop_.call([&] {
      // tray_ is null until build_tray, which runs after shortcuts_.start; a label set before then
      // is dropped here, and the tray gets the one returned by start.
      if (tray_) tray_->set_memo_label(label);
      return 0;
    });
  }

  // GTK thread only. The window is made here if the early attempt failed. It is placed before it
  // is shown, then presented with the time of the key event, because window managers may refuse
  // focus to a request without a recent user action. The page hears memo:shown last, when its view
  // already has the focus.
  void open_memo_now() {
    auto memo = memo_window();
    if (!memo) {
      log::warn(kTarget, fmt::format("3초 메모 창을 열지 못했습니다: {}", memo.error()));
      return;
    }
    gtk::WebWindow& window = **memo;
    window.keep_centred();
    window.show();
    window.present_at(gtk::GlobalShortcuts::current_event_time());
    window.focus_view();
    (void)bridge.events().send(kMemoWindow, "memo:shown", "null");
  }

  // Covers both ways of being out of sight: deiconify undoes a minimise and show undoes a hide,
  // then present raises the window. Does nothing before the main window is made.
  void show_main_now() {
    gtk::WebWindow* main = find(kMainWindow);
    if (main == nullptr) return;
    main->deiconify();
    main->show();
    main->present();
  }

  // The memo's open and the second start come through the services registered at start-up.
  void run_service(ShellServiceKind kind) {
    for (const ShellService& service : services) {
      if (service.kind != kind) continue;
      if (kind == ShellServiceKind::kGlobalShortcuts && service.on_shortcut_pressed) {
        service.on_shortcut_pressed(*this);
      }
      if (kind == ShellServiceKind::kSingleInstance && service.on_second_start) {
        service.on_second_start(*this);
      }
    }
  }

 private:
  // GTK thread only, null for an unknown label. Windows are added to windows_ but not erased, so a
  // hidden one is still found: has_window stays true for it, and a quit still reaches its page.
  gtk::WebWindow* find(std::string_view label) {
    auto found = windows_.find(std::string(label));
    return found == windows_.end() ? nullptr : found->second.get();
  }

  // Needs a started bridge, origin_ and context_, so it works only after those steps of run.
  gtk::WebWindow& create_web_window(std::string_view label, const gtk::WindowLook& look) {
    gtk::WebWindowHandlers handlers;
    handlers.own_origin = origin_;
    // Windows stay on the program's own pages; other https addresses open in the browser.
    handlers.on_elsewhere = [this](const std::string& url) {
      // The result is dropped because no command is waiting for it; an address that check_open_url
      // refuses is simply not opened.
      if (check_open_url(url)) (void)open_url(url);
    };
    // The label is copied into the closure, since the string_view may not outlive this call.
    handlers.on_close_requested = [this, label = std::string(label)] { on_close_requested(label); };
    auto window = std::make_unique<gtk::WebWindow>(*context_, bridge.bridge().window_url(label),
                                                   look, std::move(handlers));
    gtk::WebWindow& made = *window;
    // A second window under the same label would destroy the first, so memo_window looks for an
    // existing one and the main window is made once. The returned reference stays valid because
    // only the pointer moves into the map.
    windows_[std::string(label)] = std::move(window);
    return made;
  }

  void create_main_window(const std::string& title) {
    gtk::WindowLook look;
    look.title = title;
    look.width = 1280;
    look.height = 800;
    look.min_width = 1024;
    look.min_height = 680;
    look.icon_name = kIconName;
    create_web_window(kMainWindow, look).show();
  }

  // Finds the memo window or makes it, so there is at most one. It is left hidden; open_memo_now
  // shows it.
  Result<gtk::WebWindow*> memo_window() {
    if (gtk::WebWindow* memo = find(kMemoWindow)) return memo;
    gtk::WindowLook look;
    look.title = "3초 메모";
    look.width = 560;
    look.height = 130;
    look.fixed_size = true;
    look.frame = false;
    look.floating = true;
    look.hide_on_focus_out = true;
    gtk::WebWindow& memo = create_web_window(kMemoWindow, look);
    // Realised now, so the first show does not wait for the page.
    memo.realize();
    return &memo;
  }

  // The callbacks run on members of this object, which also owns the tray. Opening and the memo go
  // directly to the *_now methods, without passing through the services as a key press does.
  void build_tray(const std::string& memo_label, bool trial) {
    gtk::TrayMenu menu;
    menu.id = "mireudam";
    menu.icon_name = kIconName;
    menu.title = trial ? "미르담 · 체험" : "미르담";
    menu.open_label = "열기";
    menu.memo_label = memo_label;
    menu.quit_label = "끝내기";
    menu.on_open = [this] { show_main_now(); };
    menu.on_memo = [this] { open_memo_now(); };
    menu.on_quit = [this] { quit_requested(); };
    tray_ = std::make_unique<gtk::TrayIndicator>(std::move(menu));
  }

  // A tray host shows the indicator; without one a hidden main window could not come back.
  bool tray_is_shown() { return tray_ && tray_->shown(); }

  QuitServices quit_services() {
    // Called by request_quit only after the page was told of the quit. From then on ending_ makes
    // the process turn new starts away, and the forced end limits how long the page can take.
    return QuitServices{&bridge.events(), [this] {
                          ending_ = true;
                          start_forced_end_thread();
                        }};
  }

  void quit_requested() { request_quit(*this, quit_services()); }

  // The memo window is only hidden, so its loaded page is kept for the next open. Any other label
  // counts as the main window: without a visible tray the close becomes a quit whatever
  // close_to_tray says, and with one on_main_close_requested decides by the settings.
  void on_close_requested(const std::string& label) {
    if (label == kMemoWindow) {
      (void)hide_window(label);
      return;
    }
    if (!tray_is_shown()) {
      quit_requested();
      return;
    }
    on_main_close_requested(*this, quit_services());
  }

  // GTK thread only; open_dialog and save_dialog get here through loop_.call. The shape of the
  // answer follows multiple: two chosen files give a list of two paths, a single choice gives a
  // plain string.
  Result<nlohmann::json> run_file_dialog(const nlohmann::json& options, gtk::FileDialogKind kind) {
    const gtk::FileDialog dialog = file_dialog_of(options, kind);
    return dialog_answer(gtk::run_file_dialog(dialog, find(kMainWindow)), dialog.multiple);
  }

  void watch_single_instance() {
    // instance is null unless a single-instance service was registered, and a negative listener
    // means there is no descriptor to watch.
    if (!instance || instance->listener() < 0) return;
    loop_.watch_readable(instance->listener(), [this] {
      // Once the end has begun a new start is told so: it waits for this process to be gone
      // and then opens its own window, instead of handing over to a window about to close.
      if (instance->accept_request(ending_)) run_service(ShellServiceKind::kSingleInstance);
    });
  }

  gtk::MainLoop loop_;
  // Declared after loop_, which its initializer uses; members are built in this order and
  // destroyed in reverse.
  gtk::DesktopClipboard clipboard_{loop_};
  std::optional<gtk::GlobalShortcuts> keys_;
  std::string origin_;
  // GTK thread only
  std::unique_ptr<gtk::WebContext> context_;
  // Declared after context_ so that the windows are destroyed before the context they were made
  // with.
  std::map<std::string, std::unique_ptr<gtk::WebWindow>> windows_;
  std::unique_ptr<gtk::TrayIndicator> tray_;

  std::mutex exit_mu_;
  std::optional<int> exit_code_;  // guarded by exit_mu_
  std::stop_source stop_;
  // Atomic, because request_exit may set it on another thread while the listener callback reads it
  // on the GTK thread.
  std::atomic<bool> ending_ = false;  // the end has begun (quit asked, or the loop told to stop)
  // Two separate pools, so blocking tasks that fill one do not take the threads of the other.
  // Declared last, they are destroyed first, while the loop and the windows still exist.
  dispatch::WorkerPool blocking_{"blocking", 0, 8, std::chrono::seconds(10)};
  dispatch::WorkerPool async_{"async", 0, 16, std::chrono::seconds(10)};
};

GtkDesktopShell::GtkDesktopShell() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as the unique_ptr needs the full type to delete it.
GtkDesktopShell::~GtkDesktopShell() = default;

// For the single-instance service the claim is made at registration, long before run. If another
// process already holds it, the request is handed over and this process ends here with code 0, so
// no loop, bridge or window is started for it.
void GtkDesktopShell::register_service(ShellService service) {
  if (service.kind == ShellServiceKind::kSingleInstance) {
    impl_->instance = std::make_unique<platform::SingleInstance>(kApplicationId);
    if (impl_->instance->claim() == platform::InstanceClaim::kHandedOver) {
      log::info(kTarget, "이미 실행 중인 미르담에 창을 띄우라고 알렸습니다");
      platform::end_process_now(0);
    }
  }
  impl_->services.push_back(std::move(service));
}

void GtkDesktopShell::manage_app_state(std::shared_ptr<state::AppState> state) {
  impl_->app_state_ptr = std::move(state);
}
void GtkDesktopShell::manage_update_state(std::shared_ptr<update::UpdateState> state) {
  impl_->update_state_ptr = std::move(state);
}
void GtkDesktopShell::set_setup_step(SetupStep step) { impl_->setup_step = std::move(step); }
void GtkDesktopShell::set_window_event_handler(WindowEventHandler handler) {
  impl_->window_events = std::move(handler);
}
void GtkDesktopShell::set_command_handler(InvokeHandler handler) {
  impl_->commands = std::move(handler);
}
dispatch::EventSink& GtkDesktopShell::event_sink() { return impl_->bridge.events(); }
domain::MemoShortcut& GtkDesktopShell::memo_shortcut() { return impl_->shortcuts_; }
// Like the accessors around it, this returns a part of impl_, so whoever keeps it must let go
// before the shell is destroyed.
dispatch::Desktop& GtkDesktopShell::desktop() { return *impl_; }
platform::FileOpener* GtkDesktopShell::file_opener() { return impl_.get(); }
platform::FilePicker* GtkDesktopShell::file_picker() { return impl_.get(); }
platform::ClipboardBackend* GtkDesktopShell::clipboard() { return &impl_->clipboard(); }
BrowserOpener GtkDesktopShell::browser_opener() {
  // Captures the plain pointer and does not extend the life of Impl; the returned function must
  // not be called after the shell is gone.
  return [impl = impl_.get()](std::string_view url) { return impl->open_file_url(std::string(url)); };
}
Result<int> GtkDesktopShell::run(const ShellConfiguration& configuration) {
  return impl_->run(configuration);
}

Result<void> GtkDesktopShell::setup_desktop(AppHandle&) {
  // Impl::setup_desktop reads the settings through the app state without a check. Without a state
  // there is no tray either, so closing the main window then becomes a quit.
  if (impl_->app_state() == nullptr) return {};
  return impl_->setup_desktop();
}

void GtkDesktopShell::open_memo(AppHandle&) { impl_->open_memo_now(); }
void GtkDesktopShell::show_main(AppHandle&) { impl_->show_main_now(); }

}  // namespace mireudam::shell

// C linkage keeps the symbol name unmangled. It must stay equal to kDesktopModuleEntry, by which
// load_desktop_shell looks it up; the raw pointer passes ownership to that caller, which wraps it
// in a unique_ptr.
extern "C" mireudam::shell::DesktopShell* mireudam_new_desktop_shell() {
  return new mireudam::shell::GtkDesktopShell();
}

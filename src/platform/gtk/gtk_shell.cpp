/*
 * Runs the desktop side of the program on GTK: a main window and a small memo window, both WebKit
 * views on pages from a local bridge, plus a tray menu, file dialogs and a global shortcut. The
 * GtkShell functions at the end fill Impl before run(), which starts the bridge, opens the main
 * window and stays in gtk_main until request_exit. Impl is also the object that the bridge and the
 * shell code call back into. Calls from other threads cross to the GTK thread through on_gtk,
 * which waits for an answer, or post, which does not.
 */
#include "platform/gtk/gtk_shell.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/app_state.h"
#include "dispatch/desktop.h"
#include "base/log.h"
#include "storage/settings.h"
#include "base/version.h"
#include "dispatch/worker_pool.h"
#include "platform/environment.h"
#include "platform/process_end.h"
#include "platform/random.h"
#include "platform/single_instance.h"
#include "shell/bridge.h"
#include "shell/close_and_quit.h"
#include "shell/desktop_shortcuts.h"
#include "shell/event_streams.h"
#include "shell/shell_functions.h"
#include "shell/window_tokens.h"
#include "storage/record_store.h"

namespace mireudam::platform::gtk {
namespace {

constexpr std::string_view kTarget = "mireudam::desktop";
constexpr const char* kIconName = "accessories-text-editor";

struct WebWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool fullscreen = false;
};

// Runs a std::function handed over from another thread, once, on the GTK thread.
gboolean run_posted(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  delete task;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool display_available() {
  return environment_variable("DISPLAY").has_value() ||
         environment_variable("WAYLAND_DISPLAY").has_value();
}

// Threading rule: overrides that touch GTK wrap themselves in on_gtk or post, and can be called
// from other threads once run() has set gtk_thread_. setup_desktop, run_service, the functions
// ending in _now and the private helpers that build or look up windows make no such hop, so they
// must already be on the GTK thread.
class GtkShell::Impl final : public shell::AppHandle,
                             public dispatch::Desktop,
                             public shell::DesktopFunctions,
                             public shell::ShortcutGrabber {
 public:
  Impl() : shortcuts_(*this) {}

  // --- registrations (main thread, before run) ---
  std::vector<shell::ShellService> services;
  std::shared_ptr<app::AppState> app_state_ptr;
  std::shared_ptr<update::UpdateState> update_state_ptr;
  shell::SetupStep setup_step;
  shell::WindowEventHandler window_events;
  shell::InvokeHandler commands;
  shell::EventStreams events;
  shell::DesktopShortcuts shortcuts_;
  std::unique_ptr<SingleInstance> instance;

  Result<int> run(const shell::ShellConfiguration& configuration) {
    gtk_thread_ = std::this_thread::get_id();
    // gtk_init_check returns false when no display can be opened, where gtk_init would end the
    // process; that leaves run() a reason to return.
    if (!gtk_init_check(nullptr, nullptr)) {
      return fail(std::string("화면에 창을 열 수 없습니다(디스플레이에 닿지 못함)."));
    }
    keybinder_init();
    keybinder_set_use_cooked_accelerators(FALSE);
    shell::BridgeOptions options;
    if (app_state_ptr) options.port_file = shell::bridge_port_file(app_state_ptr->paths().root);
    bridge_ = std::make_unique<shell::Bridge>(commands, events, *this, random_, options);
    // The order from here is fixed by the port: the bridge has to be started before origin_ and
    // the window URLs can be formed. A bridge that cannot start ends run(), while a tokens file
    // that cannot be written is only logged.
    if (auto started = bridge_->start(); !started) return fail(std::move(started).error());
    if (auto written = shell::write_bridge_tokens_file(*bridge_); !written) {
      log::warn(kTarget, written.error());
    }
    // The closing slash matters to on_decide_policy, which compares by prefix. With port 4100, a
    // prefix ending in ":4100" would also match an address on port 41000; ending in ":4100/" it
    // does not.
    origin_ = fmt::format("http://127.0.0.1:{}/", bridge_->port());
    make_context();
    watch_single_instance();
    std::string title = std::string(kProductName);
    for (const shell::WindowConfiguration& window : configuration.windows) {
      if (window.label == shell::kMainWindow) title = window.title;
    }
    create_main_window(title);
    // Queued rather than called, so the setup step runs once gtk_main is turning, with the bridge
    // and the main window already in place.
    g_idle_add(run_posted, new std::function<void()>([this] {
                 if (setup_step) setup_step(*this);
               }));
    gtk_main();
    exiting_ = true;
    bridge_->stop();
    // gtk_main returns once the gtk_main_quit posted by request_exit has run, so a code is
    // normally set by now; 0 covers a loop ended in some other way.
    return exit_code_.value_or(0);
  }

  // Needs a non-null app_state_ptr, which GtkShell::setup_desktop checks first. The shortcut
  // starts before the tray is built because the label it returns becomes the text of the tray's
  // memo entry.
  Result<void> setup_desktop() {
    const storage::Settings settings = app_state_ptr->store_read().settings_snapshot();
    const std::string label = shortcuts_.start(storage::workbench_or_default(settings).memo_shortcut);
    build_tray(label, app_state_ptr->paths().trial);
    if (auto memo = memo_window(); !memo) {
      log::warn(kTarget, fmt::format("3초 메모 창을 미리 만들지 못했습니다: {}", memo.error()));
    }
    return {};
  }

  // --- AppHandle ---
  bool has_window(std::string_view label) override {
    return on_gtk([&] { return windows_.contains(std::string(label)); });
  }
  Result<void> set_window_title(std::string_view label, std::string_view title) override {
    return on_gtk([&]() -> Result<void> {
      WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      gtk_window_set_title(GTK_WINDOW(window->window), std::string(title).c_str());
      return {};
    });
  }
  Result<void> hide_window(std::string_view label) override {
    return on_gtk([&]() -> Result<void> {
      WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      gtk_widget_hide(window->window);
      return {};
    });
  }
  void show_message(shell::MessageWindow message, std::function<void()> on_closed) override {
    post([this, message = std::move(message), on_closed = std::move(on_closed)] {
      const GtkMessageType type = message.kind == shell::MessageKind::kError     ? GTK_MESSAGE_ERROR
                                  : message.kind == shell::MessageKind::kWarning ? GTK_MESSAGE_WARNING
                                                                               : GTK_MESSAGE_INFO;
      // The text goes in through "%s" so that a message such as "50% done" is shown as it is and
      // not read as a printf format.
      GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                                 GTK_BUTTONS_OK, "%s", message.text.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
      // On the heap because it has to outlive this task. The response handler frees it: OK and
      // closing the window both arrive there as a response, and the dialog is destroyed before the
      // callback runs.
      auto* closed = new std::function<void()>(on_closed);
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* box, gint, gpointer data) {
                         auto* callback = static_cast<std::function<void()>*>(data);
                         gtk_widget_destroy(GTK_WIDGET(box));
                         if (*callback) (*callback)();
                         delete callback;
                       }),
                       closed);
      gtk_widget_show(dialog);
    });
  }
  void spawn_blocking(std::function<void()> task) override { blocking_.post(std::move(task)); }
  void spawn_async(std::function<void(std::stop_token)> task) override {
    async_.post([task = std::move(task), token = stop_.get_token()] { task(token); });
  }
  void request_exit(int exit_code) override {
    {
      std::lock_guard<std::mutex> lock(exit_mu_);
      // The first code wins: request_exit(3) followed by quit(), which asks for 0, still makes
      // run() return 3.
      if (!exit_code_) exit_code_ = exit_code;
    }
    // Posted because gtk_main_quit has to act on the loop of the GTK thread, and the caller may be
    // on another one.
    post([] { gtk_main_quit(); });
  }
  app::AppState* app_state() override { return app_state_ptr.get(); }
  update::UpdateState* update_state() override { return update_state_ptr.get(); }

  // --- Desktop (window commands) ---
  Result<bool> is_fullscreen(std::string_view label) override {
    return on_gtk([&]() -> Result<bool> {
      WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      // Answers from the stored flag instead of asking GTK, so it agrees with a set_fullscreen
      // that the window manager has not acted on yet.
      return window->fullscreen;
    });
  }
  Result<void> set_fullscreen(std::string_view label, bool fullscreen) override {
    return on_gtk([&]() -> Result<void> {
      WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      if (fullscreen) {
        gtk_window_fullscreen(GTK_WINDOW(window->window));
      } else {
        gtk_window_unfullscreen(GTK_WINDOW(window->window));
      }
      // The window manager confirms later; the state the page asked for is the one to answer.
      window->fullscreen = fullscreen;
      return {};
    });
  }
  Result<void> set_zoom(std::string_view label, double factor) override {
    return on_gtk([&]() -> Result<void> {
      WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      webkit_web_view_set_zoom_level(window->view, factor);
      return {};
    });
  }
  void quit() override { request_exit(0); }
  dispatch::DesktopStatus status() override { return shortcuts_.status(); }

  // --- shell functions of the page ---
  Result<nlohmann::json> open_dialog(const nlohmann::json& options) override {
    // Blocks the calling thread until the dialog is answered. On the GTK thread gtk_dialog_run
    // turns a nested loop, so posted tasks still run meanwhile.
    return on_gtk([&] { return run_file_dialog(options, GTK_FILE_CHOOSER_ACTION_OPEN); });
  }
  Result<nlohmann::json> save_dialog(const nlohmann::json& options) override {
    return on_gtk([&] { return run_file_dialog(options, GTK_FILE_CHOOSER_ACTION_SAVE); });
  }
  Result<void> open_url(const std::string& url) override {
    return on_gtk([&]() -> Result<void> {
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string reason = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        return fail(fmt::format("주소를 열지 못했어요: {}", reason));
      }
      return {};
    });
  }
  Result<void> window_function(std::string_view label, shell::ShellFunction function) override {
    return on_gtk([&]() -> Result<void> {
      WebWindow* window = find(label);
      if (window == nullptr) return fail(fmt::format("창이 없습니다: {}", label));
      GtkWindow* gtk_window = GTK_WINDOW(window->window);
      switch (function) {
        case shell::ShellFunction::kWindowClose:
          // Takes the same path as the window manager's close in on_delete, so a close asked for
          // by the page hides or quits under the same rules.
          on_close_requested(std::string(label));
          break;
        case shell::ShellFunction::kWindowMinimize:
          gtk_window_iconify(gtk_window);
          break;
        case shell::ShellFunction::kWindowToggleMaximize:
          if (gtk_window_is_maximized(gtk_window)) {
            gtk_window_unmaximize(gtk_window);
          } else {
            gtk_window_maximize(gtk_window);
          }
          break;
        case shell::ShellFunction::kWindowStartDragging:
          start_dragging(gtk_window);
          break;
        default:
          break;
      }
      return {};
    });
  }

  // --- ShortcutGrabber ---
  Result<void> grab(const shell::MemoShortcutKeys& keys) override {
    const std::string accelerator = keys.accelerator();
    return on_gtk([&]() -> Result<void> {
      // `this` is the user data on_shortcut gets back. release must pass an equal accelerator text
      // and the same handler, since keybinder finds the binding by that pair.
      if (keybinder_bind(accelerator.c_str(), &Impl::on_shortcut, this)) return {};
      // The reason is judged from the environment after the failure. With WAYLAND_DISPLAY set and
      // DISPLAY missing there is no X server to grab keys from; with both set, as under XWayland,
      // the second text is used.
      return fail(
          std::string(environment_variable("WAYLAND_DISPLAY") && !environment_variable("DISPLAY")
                          ? "Wayland에서는 전역 단축키를 쓸 수 없음"
                          : "다른 프로그램이 쓰는 중"));
    });
  }
  void release(const shell::MemoShortcutKeys& keys) override {
    const std::string accelerator = keys.accelerator();
    on_gtk([&] {
      keybinder_unbind(accelerator.c_str(), &Impl::on_shortcut);
      // The 0 is a filler: on_gtk passes the task's result to promise::set_value, which would not
      // compile with a void result.
      return 0;
    });
  }
  void set_memo_label(const std::string& label) override {
    on_gtk([&] {
      if (memo_item_ != nullptr) gtk_menu_item_set_label(GTK_MENU_ITEM(memo_item_), label.c_str());
      return 0;
    });
  }

  void open_memo_now() {
    auto memo = memo_window();
    if (!memo) {
      log::warn(kTarget, fmt::format("3초 메모 창을 열지 못했습니다: {}", memo.error()));
      return;
    }
    GtkWindow* window = GTK_WINDOW((*memo)->window);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ALWAYS);
    gtk_widget_show_all((*memo)->window);
    // The memo is set not to take focus when it is mapped, so it has to be brought forward here.
    // The key event's time shows the window manager that the user asked for it; with an older time
    // it may hold the window back as focus stealing.
    gtk_window_present_with_time(window, keybinder_get_current_event_time());
    gtk_widget_grab_focus(GTK_WIDGET((*memo)->view));
    (void)events.send(shell::kMemoWindow, "memo:shown", "null");
  }

  void show_main_now() {
    WebWindow* main = find(shell::kMainWindow);
    if (main == nullptr) return;
    gtk_window_deiconify(GTK_WINDOW(main->window));
    gtk_widget_show_all(main->window);
    gtk_window_present(GTK_WINDOW(main->window));
  }

  // The memo's open and the second start come through the services registered at start-up.
  void run_service(shell::ShellServiceKind kind) {
    for (const shell::ShellService& service : services) {
      if (service.kind != kind) continue;
      if (kind == shell::ShellServiceKind::kGlobalShortcuts && service.on_shortcut_pressed) {
        service.on_shortcut_pressed(*this);
      }
      if (kind == shell::ShellServiceKind::kSingleInstance && service.on_second_start) {
        service.on_second_start(*this);
      }
    }
  }

 private:
  // Runs `task` on the GTK thread and returns its result. When already there it is called
  // directly: queuing it and waiting would block the very loop that has to run it. From another
  // thread the caller sleeps until the loop gets to the task, which is why `task` may be captured
  // by reference. The promise is shared because std::function needs a copyable closure and
  // std::promise can only be moved. Not for use before run(): gtk_thread_ matches no thread then
  // and no loop answers.
  template <class F>
  auto on_gtk(F task) -> decltype(task()) {
    using R = decltype(task());
    if (std::this_thread::get_id() == gtk_thread_) return task();
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> answer = promise->get_future();
    post([promise, &task] { promise->set_value(task()); });
    return answer.get();
  }

  // GLib lets any thread add an idle source. Sources of equal priority are served in the order
  // they were added, so tasks posted by one thread run in that order; run_posted frees each copy.
  void post(std::function<void()> task) {
    g_idle_add(run_posted, new std::function<void()>(std::move(task)));
  }

  // Null for an unknown label. The pointer stays good while other windows are added, because
  // std::map does not move its elements and nothing in Impl erases one.
  WebWindow* find(std::string_view label) {
    auto found = windows_.find(std::string(label));
    return found == windows_.end() ? nullptr : &found->second;
  }

  void make_context() {
    // With an app state at root "/r" the website data goes to "/r/webview/data" and the cache to
    // "/r/webview/cache". Without one, base stays empty and the null directories leave the choice
    // to WebKit.
    std::string base;
    if (app_state_ptr) base = (app_state_ptr->paths().root / "webview").string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", base.empty() ? nullptr : (base + "/data").c_str(),
        "base-cache-directory", base.empty() ? nullptr : (base + "/cache").c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
  }

  WebWindow& create_web_window(const std::string& label, const std::string& url) {
    WebWindow& window = windows_[label];
    window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
    WebKitSettings* settings = webkit_web_view_get_settings(window.view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(window.view));
    // on_delete and on_state are handed the widget and not the label, so the label travels with
    // it. The widget owns this copy and frees it with g_free.
    g_object_set_data_full(G_OBJECT(window.window), "mrd-label", g_strdup(label.c_str()), g_free);
    g_signal_connect(window.view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
    g_signal_connect(window.view, "context-menu", G_CALLBACK(&Impl::on_context_menu), nullptr);
    g_signal_connect(window.window, "delete-event", G_CALLBACK(&Impl::on_delete), this);
    g_signal_connect(window.window, "window-state-event", G_CALLBACK(&Impl::on_state), this);
    // Last, so that on_decide_policy and the other handlers are in place before the first page
    // load starts.
    webkit_web_view_load_uri(window.view, url.c_str());
    return window;
  }

  void create_main_window(const std::string& title) {
    WebWindow& main =
        create_web_window(std::string(shell::kMainWindow), bridge_->window_url(shell::kMainWindow));
    GtkWindow* window = GTK_WINDOW(main.window);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, 1280, 800);
    GdkGeometry hints{};
    hints.min_width = 1024;
    hints.min_height = 680;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_icon_name(window, kIconName);
    gtk_widget_show_all(main.window);
  }

  Result<WebWindow*> memo_window() {
    // Created once and then reused: hiding keeps the loaded page, so later openings only show the
    // same window again.
    if (WebWindow* memo = find(shell::kMemoWindow)) return memo;
    WebWindow& memo =
        create_web_window(std::string(shell::kMemoWindow), bridge_->window_url(shell::kMemoWindow));
    GtkWindow* window = GTK_WINDOW(memo.window);
    gtk_window_set_title(window, "3초 메모");
    gtk_window_set_default_size(window, 560, 130);
    // A window that cannot be resized takes its size from the size request and its content, not
    // from the default size, so the numbers are given in both forms.
    gtk_widget_set_size_request(memo.window, 560, 130);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    g_signal_connect(memo.window, "focus-out-event", G_CALLBACK(&Impl::on_focus_out), this);
    // Realised now, so the first show does not wait for the page.
    gtk_widget_realize(memo.window);
    return &memo;
  }

  void build_tray(const std::string& memo_label, bool trial) {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* open = gtk_menu_item_new_with_label("열기");
    memo_item_ = gtk_menu_item_new_with_label(memo_label.c_str());
    GtkWidget* quit = gtk_menu_item_new_with_label("끝내기");
    g_signal_connect(open, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                       static_cast<Impl*>(self)->show_main_now();
                     }),
                     this);
    g_signal_connect(memo_item_, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                       static_cast<Impl*>(self)->open_memo_now();
                     }),
                     this);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                       static_cast<Impl*>(self)->quit_requested();
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), memo_item_);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
    // New menu items start out hidden; without this the tray menu would come up empty.
    gtk_widget_show_all(menu);
    indicator_ =
        app_indicator_new("mireudam", kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator_, trial ? "미르담 · 체험" : "미르담");
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // A middle click on the icon acts as the open entry. The target has to be an item of the menu
    // set above.
    app_indicator_set_secondary_activate_target(indicator_, open);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

  // A tray host shows the indicator; without one a hidden main window could not come back.
  bool tray_is_shown() {
    if (indicator_ == nullptr) return false;
    gboolean connected = FALSE;
    g_object_get(indicator_, "connected", &connected, nullptr);
    return connected != FALSE;
  }

  shell::QuitServices quit_services() {
    return shell::QuitServices{&events, [] { shell::start_forced_end_thread(); }};
  }

  void quit_requested() { shell::request_quit(*this, quit_services()); }

  // Decides what closing means. The memo is just hidden. Any other label, the empty one included,
  // counts as the main window: without a visible tray it leads to a quit request, with one the
  // shared shell code decides.
  void on_close_requested(const std::string& label) {
    if (label == shell::kMemoWindow) {
      (void)hide_window(label);
      return;
    }
    if (!tray_is_shown()) {
      quit_requested();
      return;
    }
    shell::on_main_close_requested(*this, quit_services());
  }

  // Reads `options` as a JSON object, with missing keys taking the defaults given here. The answer
  // is null when cancelled, an array of paths with "multiple" set, else one path as a string.
  Result<nlohmann::json> run_file_dialog(const nlohmann::json& options,
                                         GtkFileChooserAction action) {
    const bool directory = options.value("directory", false);
    if (directory) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    const std::string title = options.value("title", std::string());
    WebWindow* main = find(shell::kMainWindow);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), main != nullptr ? GTK_WINDOW(main->window) : nullptr, action, "취소",
        GTK_RESPONSE_CANCEL, action == GTK_FILE_CHOOSER_ACTION_SAVE ? "저장" : "열기",
        GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.value("multiple", false));
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const std::string start = options.value("defaultPath", std::string());
    if (!start.empty()) {
      // For a save, a start that is not an existing folder is split: "/tmp/a/plan.txt" opens
      // "/tmp/a" with "plan.txt" filled in as the name. In the other cases `start` is taken as the
      // folder itself.
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE &&
          !g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
        gchar* folder = g_path_get_dirname(start.c_str());
        gchar* name = g_path_get_basename(start.c_str());
        gtk_file_chooser_set_current_folder(chooser, folder);
        gtk_file_chooser_set_current_name(chooser, name);
        g_free(folder);
        g_free(name);
      } else {
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
      }
    }
    if (options.contains("filters") && options["filters"].is_array()) {
      for (const nlohmann::json& filter : options["filters"]) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.value("name", std::string()).c_str());
        if (filter.contains("extensions") && filter["extensions"].is_array()) {
          for (const nlohmann::json& extension : filter["extensions"]) {
            if (!extension.is_string()) continue;
            const std::string text = extension.get<std::string>();
            // "txt" becomes the pattern "*.txt", while "*" is passed on unchanged; prefixed, it
            // would be "*.*" and miss names without a dot.
            gtk_file_filter_add_pattern(gtk_filter, text == "*" ? "*" : ("*." + text).c_str());
          }
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);
      }
    }
    nlohmann::json answer;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      nlohmann::json paths = nlohmann::json::array();
      for (GSList* item = files; item != nullptr; item = item->next) {
        paths.push_back(static_cast<const char*>(item->data));
      }
      g_slist_free_full(files, g_free);
      if (options.value("multiple", false)) {
        answer = std::move(paths);
      } else if (!paths.empty()) {
        answer = paths[0];
      }
    }
    gtk_widget_destroy(dialog);
    return answer;
  }

  static void start_dragging(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    gint x = 0;
    gint y = 0;
    // No GDK press event reaches this function, so the drag is started from the pointer's present
    // position in root coordinates, with 1 naming the primary mouse button.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
  }

  void watch_single_instance() {
    // Without a single-instance service, or with no descriptor to listen on, there is nothing to
    // watch.
    if (!instance || instance->listener() < 0) return;
    GIOChannel* channel = g_io_channel_unix_new(instance->listener());
    g_io_add_watch(
        channel, G_IO_IN,
        +[](GIOChannel*, GIOCondition, gpointer self) -> gboolean {
          auto* impl = static_cast<Impl*>(self);
          if (impl->instance->accept_request()) {
            impl->run_service(shell::ShellServiceKind::kSingleInstance);
          }
          return G_SOURCE_CONTINUE;
        },
        this);
    // The watch keeps its own reference. Dropping this one does not close the descriptor, which
    // stays with `instance`.
    g_io_channel_unref(channel);
  }

  static void on_shortcut(const char*, void* self) {
    static_cast<Impl*>(self)->run_service(shell::ShellServiceKind::kGlobalShortcuts);
  }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "mrd-label"));
    static_cast<Impl*>(self)->on_close_requested(label != nullptr ? label : "");
    return TRUE;  // windows are hidden or the program ends; GTK never destroys them itself
  }

  static gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_widget_hide(widget);
    return FALSE;
  }

  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self) {
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "mrd-label"));
    if (WebWindow* window = static_cast<Impl*>(self)->find(label != nullptr ? label : "")) {
      // Other state changes, such as maximising, also arrive here and must leave the flag alone.
      // When fullscreen did change, the window manager's word replaces what set_fullscreen stored.
      if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
        window->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      }
    }
    return FALSE;
  }

  // Windows stay on the program's own pages; other https addresses open in the browser.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri != nullptr ? uri : "";
    // A new-window request is not granted even for the program's own pages; it goes on to the
    // refusal below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && url.starts_with(impl->origin_)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (shell::check_open_url(url)) (void)impl->open_url(url);
    return TRUE;
  }

  // Only the editing entries (cut, copy, paste, select all) stay in the web view's own menu.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
    // A copy is walked because webkit_context_menu_remove changes the menu's own list during the
    // loop.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item != nullptr; item = item->next) {
      auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
      switch (webkit_context_menu_item_get_stock_action(entry)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
          break;
        default:
          webkit_context_menu_remove(menu, entry);
      }
    }
    g_list_free(items);
    // TRUE tells WebKit not to show the menu, which is what an empty one needs.
    return webkit_context_menu_get_n_items(menu) == 0;
  }

  std::thread::id gtk_thread_;
  SystemRandom random_;
  std::unique_ptr<shell::Bridge> bridge_;
  std::string origin_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, WebWindow> windows_;  // GTK thread only
  AppIndicator* indicator_ = nullptr;
  GtkWidget* memo_item_ = nullptr;
  std::atomic<bool> exiting_{false};
  std::mutex exit_mu_;
  std::optional<int> exit_code_;  // guarded by exit_mu_
  std::stop_source stop_;
  // Both pools are declared last and so destroyed first, while the members above that a task may
  // use still exist.
  dispatch::WorkerPool blocking_{"blocking", 0, 8, std::chrono::seconds(10)};
  dispatch::WorkerPool async_{"async", 0, 16, std::chrono::seconds(10)};
};

GtkShell::GtkShell() : impl_(std::make_unique<Impl>()) {}
GtkShell::~GtkShell() = default;

void GtkShell::register_service(shell::ShellService service) {
  if (service.kind == shell::ShellServiceKind::kSingleInstance) {
    // Claimed at registration, not in run(), so a second start ends here before it opens a bridge
    // or a window. The copy already running hears of it through watch_single_instance.
    impl_->instance = std::make_unique<SingleInstance>("kr.mireudam.app");
    if (impl_->instance->claim() == InstanceClaim::kHandedOver) {
      log::info(kTarget, "이미 실행 중인 미르담에 창을 띄우라고 알렸습니다");
      end_process_now(0);
    }
  }
  impl_->services.push_back(std::move(service));
}

void GtkShell::manage_app_state(std::shared_ptr<app::AppState> state) {
  impl_->app_state_ptr = std::move(state);
}
void GtkShell::manage_update_state(std::shared_ptr<update::UpdateState> state) {
  impl_->update_state_ptr = std::move(state);
}
void GtkShell::set_setup_step(shell::SetupStep step) { impl_->setup_step = std::move(step); }
void GtkShell::set_window_event_handler(shell::WindowEventHandler handler) {
  impl_->window_events = std::move(handler);
}
void GtkShell::set_command_handler(shell::InvokeHandler handler) {
  impl_->commands = std::move(handler);
}
dispatch::EventSink& GtkShell::event_sink() { return impl_->events; }
domain::MemoShortcut& GtkShell::memo_shortcut() { return impl_->shortcuts_; }
dispatch::Desktop& GtkShell::desktop() { return *impl_; }
Result<int> GtkShell::run(const shell::ShellConfiguration& configuration) {
  return impl_->run(configuration);
}

Result<void> GtkShell::setup_desktop(shell::AppHandle&) {
  // Without app state there are no settings or paths to read, so the tray and the early memo
  // window are left out and this counts as success. Closing the main window then asks to quit, as
  // tray_is_shown stays false.
  if (impl_->app_state() == nullptr) return {};
  return impl_->setup_desktop();
}

// The handle goes unused because Impl is itself the handle; this call and the next expect the GTK
// thread.
void GtkShell::open_memo(shell::AppHandle&) { impl_->open_memo_now(); }
void GtkShell::show_main(shell::AppHandle&) { impl_->show_main_now(); }

}  // namespace mireudam::platform::gtk

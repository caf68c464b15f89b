/*
 * Builds a GTK window around one WebKit view and steers both through signal handlers. The
 * constructor stores the owner's callbacks in a heap-held state struct, connects handlers that
 * read it, starts the load and then applies the look. Navigations pass through on_decide_policy,
 * which lets own-origin addresses load and sends others to on_elsewhere; a close request goes to
 * on_close_requested. The fullscreen flag is written both by its setter and by the window
 * manager's reports. Printing runs an inner main loop until the operation ends.
 */
#include "platform/gtk/web_window.h"

#include <string>
#include <utility>

#include "platform/gtk/gtk_native.h"

namespace mireudam::platform::gtk {
namespace {

using Native = WebWindow::Native;

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* native = static_cast<Native*>(data);
  if (native->handlers.on_close_requested) native->handlers.on_close_requested();
  return TRUE;  // windows are hidden or the program ends; GTK never destroys them itself
}

// Connected only for looks with hide_on_focus_out; FALSE lets GTK's own focus handling go on after
// the hide.
gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // Other state changes, such as maximizing, also arrive here; without this test they could
  // overwrite a fullscreen value that was asked for but not yet confirmed.
  if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
    static_cast<Native*>(data)->fullscreen =
        (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* native = static_cast<Native*>(data);
  // Only these two types carry a navigation action, so the cast below holds for them alone.
  // Returning FALSE leaves response decisions to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      url.starts_with(native->handlers.own_origin)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // New-window requests end here even for the own origin. A request without an address reaches the
  // owner as an empty string.
  webkit_policy_decision_ignore(decision);
  if (native->handlers.on_elsewhere) native->handlers.on_elsewhere(url);
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // Removing an entry changes the menu's own list, so the walk goes over a shallow copy; only the
  // copy's links are freed afterwards.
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
  // TRUE suppresses the menu, so a click where no editing entry applies does not open an empty
  // one.
  return webkit_context_menu_get_n_items(menu) == 0;
}

void apply_look(GtkWidget* widget, const WindowLook& look, Native* native) {
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, look.title.c_str());
  gtk_window_set_default_size(window, look.width, look.height);
  // One positive side is enough to set the hint; the other then goes in as 0.
  if (look.min_width > 0 || look.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = look.min_width;
    hints.min_height = look.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (look.fixed_size) {
    // A window that cannot be resized takes its size from the size request and not from the
    // default size, so the request is what holds it at width x height.
    gtk_widget_set_size_request(widget, look.width, look.height);
    gtk_window_set_resizable(window, FALSE);
  }
  if (!look.frame) gtk_window_set_decorated(window, FALSE);
  if (look.floating) {
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_focus_on_map(window, FALSE);
  }
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (!look.icon_name.empty()) gtk_window_set_icon_name(window, look.icon_name.c_str());
  if (look.hide_on_focus_out) {
    // The handler does not use the data; it is passed so that the destructor's disconnect by data
    // finds this connection too.
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(&on_focus_out), native);
  }
}

}  // namespace

WebContext::WebContext(const std::string& folder) : native_(std::make_unique<Native>()) {
  const std::string data = folder + "/data";
  const std::string cache = folder + "/cache";
  // A null directory leaves that property unset, and the last null ends the argument list.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", folder.empty() ? nullptr : data.c_str(), "base-cache-directory",
      folder.empty() ? nullptr : cache.c_str(), nullptr);
  native_->context = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager, so the one from creation is given up here.
  g_object_unref(manager);
}

WebContext::~WebContext() { g_object_unref(native_->context); }

WebWindow::WebWindow(WebContext& context, const std::string& url, const WindowLook& look,
                     WebWindowHandlers handlers)
    : native_(std::make_unique<Native>()) {
  native_->handlers = std::move(handlers);
  native_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  native_->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context.native().context));
  WebKitSettings* settings = webkit_web_view_get_settings(native_->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(native_->window), GTK_WIDGET(native_->view));
  // Connected before the load starts, so the first navigation is judged as well: `url` itself has
  // to begin with own_origin to be shown.
  g_signal_connect(native_->view, "decide-policy", G_CALLBACK(&on_decide_policy), native_.get());
  // This handler reads no window state, so it gets no data and the destructor need not disconnect
  // it.
  g_signal_connect(native_->view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
  g_signal_connect(native_->window, "delete-event", G_CALLBACK(&on_delete), native_.get());
  g_signal_connect(native_->window, "window-state-event", G_CALLBACK(&on_state), native_.get());
  webkit_web_view_load_uri(native_->view, url.c_str());
  apply_look(native_->window, look, native_.get());
}

// The handlers point at this window's state: none may run once it is gone.
WebWindow::~WebWindow() {
  g_signal_handlers_disconnect_by_data(native_->window, native_.get());
  g_signal_handlers_disconnect_by_data(native_->view, native_.get());
}

void WebWindow::set_title(const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(native_->window), title.c_str());
}

void WebWindow::realize() { gtk_widget_realize(native_->window); }
// Shows the view along with the window; showing the window alone would leave a view that was never
// shown invisible.
void WebWindow::show() { gtk_widget_show_all(native_->window); }
void WebWindow::hide() { gtk_widget_hide(native_->window); }
void WebWindow::present() { gtk_window_present(GTK_WINDOW(native_->window)); }

void WebWindow::present_at(std::uint32_t event_time) {
  gtk_window_present_with_time(GTK_WINDOW(native_->window), event_time);
}

void WebWindow::keep_centred() {
  gtk_window_set_position(GTK_WINDOW(native_->window), GTK_WIN_POS_CENTER_ALWAYS);
}

void WebWindow::deiconify() { gtk_window_deiconify(GTK_WINDOW(native_->window)); }
void WebWindow::iconify() { gtk_window_iconify(GTK_WINDOW(native_->window)); }

void WebWindow::toggle_maximize() {
  GtkWindow* window = GTK_WINDOW(native_->window);
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

void WebWindow::start_dragging() {
  GdkDisplay* display = gtk_widget_get_display(native_->window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  gint x = 0;
  gint y = 0;
  // The move drag needs the pointer in root-window coordinates, which this call gives; the 1 below
  // is the primary mouse button.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(native_->window), 1, x, y, GDK_CURRENT_TIME);
}

void WebWindow::focus_view() { gtk_widget_grab_focus(GTK_WIDGET(native_->view)); }

bool WebWindow::fullscreen() const { return native_->fullscreen; }

void WebWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(native_->window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(native_->window));
  }
  // The window manager confirms later; the state asked for is the one to answer meanwhile.
  native_->fullscreen = fullscreen;
}

void WebWindow::set_zoom(double factor) { webkit_web_view_set_zoom_level(native_->view, factor); }

namespace {

// How a print operation ended, and the loop that waits for it.
struct PrintWait {
  GMainLoop* loop = nullptr;
  // Empty means that printing did not fail, so on_print_failed fills in a text even when the error
  // brings none.
  std::string error;
};

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* wait = static_cast<PrintWait*>(data);
  wait->error = error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// WebKit emits "finished" after "failed" too, so ending the loop here covers both outcomes, with
// the error already stored.
void on_print_finished(WebKitPrintOperation*, gpointer data) {
  g_main_loop_quit(static_cast<PrintWait*>(data)->loop);
}

}  // namespace

// The page's own window.print() is held back by the engine while any request of the page is
// still open, and the event stream always is: the print operation is started from here instead.
Result<void> WebWindow::print() {
  WebKitPrintOperation* operation = webkit_print_operation_new(native_->view);
  PrintWait wait;
  wait.loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(operation, "failed", G_CALLBACK(&on_print_failed), &wait);
  g_signal_connect(operation, "finished", G_CALLBACK(&on_print_finished), &wait);
  const WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(operation, GTK_WINDOW(native_->window));
  // Only a confirmed dialog starts a print job to wait for; after a cancel, no signal would come
  // to end the loop.
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) g_main_loop_run(wait.loop);
  // `wait` lives on this stack frame, so no handler may keep its address past this call, even if
  // something else still holds the operation.
  g_signal_handlers_disconnect_by_data(operation, &wait);
  g_object_unref(operation);
  g_main_loop_unref(wait.loop);
  if (!wait.error.empty()) return fail(std::move(wait.error));
  return {};
}

}  // namespace mireudam::platform::gtk

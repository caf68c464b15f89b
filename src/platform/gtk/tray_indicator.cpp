/*
 * Builds a three-item menu, hands it to an app indicator and routes each item's activate signal to
 * a std::function. The signals carry raw pointers to callbacks inside the heap-held state, so that
 * state must stay in place while the items can fire. The destructor disconnects the handlers by
 * those same addresses before the state is freed.
 */
#include "platform/gtk/tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <utility>

namespace mireudam::platform::gtk {
namespace {

void run_callback(GtkMenuItem*, gpointer data) {
  auto* callback = static_cast<std::function<void()>*>(data);
  // With no callback set the item does nothing; calling an empty std::function would throw.
  if (*callback) (*callback)();
}

GtkWidget* menu_item(const std::string& label, std::function<void()>& on_activate) {
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  g_signal_connect(item, "activate", G_CALLBACK(&run_callback), &on_activate);
  return item;
}

}  // namespace

struct TrayIndicator::Native {
  TrayMenu menu;
  GtkWidget* open = nullptr;
  GtkWidget* memo = nullptr;
  GtkWidget* quit = nullptr;
  AppIndicator* indicator = nullptr;
};

TrayIndicator::TrayIndicator(TrayMenu menu) : native_(std::make_unique<Native>()) {
  native_->menu = std::move(menu);
  // The addresses connected below must be those of the stored copy: the parameter is gone once the
  // constructor returns, and its callbacks have been moved out already.
  TrayMenu& items = native_->menu;
  GtkWidget* gtk_menu = gtk_menu_new();
  native_->open = menu_item(items.open_label, items.on_open);
  native_->memo = menu_item(items.memo_label, items.on_memo);
  native_->quit = menu_item(items.quit_label, items.on_quit);
  gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), native_->open);
  gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), native_->memo);
  gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), native_->quit);
  gtk_widget_show_all(gtk_menu);
  native_->indicator = app_indicator_new(items.id.c_str(), items.icon_name.c_str(),
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(native_->indicator, items.title.c_str());
  app_indicator_set_menu(native_->indicator, GTK_MENU(gtk_menu));
  app_indicator_set_secondary_activate_target(native_->indicator, native_->open);
  app_indicator_set_status(native_->indicator, APP_INDICATOR_STATUS_ACTIVE);
}

// The items' handlers point at the callbacks held here: none may run once they are gone.
TrayIndicator::~TrayIndicator() {
  TrayMenu& items = native_->menu;
  g_signal_handlers_disconnect_by_data(native_->open, &items.on_open);
  g_signal_handlers_disconnect_by_data(native_->memo, &items.on_memo);
  g_signal_handlers_disconnect_by_data(native_->quit, &items.on_quit);
}

void TrayIndicator::set_memo_label(const std::string& label) {
  gtk_menu_item_set_label(GTK_MENU_ITEM(native_->memo), label.c_str());
}

bool TrayIndicator::shown() const {
  // g_object_get writes a gboolean, which is an int, through this pointer; a C++ bool would be too
  // small for it.
  gboolean connected = FALSE;
  g_object_get(native_->indicator, "connected", &connected, nullptr);
  return connected != FALSE;
}

}  // namespace mireudam::platform::gtk

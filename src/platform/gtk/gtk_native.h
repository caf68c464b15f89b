// The GTK and WebKit objects behind the primitives, for the primitives' own files only (a dialog
// needs the window it belongs to). Never included outside src/platform/gtk/.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/web_window.h"

namespace mireudam::platform::gtk {

struct WebContext::Native {
  WebKitWebContext* context = nullptr;
};

struct WebWindow::Native {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool fullscreen = false;
  WebWindowHandlers handlers;
};

}  // namespace mireudam::platform::gtk

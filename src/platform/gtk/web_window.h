// Top-level GTK windows that each show one WebKit view. The views of one WebContext share their
// pages' storage and cache. A window stays on its own origin: any other navigation, and any new
// window a page asks for, is refused and its address handed to the owner; the view's context
// menu keeps only the editing entries (cut, copy, paste, select all). Closing a window only tells
// the owner: GTK never destroys it.
// One thread: the GTK thread (see MainLoop); windows live as long as the loop runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "util/result.h"

namespace mireudam::platform::gtk {

class WebContext {
 public:
  // The pages' storage in <folder>/data and their cache in <folder>/cache; an empty folder
  // leaves both where WebKit keeps them by default.
  explicit WebContext(const std::string& folder);
  ~WebContext();
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  struct Native;
  Native& native() { return *native_; }

 private:
  std::unique_ptr<Native> native_;
};

// How a window looks, set once when it is made.
struct WindowLook {
  std::string title;
  int width = 0;  // the default size
  int height = 0;
  int min_width = 0;  // 0: no minimum size
  int min_height = 0;
  bool fixed_size = false;  // exactly width x height, not resizable
  bool frame = true;        // the system's frame and title bar
  bool floating = false;    // above other windows, in no taskbar or pager, not focused on map
  bool hide_on_focus_out = false;
  std::string icon_name;  // from the icon theme; empty: none
};

struct WebWindowHandlers {
  std::string own_origin;  // "http://127.0.0.1:<port>/": addresses that start with it may load
  std::function<void(const std::string& url)> on_elsewhere;
  std::function<void()> on_close_requested;
};

class WebWindow {
 public:
  // Made hidden, loading `url`.
  WebWindow(WebContext& context, const std::string& url, const WindowLook& look,
            WebWindowHandlers handlers);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  void set_title(const std::string& title);
  // Made ready for showing without showing it, so that the first show is quick.
  void realize();
  void show();
  void hide();
  // Brought forward: now, or as of the input event of `event_time`.
  void present();
  void present_at(std::uint32_t event_time);
  // Centred on every show from now on (a window starts centred on its first).
  void keep_centred();
  void deiconify();
  void iconify();
  void toggle_maximize();
  // Moves with the pointer, as a drag on a title bar does.
  void start_dragging();
  void focus_view();
  // The state asked for last, or the one the window manager reported since.
  bool fullscreen() const;
  void set_fullscreen(bool fullscreen);
  void set_zoom(double factor);
  // The GTK print dialog over the page, which prints with its print styles. Returns once the
  // dialog is closed and, when the teacher printed, once the pages have been handed to the
  // printer (or the file); fails with the print system's reason. Runs the loop meanwhile.
  Result<void> print();

  struct Native;
  Native& native() { return *native_; }

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace mireudam::platform::gtk

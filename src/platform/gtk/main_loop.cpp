/*
 * Runs the GTK main loop and lets other threads put work on it: each task moves to the heap, waits
 * as an idle source and is freed after its one run. Callbacks for watched descriptors stay in the
 * loop object.
 */
#include "platform/gtk/main_loop.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

namespace mireudam::platform::gtk {
namespace {

// Runs a std::function handed over from another thread, once, on the GTK thread.
gboolean run_posted(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  delete task;
  return G_SOURCE_REMOVE;
}

}  // namespace

MainLoop::MainLoop() = default;
MainLoop::~MainLoop() = default;

Result<void> MainLoop::open() {
  gtk_thread_ = std::this_thread::get_id();
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail(std::string("화면에 창을 열 수 없습니다(디스플레이에 닿지 못함)."));
  }
  return {};
}

void MainLoop::run() { gtk_main(); }

void MainLoop::quit() {
  // Posted so that gtk_main_quit runs on the GTK thread; asked for before run(), it waits in the
  // queue.
  post([] { gtk_main_quit(); });
}

void MainLoop::post(std::function<void()> task) {
  g_idle_add(run_posted, new std::function<void()>(std::move(task)));
}

void MainLoop::watch_readable(int descriptor, std::function<void()> on_readable) {
  // GLib keeps this function's bare address, which the unique_ptr holds steady when the vector
  // grows.
  watches_.push_back(std::make_unique<std::function<void()>>(std::move(on_readable)));
  GIOChannel* channel = g_io_channel_unix_new(descriptor);
  g_io_add_watch(
      channel, G_IO_IN,
      +[](GIOChannel*, GIOCondition, gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_CONTINUE;
      },
      watches_.back().get());
  g_io_channel_unref(channel);
}

}  // namespace mireudam::platform::gtk

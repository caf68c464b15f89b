/*
 * Reads and writes the desktop clipboard from any thread while touching GTK only on its own
 * thread. Calls from elsewhere post a task to the main loop and then sleep on a shared meeting
 * point until the task answers or the time limit passes. A read takes two steps there: the task
 * sends the request, and a callback later delivers the text.
 */
#include "platform/gtk/clipboard.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace mireudam::platform::gtk {
namespace {

using ReadAnswer = Result<std::optional<std::string>>;

// The meeting point of one posted access and its caller; shared, so neither outlives the other's
// use of it.
template <class R>
struct Pending {
  std::mutex mu;
  std::condition_variable done_cv;
  std::optional<R> answer;  // guarded by mu

  void finish(R value) {
    {
      std::lock_guard lock(mu);
      // The first answer stands; a later one is ignored.
      if (answer) return;
      answer.emplace(std::move(value));
    }
    done_cv.notify_all();
  }

  R wait(std::chrono::milliseconds bound) {
    std::unique_lock lock(mu);
    // The predicate also covers an answer that arrived before the wait began, whose notification
    // nobody heard.
    if (!done_cv.wait_for(lock, bound, [&] { return answer.has_value(); })) {
      return fail(std::string(kClipboardHeld));
    }
    return std::move(*answer);
  }
};

::GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

void set_text(std::string_view text) {
  gtk_clipboard_set_text(clipboard(), text.data(), static_cast<gint>(text.size()));
}

std::optional<std::string> text_of(const gchar* text) {
  // No text on the clipboard is a successful read with an empty optional, distinct from an empty
  // string.
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

void on_text(::GtkClipboard*, const gchar* text, gpointer data) {
  // Takes over the heap-held shared pointer made by read_text, so it is freed when this callback
  // returns.
  std::unique_ptr<std::shared_ptr<Pending<ReadAnswer>>> pending(
      static_cast<std::shared_ptr<Pending<ReadAnswer>>*>(data));
  try {
    (*pending)->finish(ReadAnswer(text_of(text)));
  } catch (const std::exception&) {
    (*pending)->finish(fail(std::string(kClipboardPanicked)));
  }
}

}  // namespace

Result<void> DesktopClipboard::write_text(std::string_view text) {
  if (loop_.on_gtk_thread()) {
    try {
      set_text(text);
      return {};
    } catch (const std::exception&) {
      return fail(std::string(kClipboardPanicked));
    }
  }
  auto pending = std::make_shared<Pending<Result<void>>>();
  // The text is copied because the caller may time out and release its own buffer before the task
  // runs.
  loop_.post([pending, copy = std::string(text)] {
    try {
      set_text(copy);
      pending->finish({});
    } catch (const std::exception&) {
      pending->finish(fail(std::string(kClipboardPanicked)));
    }
  });
  return pending->wait(bound_);
}

Result<std::optional<std::string>> DesktopClipboard::read_text() {
  if (loop_.on_gtk_thread()) {
    // Here no other thread can answer for us: GTK's own waiting read keeps the loop turning.
    gchar* text = gtk_clipboard_wait_for_text(clipboard());
    std::optional<std::string> answer = text_of(text);
    g_free(text);
    return answer;
  }
  auto pending = std::make_shared<Pending<ReadAnswer>>();
  loop_.post([pending] {
    try {
      // GTK's callback carries only a raw pointer, so a shared pointer on the heap keeps the
      // meeting point alive until on_text runs.
      gtk_clipboard_request_text(clipboard(), on_text,
                                 new std::shared_ptr<Pending<ReadAnswer>>(pending));
    } catch (const std::exception&) {
      pending->finish(fail(std::string(kClipboardPanicked)));
    }
  });
  return pending->wait(bound_);
}

}  // namespace mireudam::platform::gtk

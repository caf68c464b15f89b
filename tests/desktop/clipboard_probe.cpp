// Checks the desktop clipboard against another X client (xclip). Run by clipboard_test.sh on a
// virtual display; prints what failed and exits non-zero.
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/gtk/clipboard.h"
#include "platform/gtk/main_loop.h"

namespace {

using mireudam::platform::gtk::DesktopClipboard;
using mireudam::platform::gtk::MainLoop;

int failures = 0;

// Counts a failure and goes on, so one run reports what fails in the later steps too.
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
  }
}

// Returns what the command wrote to stdout, or an empty string if the pipe could not be opened.
// The exit status is dropped, so callers judge by the output alone.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// xclip hands the selection to a process of its own and returns before that process has taken
// it: waits until `command` (an xclip read) prints what contains `wanted`, 10 s at most, so that a
// busy machine does not read the previous owner's content.
void wait_for_clipboard(const std::string& command, const std::string& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Running out of time is not reported here; the check that follows the wait fails instead.
  while (run(command).find(wanted) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string png = argv[1];
  MainLoop loop;
  std::promise<bool> opened;
  // The loop is opened and run on this one thread. The promise is set before run(), which blocks
  // until quit(), so main learns the result first.
  std::thread gtk([&] {
    bool ok = loop.open().has_value();
    opened.set_value(ok);
    if (ok) loop.run();
  });
  if (!opened.get_future().get()) {
    // The thread has to be joined before returning, because destroying a joinable std::thread ends
    // the program.
    gtk.join();
    std::fprintf(stderr, "FAIL: no display\n");
    return 1;
  }
  DesktopClipboard clipboard(loop);

  const std::string korean = "학생A는 과학 탐구 활동에서 가설을 세웠습니다.\n둘째 줄 ✓";
  check(clipboard.write_text(korean).has_value(), "write from a worker");
  check(run("timeout 10 xclip -selection clipboard -o") == korean, "xclip reads the written text");

  const std::string typed = "붙여 넣은 답변 <<<MRD:END:abc>>>";
  // The single quotes keep the shell from reading the angle brackets as redirections, so the text
  // must hold no single quote itself. printf '%s' adds no newline, which the exact comparison
  // below relies on. Output goes to /dev/null because the xclip process left behind would
  // otherwise hold the pipe open and run() would wait for its end.
  run("printf '%s' '" + typed + "' | xclip -selection clipboard -i >/dev/null 2>&1");
  wait_for_clipboard("timeout 5 xclip -selection clipboard -o 2>/dev/null", typed);
  auto read = clipboard.read_text();
  check(read.has_value() && read->value_or("") == typed, "reads the text set by xclip");

  run("xclip -selection clipboard -t image/png -i < '" + png + "' >/dev/null 2>&1");
  wait_for_clipboard("timeout 5 xclip -selection clipboard -t TARGETS -o 2>/dev/null", "image/png");
  read = clipboard.read_text();
  // The outer value says that the read succeeded, the inner one that there was text; a picture
  // gives the first without the second.
  check(read.has_value() && !read->has_value(), "a picture only reads as no text");

  // Keeps the GTK thread asleep for a second. The clock starts after the post, when part of that
  // second may be gone, hence the bound of 900 ms.
  loop.post([] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
  const auto start = std::chrono::steady_clock::now();
  check(clipboard.write_text("바쁜 동안").has_value(), "write while the GTK thread is busy");
  read = clipboard.read_text();
  check(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(900),
        "the access waited for the busy GTK thread");
  check(read.has_value() && read->value_or("") == "바쁜 동안", "read after the busy GTK thread");

  std::promise<std::optional<std::string>> on_gtk;
  // Here the reader is the thread that serves the clipboard, so a read that queued work and waited
  // for it would wait for itself. The wait of 5 s turns that into a failed check.
  loop.post([&] {
    auto text = clipboard.read_text();
    on_gtk.set_value(text ? *text : std::nullopt);
  });
  auto answer = on_gtk.get_future();
  check(answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
            answer.get().value_or("") == "바쁜 동안",
        "a read on the GTK thread itself returns");

  loop.quit();
  gtk.join();
  return failures == 0 ? 0 : 1;
}

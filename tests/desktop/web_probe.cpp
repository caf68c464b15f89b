// A window of the program's own kind (the GTK web window of the desktop shell, with its engine
// and settings) on a page address, driven line by line through stdin, for the desktop tests of
// the page (ui/tests/desktop/). Each command line gets one answer line on stdout:
//   eval <base64 of an async function body>  ok <what the body returned, a string> | error <why>
//   snapshot <name> [<png path>]            ok: the visible page kept as <name> (and written)
//   diff <a> <b> <x> <y> <w> <h>            ok <pixels of either not found in the other within one
//                                           pixel> inside the rectangle
//   quit
// "ready" is printed once the page has loaded. Errors of the page (uncaught errors, rejected
// promises, console errors, content-policy violations) are gathered from its start in
// window.__probeProblems, which a test reads.
// Usage: mireudam_web_probe <page address> <width> <height>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/gtk/gtk_native.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/web_window.h"

namespace {

namespace gtk = mireudam::platform::gtk;

constexpr const char* kProblemWatch = R"JS(
window.__probeProblems = [];
const note = (text) => window.__probeProblems.push(String(text));
window.addEventListener('error', (e) => note('page error: ' + e.message));
window.addEventListener('unhandledrejection', (e) => note('unhandled rejection: ' + (e.reason && e.reason.stack || e.reason)));
document.addEventListener('securitypolicyviolation', (e) => note('content policy: ' + e.violatedDirective + ' ' + e.blockedURI));
const error = console.error.bind(console);
console.error = (...args) => { note('console error: ' + args.map(String).join(' ')); error(...args); };
)JS";

struct Probe {
  gtk::MainLoop* loop = nullptr;
  gtk::WebWindow* window = nullptr;
  std::string input;
  bool busy = false;
  std::map<std::string, cairo_surface_t*> shots;
};

void answer(const std::string& line) {
  std::string out = line;
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  out += '\n';
  (void)!::write(1, out.data(), out.size());
}

WebKitWebView* view_of(Probe& probe) { return probe.window->native().view; }

void next_command(Probe& probe);

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    answer(std::string("error ") + (error != nullptr ? error->message : "no value"));
    if (error != nullptr) g_error_free(error);
  } else {
    char* text = jsc_value_is_undefined(value) ? g_strdup("") : jsc_value_to_string(value);
    answer(std::string("ok ") + text);
    g_free(text);
    g_object_unref(value);
  }
  probe->busy = false;
  next_command(*probe);
}

struct ShotRequest {
  Probe* probe;
  std::string name;
  std::string path;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShotRequest> request(static_cast<ShotRequest*>(data));
  GError* error = nullptr;
  cairo_surface_t* shot =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (shot == nullptr) {
    answer(std::string("error ") + (error != nullptr ? error->message : "no snapshot"));
    if (error != nullptr) g_error_free(error);
  } else {
    // Copied onto a plain image surface of known layout for the comparisons.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_t* measure = cairo_create(shot);
    cairo_clip_extents(measure, &x1, &y1, &x2, &y2);
    cairo_destroy(measure);
    cairo_surface_t* image = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(x2 - x1), static_cast<int>(y2 - y1));
    cairo_t* paint = cairo_create(image);
    cairo_set_source_surface(paint, shot, 0, 0);
    cairo_paint(paint);
    cairo_destroy(paint);
    cairo_surface_destroy(shot);
    cairo_surface_flush(image);
    auto& kept = request->probe->shots[request->name];
    if (kept != nullptr) cairo_surface_destroy(kept);
    kept = image;
    if (!request->path.empty()) cairo_surface_write_to_png(image, request->path.c_str());
    answer("ok");
  }
  request->probe->busy = false;
  next_command(*request->probe);
}

// Pixels inside the rectangle of one kept snapshot whose colour is found nowhere within one
// pixel of the same place in the other (either way round), beyond a trace of smoothing: text
// drawn a fraction of a pixel apart counts nothing, text a letter apart counts its ink.
bool near(const unsigned char* a, const unsigned char* b) {
  for (int channel = 0; channel < 3; ++channel) {
    if (std::abs(a[channel] - b[channel]) > 24) return false;
  }
  return true;
}

long unmatched(cairo_surface_t* a, cairo_surface_t* b, int x, int y, int w, int h) {
  const int width = std::min(cairo_image_surface_get_width(a), cairo_image_surface_get_width(b));
  const int height = std::min(cairo_image_surface_get_height(a), cairo_image_surface_get_height(b));
  const int stride_a = cairo_image_surface_get_stride(a);
  const int stride_b = cairo_image_surface_get_stride(b);
  const unsigned char* data_a = cairo_image_surface_get_data(a);
  const unsigned char* data_b = cairo_image_surface_get_data(b);
  long count = 0;
  for (int row = std::max(0, y); row < std::min(height, y + h); ++row) {
    for (int col = std::max(0, x); col < std::min(width, x + w); ++col) {
      const unsigned char* pa = data_a + row * stride_a + col * 4;
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy) {
        for (int dx = -1; dx <= 1 && !found; ++dx) {
          const int r = row + dy, c = col + dx;
          if (r < 0 || c < 0 || r >= height || c >= width) continue;
          found = near(pa, data_b + r * stride_b + c * 4);
        }
      }
      if (!found) ++count;
    }
  }
  return count;
}

long differing(cairo_surface_t* a, cairo_surface_t* b, int x, int y, int w, int h) {
  return unmatched(a, b, x, y, w, h) + unmatched(b, a, x, y, w, h);
}

void run_command(Probe& probe, const std::string& line) {
  const auto space = line.find(' ');
  const std::string op = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (op == "quit") {
    probe.loop->quit();
    return;
  }
  if (op == "eval") {
    gsize length = 0;
    guchar* body = g_base64_decode(rest.c_str(), &length);
    const std::string script(reinterpret_cast<char*>(body), length);
    g_free(body);
    probe.busy = true;
    webkit_web_view_call_async_javascript_function(view_of(probe), script.c_str(),
                                                   static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, &on_evaluated, &probe);
    return;
  }
  if (op == "snapshot") {
    const auto gap = rest.find(' ');
    auto* request = new ShotRequest{&probe, rest.substr(0, gap),
                                    gap == std::string::npos ? "" : rest.substr(gap + 1)};
    probe.busy = true;
    webkit_web_view_get_snapshot(view_of(probe), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, &on_snapshot, request);
    return;
  }
  if (op == "diff") {
    char a[128] = {}, b[128] = {};
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(rest.c_str(), "%127s %127s %d %d %d %d", a, b, &x, &y, &w, &h) != 6 ||
        probe.shots.count(a) == 0 || probe.shots.count(b) == 0) {
      answer("error bad diff: " + rest);
      return;
    }
    answer("ok " + std::to_string(differing(probe.shots[a], probe.shots[b], x, y, w, h)));
    return;
  }
  answer("error unknown command: " + op);
}

// Runs the commands that have arrived, one at a time: an asynchronous one holds the rest back
// until it has answered.
void next_command(Probe& probe) {
  while (!probe.busy) {
    const auto end = probe.input.find('\n');
    if (end == std::string::npos) return;
    const std::string line = probe.input.substr(0, end);
    probe.input.erase(0, end + 1);
    if (!line.empty()) run_command(probe, line);
  }
}

// The address without its fragment, which the page may rewrite (it takes its token out) before
// its load has finished.
std::string without_fragment(const std::string& address) {
  return address.substr(0, address.find('#'));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_FINISHED && uri != nullptr &&
      without_fragment(*static_cast<std::string*>(data)) == without_fragment(uri)) {
    answer("ready");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mireudam_web_probe <page address> <width> <height>\n");
    return 2;
  }
  const std::string url = argv[1];
  const auto origin_end = url.find('/', url.find("//") + 2);
  const std::string origin = url.substr(0, origin_end + 1);
  gtk::MainLoop loop;
  if (!loop.open()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  gtk::WebContext context("");
  gtk::WindowLook look;
  look.title = "미르담 probe";
  look.width = std::atoi(argv[2]);
  look.height = std::atoi(argv[3]);
  gtk::WebWindowHandlers handlers;
  handlers.own_origin = origin;
  // The window starts on a page of no interest; the problem watch is in place before the page's
  // own first script runs.
  gtk::WebWindow window(context, origin + "probe-start", look, handlers);
  WebKitWebView* view = window.native().view;
  WebKitUserScript* watch = webkit_user_script_new(
      kProblemWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), watch);
  webkit_user_script_unref(watch);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed),
                   const_cast<std::string*>(&url));
  webkit_web_view_load_uri(view, url.c_str());
  window.show();
  Probe probe;
  probe.loop = &loop;
  probe.window = &window;
  loop.watch_readable(0, [&probe, &loop] {
    char buffer[65536];
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) {
      loop.quit();
      return;
    }
    probe.input.append(buffer, static_cast<std::size_t>(n));
    next_command(probe);
  });
  loop.run();
  for (auto& [name, shot] : probe.shots) cairo_surface_destroy(shot);
  return 0;
}

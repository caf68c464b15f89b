/*
 * Decides whether closing the main window hides it or quits, and carries a quit through. A close
 * reads the saved workbench settings: with close_to_tray the window is hidden and a notice shown
 * until tray_hinted is saved; otherwise, or without an app state, it becomes a quit. A quit tells
 * the page first and then arms the forced end, so a page that does not answer cannot keep the
 * process alive.
 */
#include "shell/internal/close_and_quit.h"

#include <fmt/format.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/log.h"
#include "dispatch/event_sink.h"
#include "domain/settings_workers.h"
#include "platform/process_end.h"
#include "shell/internal/window_tokens.h"
#include "state/app_state.h"
#include "storage/record_store.h"
#include "storage/settings.h"

namespace mireudam::shell {
namespace {

constexpr std::string_view kTarget = "mireudam::shell::desktop";

constexpr std::string_view kCloseToTrayNotice =
    "창을 닫아도 트레이에 남아 있어요.\n\n화면 오른쪽 아래 트레이의 미르담 아이콘을 누르면 다시 "
    "열리고, 아이콘 메뉴의 「끝내기」로 끝낼 수 있어요. 반 전체 초안은 창을 닫아도 계속 써요."
    "\n\n설정 › 트레이·3초 메모에서 바꿀 수 있어요.";

}  // namespace

void on_main_close_requested(shell::AppHandle& app, const QuitServices& services) {
  state::AppState* state = app.app_state();
  if (state == nullptr) {
    request_quit(app, services);
    return;
  }
  // A copy: the temporary from store_read is gone at the end of this statement, before
  // notify_close_to_tray saves through the same state.
  const storage::Settings settings = state->store_read().settings_snapshot();
  const storage::WorkbenchSettings workbench = storage::workbench_or_default(settings);
  if (!workbench.close_to_tray) {
    request_quit(app, services);
    return;
  }
  (void)app.hide_window(kMainWindow);
  if (!workbench.tray_hinted) notify_close_to_tray(app, services, settings);
}

void request_quit(shell::AppHandle& app, const QuitServices& services) {
  // With no page to tell, or no way to reach it, the exit is requested directly.
  if (!app.has_window(kMainWindow) || services.events == nullptr) {
    app.request_exit(0);
    return;
  }
  if (auto sent = services.events->send(kMainWindow, "app:quit-requested", "null"); !sent) {
    log::warn(kTarget, fmt::format("끝낸다는 알림을 보내지 못했습니다: {}", sent.error()));
    app.request_exit(0);
    return;
  }
  if (services.start_forced_end) services.start_forced_end();
}

void notify_close_to_tray(shell::AppHandle& app, const QuitServices& services,
                          const storage::Settings& settings) {
  state::AppState* state = app.app_state();
  if (state != nullptr) {
    storage::Settings next = settings;
    storage::WorkbenchSettings workbench = storage::workbench_or_default(settings);
    workbench.tray_hinted = true;
    next.workbench = workbench;
    // A failed save leaves tray_hinted unset, so the notice returns at a later close; the message
    // below is shown either way.
    auto saved = domain::save_settings(state->store(), std::move(next));
    if (!saved) {
      log::warn(kTarget,
                fmt::format("트레이 안내를 본 것을 저장하지 못했습니다: {}", saved.error()));
    } else if (services.events != nullptr) {
      dispatch::emit_to(*services.events, kMainWindow, "settings:changed", storage::settings_json(*saved));
    }
  }
  app.show_message(
      shell::MessageWindow{"미르담", shell::MessageKind::kInfo, std::string(kCloseToTrayNotice)}, {});
}

void start_forced_end_thread(int exit_code) {
  static std::atomic<bool> started{false};
  // exchange returns the earlier value, so only the first call starts a thread: after calls with 0
  // and then 1, the forced end uses 0.
  if (started.exchange(true)) return;
  std::thread([exit_code] {
    std::this_thread::sleep_for(kForcedEndDelay);
    log::info(kTarget, "5초 안에 끝나지 않아 바로 끝냅니다");
    platform::end_process_now(exit_code);
  }).detach();
}

}  // namespace mireudam::shell

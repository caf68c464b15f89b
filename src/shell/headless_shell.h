// The headless shell: runs the program without any window, for machines without a display and
// for scripted runs. Windows exist only as names and titles; messages are written to standard
// error (and count as closed at once); events for the page go nowhere. The event loop runs the
// setup step first and ends on an exit request or when the process is asked to terminate
// (SIGTERM, exit code 0). The blocking pool and the run time are small worker pools that are
// stopped and joined when the loop ends.
// Thread rule: configure and run on the main thread; the AppHandle is thread-safe.
#pragma once

#include <memory>

#include "shell/app_shell.h"

namespace mireudam::shell {

class HeadlessShell final : public Shell {
 public:
  HeadlessShell();
  ~HeadlessShell() override;

  void register_service(ShellService service) override;
  void manage_app_state(std::shared_ptr<state::AppState> state) override;
  void manage_update_state(std::shared_ptr<update::UpdateState> state) override;
  void set_setup_step(SetupStep step) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_command_handler(InvokeHandler handler) override;
  dispatch::EventSink& event_sink() override;
  // Every access fails: there is no display. There is no browser opener either.
  platform::ClipboardBackend* clipboard() override;
  Result<int> run(const ShellConfiguration& configuration) override;

 private:
  class Loop;
  struct Registrations;
  std::unique_ptr<Registrations> registrations_;
};

}  // namespace mireudam::shell

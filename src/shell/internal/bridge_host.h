// What every shell that shows the page keeps around the page bridge: the event streams (made
// before anything else, since the state sends to them from its start; so they go last), the
// random source of the window tokens, and the bridge itself from start() to stop(), on the port
// kept in the data root.
// Thread rule: start() and stop() on the shell's main thread; events() from any thread;
// bridge() while the bridge runs.
#pragma once

#include <memory>

#include "platform/random.h"
#include "shell/app_shell.h"
#include "shell/internal/bridge.h"
#include "shell/internal/event_streams.h"
#include "shell/internal/shell_functions.h"
#include "util/result.h"

namespace mireudam::shell {

class BridgeHost {
 public:
  BridgeHost();
  ~BridgeHost();
  BridgeHost(const BridgeHost&) = delete;
  BridgeHost& operator=(const BridgeHost&) = delete;

  EventStreams& events() { return events_; }

  // Starts the bridge with the shell's command handler (may be empty) and `functions` (which
  // must outlive the bridge); the port is kept in the data root of `state`, or is a free one each
  // time without a state. Fails with the bridge's sentence, and then holds no bridge.
  Result<void> start(InvokeHandler commands, DesktopFunctions& functions,
                     const state::AppState* state);
  // The tokens file of the tests that drive the program (see write_bridge_tokens_file).
  Result<void> write_tokens_file() const;
  // Ends the event streams and the bridge's threads, and lets the bridge go.
  void stop();

  const Bridge& bridge() const { return *bridge_; }

 private:
  platform::SystemRandom random_;
  EventStreams events_;
  std::unique_ptr<Bridge> bridge_;  // from start() to stop()
};

}  // namespace mireudam::shell

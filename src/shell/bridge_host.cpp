/*
 * Owns the Bridge between start and stop: start builds and starts it, stop ends and frees it, and
 * a null bridge_ means none is running. write_tokens_file needs a successful start before it.
 */
#include "shell/internal/bridge_host.h"

#include <utility>

#include "state/app_state.h"

namespace mireudam::shell {

BridgeHost::BridgeHost() = default;
BridgeHost::~BridgeHost() = default;

Result<void> BridgeHost::start(InvokeHandler commands, DesktopFunctions& functions,
                               const state::AppState* state) {
  BridgeOptions options;
  if (state != nullptr) options.port_file = bridge_port_file(state->paths().root);
  bridge_ = std::make_unique<Bridge>(std::move(commands), events_, functions, random_,
                                     std::move(options));
  auto started = bridge_->start();
  // A bridge that failed to start is dropped, so a later stop does nothing.
  if (!started) bridge_.reset();
  return started;
}

Result<void> BridgeHost::write_tokens_file() const { return write_bridge_tokens_file(*bridge_); }

void BridgeHost::stop() {
  if (!bridge_) return;
  bridge_->stop();
  bridge_.reset();
}

}  // namespace mireudam::shell

// The state of the automatic update, registered with the shell beside the application state
// (also when start-up failed, so the update commands can answer). It starts empty; the update
// check fills it in as it learns of a new version. Thread rule: owned by the shell, shared
// with the update tasks.
#pragma once

namespace mireudam::app {

struct UpdateState {};

}  // namespace mireudam::app

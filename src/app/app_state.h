// The application state: the one shared object every command body receives. Built once at start
// by open_app_state, after the data root has been resolved and locked, and kept until the process
// ends; registered with the dispatcher only when the start succeeded. Its members are fixed after
// construction; everything that changes lives behind the locks of the parts that own it.
// Thread-safe to share between all command tasks.
#pragma once

#include <memory>

#include "app/data_paths.h"
#include "app/event_sink.h"
#include "util/result.h"

namespace mireudam::app {

class AppState {
 public:
  AppState(DataPaths paths, EventSink& events);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const DataPaths& paths() const { return paths_; }
  // Where events for the page go.
  EventSink& events() const { return events_; }

 private:
  // Fixed after construction
  const DataPaths paths_;
  EventSink& events_;
  // Still to come with their owners, in this order after paths_: the record store and its
  // read-only view (one shared object), the live scan sessions behind their mutex, the AI
  // runtime's once-set cell, the chat jobs' cancellation tokens behind their mutex.
};

// Opens the data folder: sweeps the left-overs of earlier runs, loads the record store and
// builds the state. Fails only with the store load's sentence; then nothing else is built.
Result<std::unique_ptr<AppState>> open_app_state(DataPaths paths, EventSink& events);

}  // namespace mireudam::app

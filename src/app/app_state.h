// The application state: the one shared object every command body receives. Built once at start,
// after the data folder is locked, and kept until the process ends. Its members are fixed after
// construction; everything that changes lives behind the locks of the parts that own it.
// Thread-safe to share between all command tasks.
#pragma once

#include "app/event_sink.h"

namespace mireudam::app {

class AppState {
 public:
  explicit AppState(EventSink& events) : events_(events) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Where events for the page go.
  EventSink& events() const { return events_; }

 private:
  // Fixed after construction
  EventSink& events_;
};

}  // namespace mireudam::app

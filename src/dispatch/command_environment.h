// CommandEnvironment: what the dispatcher hands every command body of the program it runs in,
// as far as this layer can name it: where events for the page go and the desktop's window
// functions. The application state implements it (state/app_state.h); a command file, which sees
// the state's whole type, reaches the record store and the rest through commands/registration.h.
// Thread-safe to share between all command tasks.
#pragma once

#include "dispatch/desktop.h"
#include "dispatch/event_sink.h"

namespace mireudam::dispatch {

class CommandEnvironment {
 public:
  virtual ~CommandEnvironment() = default;

  // Where events for the page go.
  virtual EventSink& events() const = 0;
  // The desktop shell's window functions; one that has no windows when there is none.
  virtual Desktop& desktop() const = 0;

 protected:
  CommandEnvironment() = default;
  CommandEnvironment(const CommandEnvironment&) = default;
  CommandEnvironment& operator=(const CommandEnvironment&) = default;
};

}  // namespace mireudam::dispatch

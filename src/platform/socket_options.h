// Options on sockets that other libraries open (the page bridge's HTTP server): the library hands
// over the descriptor before it binds, and the option is set here, the one place that speaks to
// the socket interface of the system.
// Any thread; the descriptor belongs to the caller.
#pragma once

namespace mireudam::platform {

// Lets a restarted program bind its port again at once while the old connections wind down
// (SO_REUSEADDR only: no other socket may share the port while it is held). A failure is
// ignored; the bind then fails while the old connections linger, and the caller picks another
// port.
void allow_address_reuse(int socket);

}  // namespace mireudam::platform

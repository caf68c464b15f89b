// Options on sockets that other libraries open (the page bridge's HTTP server): the library hands
// over the descriptor before it binds, and the option is set here, the one place that speaks to
// the socket interface of the system. The library does not hand over the connections it accepts,
// so ending them on stop finds them among the process's open descriptors.
// Any thread; the descriptor belongs to the caller.
#pragma once

namespace mireudam::platform {

// Lets a restarted program bind its port again at once while the old connections wind down
// (SO_REUSEADDR only: no other socket may share the port while it is held). A failure is
// ignored; the bind then fails while the old connections linger, and the caller picks another
// port.
void allow_address_reuse(int socket);

// Sends each write at once instead of holding a short one back until the peer acknowledges the
// last (Nagle's wait, which with the peer's delayed acknowledgement stalls every answer after the
// first on a kept-alive connection by about 40 ms). Set on a listening socket, the connections
// it accepts inherit it. A failure is ignored (answers still arrive, only later).
void send_without_delay(int socket);

// Shuts the reading side of every connection this process accepted on local `port` (the
// listening socket itself is left alone): a thread waiting for the next request on one of them
// wakes at once and sees the connection end, while an answer being written still goes out.
// Sockets that cannot be looked at are skipped.
void end_reading_of_connections(int port);

}  // namespace mireudam::platform

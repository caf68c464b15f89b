#include <sys/socket.h>

#include "platform/socket_options.h"

namespace mireudam::platform {

void allow_address_reuse(int socket) {
  int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace mireudam::platform

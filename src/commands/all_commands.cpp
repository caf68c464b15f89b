#include "commands/all_commands.h"

namespace mireudam::commands {

void register_all_commands(app::CommandRegistry& registry) {
  // Each area adds its call here as it lands.
  (void)registry;
}

}  // namespace mireudam::commands

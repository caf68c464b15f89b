#include "commands/all_commands.h"

#include "commands/archives.h"
#include "commands/catalogs.h"
#include "commands/desktop.h"
#include "commands/finalize.h"
#include "commands/drafts.h"
#include "commands/notes.h"
#include "commands/roster.h"
#include "commands/settings.h"

namespace mireudam::commands {

void register_all_commands(dispatch::CommandRegistry& registry) {
  // Each area adds its call here as it lands.
  register_roster_commands(registry);
  register_notes_commands(registry);
  register_drafts_commands(registry);
  register_settings_commands(registry);
  register_desktop_commands(registry);
  register_archive_commands(registry);
  register_catalog_commands(registry);
  register_finalize_commands(registry);
}

}  // namespace mireudam::commands

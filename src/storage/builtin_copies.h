// Copies of built-in settings files left in the data folder: "providers.json", "sections.json"
// and the prompt templates "templates/<name>.json" that earlier versions copied there. At every
// start an unchanged copy (the bytes of the built-in file of the same path, or of the copy an
// earlier version wrote under that name) is deleted, an edited one is moved to
// `overrides/<same relative name>` where the catalogs read the teacher's own versions, and an
// edited one whose override already exists goes to `_quarantine/assets/`. Nothing is ever
// replaced; every outcome is a log line only, and a copy that cannot be handled stays for the
// next start. Start-up only, one thread, before the data format is read.
#pragma once

#include <filesystem>
#include <span>

#include "platform/file_system.h"
#include "storage/embedded_tree.h"

namespace mireudam::storage {

// Handles every candidate in the order above (templates in listing order) against the built-in
// tree `builtins`, then removes `templates` when it is left empty.
void move_edited_builtin_copies(const std::filesystem::path& data_dir,
                                std::span<const BuiltinEntry> builtins,
                                platform::FileSystem& files);

}  // namespace mireudam::storage

// The teacher's template overrides: any file ending in ".json" in `<data>/overrides/templates`,
// each one template, merged at load into the built-in templates of every school year (replacing
// the built-in template with its id, else added), each year's list ordered by id. Override files
// are only read: never moved, quarantined or deleted. Called by the load, on one thread.
#pragma once

#include <filesystem>
#include <vector>

#include "storage/catalog_years.h"

namespace mireudam::storage {

// The accepted overrides in byte order of their file names, ids pairwise different (the first
// listed wins). Never fails: a file that cannot be read or parsed, and a later one with a taken
// id, is logged and passed over; each accepted one is logged at WARN ("사용자 수정 템플릿 사용").
std::vector<Template> load_user_templates(const std::filesystem::path& data_dir);

// The template year map: exactly the years of `builtin`, each list with every override in place
// of its id or added, then stably sorted by id bytes. No built-in years: empty.
YearMap<std::vector<Template>> merge_user_templates(const YearMap<std::vector<Template>>& builtin,
                                                    const std::vector<Template>& overrides);

}  // namespace mireudam::storage

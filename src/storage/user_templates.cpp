/*
 * Reads the override templates from disk and lays them over the built-in ones. load_user_templates
 * lists the folder, sorts the entries, parses each ".json" file and collects those whose id is
 * still free; merge_user_templates then applies that list to a copy of each built-in year's list.
 * Neither changes its inputs, and a bad file costs only itself, since the loop logs it and goes
 * on.
 */
#include "storage/user_templates.h"

#include <algorithm>
#include <string>

#include "base/log.h"
#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "storage/prompt_template.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kTarget = "mireudam::storage::repo";

// The size test comes first because the subtraction would wrap around for a text shorter than the
// tail.
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::vector<Template> load_user_templates(const std::filesystem::path& data_dir) {
  std::vector<Template> overrides;
  auto entries = platform::list_directory(data_dir / "overrides" / "templates");
  // A folder that cannot be listed gives no overrides, and nothing is logged.
  if (!entries) return overrides;
  // Byte order of the names, so that the same file wins a shared id at every load.
  std::sort(entries->begin(), entries->end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& entry : *entries) {
    const std::string name = text::to_utf8_lossy(entry.name);
    if (!ends_with(name, ".json")) continue;
    auto bytes = platform::read_file(entry.path);
    if (!bytes) {
      log::warn(kTarget, "템플릿을 읽을 수 없어 건너뜀: " + bytes.error().describe(),
                {{"file", name}});
      continue;
    }
    auto parsed = read_template_file(text::strip_utf8_bom(*bytes));
    if (!parsed) {
      log::warn(kTarget, "템플릿을 읽을 수 없어 건너뜀: " + json::json_error_text(parsed.error()),
                {{"file", name}});
      continue;
    }
    const bool taken = std::any_of(overrides.begin(), overrides.end(),
                                   [&](const Template& t) { return t.id == parsed->id; });
    if (taken) {
      log::warn(kTarget, "같은 id의 템플릿이 있어 건너뜀", {{"file", name}, {"id", parsed->id}});
      continue;
    }
    log::warn(kTarget, "사용자 수정 템플릿 사용", {{"file", name}, {"id", parsed->id}});
    overrides.push_back(std::move(*parsed));
  }
  return overrides;
}

YearMap<std::vector<Template>> merge_user_templates(const YearMap<std::vector<Template>>& builtin,
                                                    const std::vector<Template>& overrides) {
  YearMap<std::vector<Template>> merged;
  for (const auto& [year, templates] : builtin) {
    std::vector<Template> list = templates;
    for (const auto& override_template : overrides) {
      // Erasing before adding makes an override replace its built-in: a list with ids a, b and an
      // override b goes to a, then to a and the new b. An id unknown to the year erases nothing
      // and is simply added.
      std::erase_if(list, [&](const Template& t) { return t.id == override_template.id; });
      list.push_back(override_template);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const Template& a, const Template& b) { return a.id < b.id; });
    merged.emplace(year, std::move(list));
  }
  return merged;
}

}  // namespace mireudam::storage

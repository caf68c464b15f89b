// templates_list: the prompt templates of the school year (the settings' year, else the newest
// year that has templates), one entry per template in catalog order; keys a template lacks are
// left out, never null. Reads the records only and cannot fail.
#include <nlohmann/json.hpp>
#include <string>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "state/app_state.h"
#include "storage/prompt_template.h"
#include "storage/record_store_read.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

namespace {

nlohmann::ordered_json template_entry_json(const storage::Template& entry) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = entry.id;
  out["label"] = entry.label;
  out["kind"] = std::string(json::enum_name(entry.kind));
  out["requiredScope"] = std::string(json::enum_name(entry.required_scope));
  out["sectionKeys"] = entry.section_keys;
  out["format"] = std::string(json::enum_name(entry.format));
  out["version"] = entry.version;
  if (entry.stage) out["stage"] = std::string(json::enum_name(*entry.stage));
  if (entry.skeletons) {
    nlohmann::ordered_json skeletons = nlohmann::ordered_json::array();
    for (const storage::SkeletonDef& skeleton : *entry.skeletons) {
      nlohmann::ordered_json item = nlohmann::ordered_json::object();
      item["id"] = skeleton.id;
      item["order"] = skeleton.order;
      skeletons.push_back(std::move(item));
    }
    out["skeletons"] = std::move(skeletons);
  }
  if (entry.system) out["system"] = *entry.system;
  out["body"] = entry.body;
  if (entry.note) out["note"] = *entry.note;
  return out;
}

}  // namespace

void register_templates_commands(dispatch::CommandRegistry& registry) {
  registry.add("templates_list", Pool::kLong, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const storage::Template& entry : (*state)->store_read().templates_for_year()) {
      list.push_back(template_entry_json(entry));
    }
    return list;
  });
}

}  // namespace mireudam::commands

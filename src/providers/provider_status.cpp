/*
 * Writes a provider's status as a JSON object and reads or writes its mode. provider_status_json
 * builds the object from top to bottom, and since ordered_json keeps insertion order, the order of
 * the statements is the order of the keys in the output. Errors and usage figures come from their
 * own serializers.
 */
#include "providers/internal/provider_status.h"

#include <nlohmann/json.hpp>

#include "providers/ai_error_json.h"

namespace mireudam::ai {
namespace {

// An unset value leaves its key out, while a set one is written even when it is false or empty:
// has_key = false gives "hasKey": false.
template <class T>
void put_optional(nlohmann::ordered_json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

// Keeps three states apart under a key that is present in each case: true, false, and null for not
// known.
nlohmann::ordered_json nullable(const std::optional<bool>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

json::ReadResult<ProviderMode> read_provider_mode(std::string_view text) {
  return json::read_text<ProviderMode>(text);
}

void serialize_provider_mode(nlohmann::ordered_json& out, ProviderMode mode) {
  out["mode"] = std::string(json::enum_name(mode));
}

nlohmann::ordered_json provider_status_json(const ProviderStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = std::string(json::enum_name(status.id));
  out["name"] = status.name;
  serialize_provider_mode(out, status.mode);
  out["installed"] = nullable(status.installed);
  out["loggedIn"] = nullable(status.logged_in);
  put_optional(out, "hasKey", status.has_key);
  put_optional(out, "version", status.version);
  put_optional(out, "account", status.account);
  put_optional(out, "plan", status.plan);
  // An unset list gives no "models" key, but a set, empty list gives an empty array.
  if (status.models) {
    nlohmann::ordered_json models = nlohmann::ordered_json::array();
    for (const ModelEntry& model : *status.models) {
      nlohmann::ordered_json entry = nlohmann::ordered_json::object();
      entry["id"] = model.id;
      entry["label"] = model.label;
      entry["free"] = model.free;
      put_optional(entry, "images", model.images);
      if (!model.efforts.empty()) entry["efforts"] = model.efforts;
      models.push_back(std::move(entry));
    }
    out["models"] = std::move(models);
  }
  if (status.sites) {
    nlohmann::ordered_json sites = nlohmann::ordered_json::array();
    for (const ChatSite& site : *status.sites) {
      // Each inner pair begins with a string, so the library builds one object with three members
      // and not an array of pairs.
      sites.push_back(nlohmann::ordered_json{{"id", site.id}, {"label", site.label}, {"url", site.url}});
    }
    out["sites"] = std::move(sites);
  }
  put_optional(out, "dataWarning", status.data_warning);
  put_optional(out, "overrideActive", status.override_active);
  put_optional(out, "binaryPath", status.binary_path);
  out["checkedAt"] = status.checked_at;
  if (status.problem) {
    // The error's own members come first and the help members are added to the same object.
    nlohmann::ordered_json problem = ai_error_to_ordered_json(status.problem->error);
    problem["helpSteps"] = status.problem->help_steps;
    put_optional(problem, "helpUrl", status.problem->help_url);
    put_optional(problem, "copyCommand", status.problem->copy_command);
    out["problem"] = std::move(problem);
  }
  put_optional(out, "free", status.free);
  if (status.usage) out["usage"] = provider_usage_json(*status.usage);
  put_optional(out, "usageUrl", status.usage_url);
  put_optional(out, "readsImages", status.reads_images);
  put_optional(out, "imageNote", status.image_note);
  return out;
}

}  // namespace mireudam::ai

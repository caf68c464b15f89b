// The teacher's settings: one record per data folder, kept in <root>/data/settings.json. The
// file form is pretty JSON with a two-space indent and keys in the order of the structures
// below; a key without a value (the optional folders, interview, workbench, zoom, a pick's
// effort, empty picks) is left out, never written as null. The compact form has the same keys
// without white space; it answers the settings commands and rides the "settings:changed" event.
//
// Reading follows the program's strict JSON rules: keys the record does not own are passed
// over and dropped, required keys must be present, keys with a default refuse null, optional
// keys read null as none, numbers must fit their widths and never come as strings. The maps
// keyed by AI service are ordered by ProviderId and always written in that order.
// Plain value types; the functions are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "storage/settings_enums.h"
#include "util/clock.h"
#include "json/json_read.h"
#include "util/result.h"

namespace mireudam::base {
class AtomicWriter;
}

namespace mireudam::storage {

struct ProfileSettings {
  std::string teacher_name;
  std::string school_name;
  std::uint32_t school_year = 0;
  std::uint32_t semester = 0;
  bool operator==(const ProfileSettings&) const = default;
};

struct AiSettings {
  AiScope scope = AiScope::kDraftAllowed;
  ProviderId default_provider = ProviderId::kClaudeCli;
  std::string clipboard_site;
  std::uint32_t timeout_sec = 0;
  std::vector<std::string> extra_scrub_terms;
  std::map<ProviderId, std::string> models;
  std::string openai_compat_base_url;
  bool operator==(const AiSettings&) const = default;
};

struct DataSettings {
  std::optional<std::string> extra_backup_dir;
  std::optional<std::string> update_folder;
  bool operator==(const DataSettings&) const = default;
};

struct SectionSettings {
  std::vector<std::string> show_hidden;
  bool operator==(const SectionSettings&) const = default;
};

struct InterviewSettings {
  bool ask_concern = false;
  bool per_question_mode = false;
  bool operator==(const InterviewSettings&) const = default;
};

struct ModelPick {
  std::string model;
  std::optional<std::string> effort;  // "low" ... "max"; none: not written
  bool images = false;
  bool operator==(const ModelPick&) const = default;
};

inline constexpr std::string_view kDefaultMemoShortcut = "Ctrl+Alt+M";

// The member initialisers are the defaults of the keys that may be absent, and together the
// default workbench record that stands for a settings record without one.
struct WorkbenchSettings {
  ModelEffort model = ModelEffort::kAuto;
  bool lowfx = false;
  bool show_sent = false;
  bool guided = false;
  bool close_to_tray = true;
  std::string memo_shortcut{kDefaultMemoShortcut};
  bool tray_hinted = false;
  std::map<ProviderId, ModelPick> picks;
  std::optional<std::uint16_t> zoom;  // percent; none means 100
  bool auto_update = true;
  bool operator==(const WorkbenchSettings&) const = default;
};

struct Settings {
  std::uint32_t schema_version = 0;
  std::string device_id;
  ProfileSettings profile;
  AiSettings ai;
  DataSettings data;
  SectionSettings sections;
  std::optional<InterviewSettings> interview;
  std::optional<WorkbenchSettings> workbench;
  std::string updated_at;
  bool operator==(const Settings&) const = default;
};

inline constexpr std::uint32_t kSettingsSchemaVersion = 2;
inline constexpr std::string_view kDefaultOpenaiCompatBaseUrl = "https://openrouter.ai/api/v1";
// The domain of that service: a base URL holding it (exactly, anywhere) names OpenRouter.
inline constexpr std::string_view kOpenRouterDomain = "openrouter.ai";

// The record of a new data folder: the folder's device id, the school year of the local date
// (January and February count to the year before), semester 1, drafting allowed with Claude
// Code, the chatgpt clipboard site, 120 s, the OpenRouter address, nothing else set, and
// `updatedAt` now.
Settings default_settings(std::string device_id, const util::Clock& clock);
// The school year of a local calendar date.
std::uint32_t school_year_of(int year, unsigned month);

// The record's workbench, or the default workbench record when it has none.
WorkbenchSettings workbench_or_default(const Settings& settings);

// The JSON object of the record, keys in writing order.
nlohmann::ordered_json settings_json(const Settings& settings);
// The compact form.
std::string write_settings(const Settings& settings);
// The file form (no byte-order mark, no line break at the end).
std::string settings_file_text(const Settings& settings);
// Adds the key "ai" with the record; the key "workbench" with the record or null.
void write_ai_settings(nlohmann::ordered_json& object, const AiSettings& ai);
void write_workbench_settings(nlohmann::ordered_json& object,
                              const std::optional<WorkbenchSettings>& workbench);

// Writes the file form to `path` through the atomic writer. Fails with "저장 형식 오류: {}"
// when the record cannot be turned into JSON, or "저장하지 못했습니다({path}): {error}".
Result<void> write_settings_file(const std::filesystem::path& path, const Settings& settings);
Result<void> write_settings_file(const base::AtomicWriter& writer,
                                 const std::filesystem::path& path, const Settings& settings);

// Readers of the file text (a leading byte-order mark dropped) and of parsed values.
json::ReadResult<Settings> read_settings(std::string_view text);
json::ReadResult<Settings> read_settings(const nlohmann::json& value);
inline json::ReadResult<Settings> read_settings(const std::string& text) {
  return read_settings(std::string_view(text));
}
json::ReadResult<ProfileSettings> read_profile_settings(const nlohmann::json& value);
json::ReadResult<AiSettings> read_ai_settings(const nlohmann::json& value);
json::ReadResult<DataSettings> read_data_settings(const nlohmann::json& value);
json::ReadResult<SectionSettings> read_section_settings(const nlohmann::json& value);
json::ReadResult<InterviewSettings> read_interview_settings(const nlohmann::json& value);
// Null reads as no record.
json::ReadResult<std::optional<WorkbenchSettings>> read_workbench_settings(
    const nlohmann::json& value);

// Structure readers (found by argument-dependent lookup by the JSON reader).
const json::StructReader<ProfileSettings>& describe(std::type_identity<ProfileSettings>);
const json::StructReader<AiSettings>& describe(std::type_identity<AiSettings>);
const json::StructReader<DataSettings>& describe(std::type_identity<DataSettings>);
const json::StructReader<SectionSettings>& describe(std::type_identity<SectionSettings>);
const json::StructReader<InterviewSettings>& describe(std::type_identity<InterviewSettings>);
const json::StructReader<ModelPick>& describe(std::type_identity<ModelPick>);
const json::StructReader<WorkbenchSettings>& describe(std::type_identity<WorkbenchSettings>);
const json::StructReader<Settings>& describe(std::type_identity<Settings>);

}  // namespace mireudam::storage

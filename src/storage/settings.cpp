/*
 * Converts the settings record between its C++ structures and JSON, and saves it to disk. For
 * reading, each describe overload supplies a table tying JSON keys to members, and the read
 * functions pass text or parsed values to the JSON reader, which finds the tables by argument type
 * and follows them into nested records. Writing does not use these tables: settings_json builds
 * the object by hand, so a new key has to be added in both places with the same spelling. The file
 * writer forms the whole text first and only then hands it to the atomic writer.
 */
#include "storage/settings.h"

#include <fmt/format.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/local_time.h"
#include "base/atomic_writer.h"
#include "json/json_write.h"
#include "util/timestamp.h"

namespace mireudam::storage {

// ---------------------------------------------------------------------------------------------
// Readers

const json::StructReader<ProfileSettings>& describe(std::type_identity<ProfileSettings>) {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The key strings are the stored format: renaming a required one makes existing files
  // unreadable.
  static const auto reader = json::StructReader<ProfileSettings>("ProfileSettings")
                                 .required("teacherName", &ProfileSettings::teacher_name)
                                 .required("schoolName", &ProfileSettings::school_name)
                                 .required("schoolYear", &ProfileSettings::school_year)
                                 .required("semester", &ProfileSettings::semester);
  return reader;
}

// All seven keys are required, even those whose value may be empty, so write_ai_settings has to
// write "models" and "extraScrubTerms" when they hold nothing.
const json::StructReader<AiSettings>& describe(std::type_identity<AiSettings>) {
  static const auto reader =
      json::StructReader<AiSettings>("AiSettings")
          .required("scope", &AiSettings::scope)
          .required("defaultProvider", &AiSettings::default_provider)
          .required("clipboardSite", &AiSettings::clipboard_site)
          .required("timeoutSec", &AiSettings::timeout_sec)
          .required("extraScrubTerms", &AiSettings::extra_scrub_terms)
          .required("models", &AiSettings::models)
          .required("openaiCompatBaseUrl", &AiSettings::openai_compat_base_url);
  return reader;
}

// Both keys may be missing, so an empty object is a valid record with no folders set.
const json::StructReader<DataSettings>& describe(std::type_identity<DataSettings>) {
  static const auto reader = json::StructReader<DataSettings>("DataSettings")
                                 .optional("extraBackupDir", &DataSettings::extra_backup_dir)
                                 .optional("updateFolder", &DataSettings::update_folder);
  return reader;
}

// A record without the key reads as an empty list, the member's initial value.
const json::StructReader<SectionSettings>& describe(std::type_identity<SectionSettings>) {
  static const auto reader = json::StructReader<SectionSettings>("SectionSettings")
                                 .defaulted("showHidden", &SectionSettings::show_hidden);
  return reader;
}

const json::StructReader<InterviewSettings>& describe(std::type_identity<InterviewSettings>) {
  static const auto reader =
      json::StructReader<InterviewSettings>("InterviewSettings")
          .required("askConcern", &InterviewSettings::ask_concern)
          .required("perQuestionMode", &InterviewSettings::per_question_mode);
  return reader;
}

// A pick needs only its model: a missing effort stays none, and missing images reads as false.
const json::StructReader<ModelPick>& describe(std::type_identity<ModelPick>) {
  static const auto reader = json::StructReader<ModelPick>("ModelPick")
                                 .required("model", &ModelPick::model)
                                 .optional("effort", &ModelPick::effort)
                                 .defaulted("images", &ModelPick::images);
  return reader;
}

// Only the first four keys must be present; the defaulted ones fall back to the member
// initialisers. A record holding just model, lowfx, showSent and guided therefore reads with
// closeToTray and autoUpdate true and the memo shortcut "Ctrl+Alt+M". Changing an initialiser
// changes how such records read.
const json::StructReader<WorkbenchSettings>& describe(std::type_identity<WorkbenchSettings>) {
  static const auto reader = json::StructReader<WorkbenchSettings>("WorkbenchSettings")
                                 .required("model", &WorkbenchSettings::model)
                                 .required("lowfx", &WorkbenchSettings::lowfx)
                                 .required("showSent", &WorkbenchSettings::show_sent)
                                 .required("guided", &WorkbenchSettings::guided)
                                 .defaulted("closeToTray", &WorkbenchSettings::close_to_tray)
                                 .defaulted("memoShortcut", &WorkbenchSettings::memo_shortcut)
                                 .defaulted("trayHinted", &WorkbenchSettings::tray_hinted)
                                 .defaulted("picks", &WorkbenchSettings::picks)
                                 .optional("zoom", &WorkbenchSettings::zoom)
                                 .defaulted("autoUpdate", &WorkbenchSettings::auto_update);
  return reader;
}

// The schema version is read as a plain number and not compared here; load_settings_file does
// that. A missing "sections" gives an empty record, while a missing interview or workbench stays
// none.
const json::StructReader<Settings>& describe(std::type_identity<Settings>) {
  static const auto reader = json::StructReader<Settings>("Settings")
                                 .required("schemaVersion", &Settings::schema_version)
                                 .required("deviceId", &Settings::device_id)
                                 .required("profile", &Settings::profile)
                                 .required("ai", &Settings::ai)
                                 .required("data", &Settings::data)
                                 .defaulted("sections", &Settings::sections)
                                 .optional("interview", &Settings::interview)
                                 .optional("workbench", &Settings::workbench)
                                 .required("updatedAt", &Settings::updated_at);
  return reader;
}

json::ReadResult<Settings> read_settings(std::string_view text) {
  return json::read_text<Settings>(text);
}
json::ReadResult<Settings> read_settings(const nlohmann::json& value) {
  return json::read_value<Settings>(value);
}
json::ReadResult<ProfileSettings> read_profile_settings(const nlohmann::json& value) {
  return json::read_value<ProfileSettings>(value);
}
json::ReadResult<AiSettings> read_ai_settings(const nlohmann::json& value) {
  return json::read_value<AiSettings>(value);
}
json::ReadResult<DataSettings> read_data_settings(const nlohmann::json& value) {
  return json::read_value<DataSettings>(value);
}
json::ReadResult<SectionSettings> read_section_settings(const nlohmann::json& value) {
  return json::read_value<SectionSettings>(value);
}
json::ReadResult<InterviewSettings> read_interview_settings(const nlohmann::json& value) {
  return json::read_value<InterviewSettings>(value);
}
// Reading into an optional lets null through as none, the counterpart of the null that
// write_workbench_settings produces.
json::ReadResult<std::optional<WorkbenchSettings>> read_workbench_settings(
    const nlohmann::json& value) {
  return json::read_value<std::optional<WorkbenchSettings>>(value);
}

// The text is wrapped in a JSON string value so that it goes through the same enum reader as the
// settings file, with the same exact matching and the same error.
json::ReadResult<AiScope> ai_scope_from_str(std::string_view text) {
  return json::read_value<AiScope>(nlohmann::json(std::string(text)));
}

json::ReadResult<ProviderId> read_provider_id(std::string_view text) {
  return json::read_value<ProviderId>(nlohmann::json(std::string(text)));
}

// ---------------------------------------------------------------------------------------------
// Writers

namespace {

using Ordered = nlohmann::ordered_json;

std::string name_of(json::NamedEnum auto value) { return std::string(json::enum_name(value)); }

// The ordered object keeps keys in the order they are inserted, so the order of these assignments
// is the order in the file. Defaulted flags are written even at their default value; only picks
// and zoom can be left out.
Ordered workbench_json(const WorkbenchSettings& workbench) {
  Ordered object = Ordered::object();
  object["model"] = name_of(workbench.model);
  object["lowfx"] = workbench.lowfx;
  object["showSent"] = workbench.show_sent;
  object["guided"] = workbench.guided;
  object["closeToTray"] = workbench.close_to_tray;
  object["memoShortcut"] = workbench.memo_shortcut;
  object["trayHinted"] = workbench.tray_hinted;
  // Leaving out an empty map loses nothing, because the reader's default for the missing key is an
  // empty map too.
  if (!workbench.picks.empty()) {
    Ordered picks = Ordered::object();
    for (const auto& [provider, pick] : workbench.picks) {  // the map is in ProviderId order
      Ordered entry = Ordered::object();
      entry["model"] = pick.model;
      if (pick.effort) entry["effort"] = *pick.effort;
      entry["images"] = pick.images;
      picks[name_of(provider)] = std::move(entry);
    }
    object["picks"] = std::move(picks);
  }
  // None stays none on a round trip; it is not turned into an explicit 100.
  if (workbench.zoom) object["zoom"] = *workbench.zoom;
  object["autoUpdate"] = workbench.auto_update;
  return object;
}

}  // namespace

// Sets only "ai" in the caller's object, replacing an earlier value and leaving other keys alone.
// settings_json relies on this to place the key between "profile" and "data".
void write_ai_settings(Ordered& object, const AiSettings& ai) {
  Ordered entry = Ordered::object();
  entry["scope"] = name_of(ai.scope);
  entry["defaultProvider"] = name_of(ai.default_provider);
  entry["clipboardSite"] = ai.clipboard_site;
  entry["timeoutSec"] = ai.timeout_sec;
  // Set to an array before the loop, so that an empty list is written as [] and the required key
  // is present.
  entry["extraScrubTerms"] = Ordered::array();
  for (const std::string& term : ai.extra_scrub_terms) entry["extraScrubTerms"].push_back(term);
  // Starts as an explicit object because a default-constructed JSON value is null: without it, an
  // empty map would be written as null and not as {}.
  Ordered models = Ordered::object();
  for (const auto& [provider, model] : ai.models) models[name_of(provider)] = model;
  entry["models"] = std::move(models);
  entry["openaiCompatBaseUrl"] = ai.openai_compat_base_url;
  object["ai"] = std::move(entry);
}

// Always sets the key, with null for no record, whereas settings_json leaves the key out in that
// case.
void write_workbench_settings(Ordered& object, const std::optional<WorkbenchSettings>& workbench) {
  object["workbench"] = workbench ? workbench_json(*workbench) : Ordered(nullptr);
}

Ordered settings_json(const Settings& settings) {
  Ordered object = Ordered::object();
  object["schemaVersion"] = settings.schema_version;
  object["deviceId"] = settings.device_id;
  Ordered profile = Ordered::object();
  profile["teacherName"] = settings.profile.teacher_name;
  profile["schoolName"] = settings.profile.school_name;
  profile["schoolYear"] = settings.profile.school_year;
  profile["semester"] = settings.profile.semester;
  object["profile"] = std::move(profile);
  write_ai_settings(object, settings.ai);
  // The object is added even when both folders are none, giving "data":{}, because the Settings
  // reader requires the key.
  Ordered data = Ordered::object();
  if (settings.data.extra_backup_dir) data["extraBackupDir"] = *settings.data.extra_backup_dir;
  if (settings.data.update_folder) data["updateFolder"] = *settings.data.update_folder;
  object["data"] = std::move(data);
  Ordered show_hidden = Ordered::array();
  for (const std::string& key : settings.sections.show_hidden) show_hidden.push_back(key);
  // The double braces matter: a list holding one string-and-value pair becomes an object, while
  // single braces would make the two-element array ["showHidden", [...]].
  object["sections"] = Ordered{{"showHidden", std::move(show_hidden)}};
  if (settings.interview) {
    Ordered interview = Ordered::object();
    interview["askConcern"] = settings.interview->ask_concern;
    interview["perQuestionMode"] = settings.interview->per_question_mode;
    object["interview"] = std::move(interview);
  }
  // Left out when none, so reading the file back gives none again and workbench_or_default still
  // supplies the defaults.
  if (settings.workbench) object["workbench"] = workbench_json(*settings.workbench);
  object["updatedAt"] = settings.updated_at;
  return object;
}

std::string write_settings(const Settings& settings) {
  return json::to_compact_text(settings_json(settings));
}

std::string settings_file_text(const Settings& settings) {
  return json::to_file_text(settings_json(settings));
}

// Both ways of failing come back as a Result: an exception while the text is formed is caught
// here, and a write error is wrapped together with the path. Since the text is complete before the
// writer is called, a record that cannot be serialised leaves the existing file untouched.
Result<void> write_settings_file(const base::AtomicWriter& writer,
                                 const std::filesystem::path& path, const Settings& settings) {
  std::string text;
  try {
    text = settings_file_text(settings);
  } catch (const std::exception& error) {
    return fail(fmt::format("저장 형식 오류: {}", error.what()));
  }
  if (auto written = writer.write(path, text); !written) {
    return fail(
        fmt::format("저장하지 못했습니다({}): {}", path.string(), written.error().describe()));
  }
  return {};
}

// Uses one writer over the local file system, created on the first call and shared by later ones.
Result<void> write_settings_file(const std::filesystem::path& path, const Settings& settings) {
  static const base::AtomicWriter writer(platform::local_file_system(),
                                            platform::system_sleeper());
  return write_settings_file(writer, path, settings);
}

// ---------------------------------------------------------------------------------------------
// Defaults

std::uint32_t school_year_of(int year, unsigned month) {
  // January and February belong to the school year that began the previous March: 2025 with month
  // 2 gives 2024, and 2025 with month 3 gives 2025.
  return static_cast<std::uint32_t>(month <= 2 ? year - 1 : year);
}

// The clock is read once, so the school year and updatedAt come from the same instant. Members not
// set here keep their initial values: empty names, no models, and no interview or workbench
// record, whose keys are then not written at all.
Settings default_settings(std::string device_id, const util::Clock& clock) {
  const util::Clock::TimePoint now = clock.now();
  const platform::CalendarDate today = platform::local_date(now);
  Settings settings;
  settings.schema_version = kSettingsSchemaVersion;
  settings.device_id = std::move(device_id);
  settings.profile.school_year = school_year_of(today.year, today.month);
  settings.profile.semester = 1;
  settings.ai.scope = AiScope::kDraftAllowed;
  settings.ai.default_provider = ProviderId::kClaudeCli;
  settings.ai.clipboard_site = "chatgpt";
  settings.ai.timeout_sec = 120;
  settings.ai.openai_compat_base_url = std::string(kDefaultOpenaiCompatBaseUrl);
  settings.updated_at = util::format_timestamp(now);
  return settings;
}

// Returns a copy, so changes to it reach the record only when the caller stores it back in
// settings.workbench.
WorkbenchSettings workbench_or_default(const Settings& settings) {
  return settings.workbench.value_or(WorkbenchSettings{});
}

}  // namespace mireudam::storage

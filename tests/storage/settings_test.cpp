/*
 * Checks the settings format from both sides: text is read into settings, settings are written
 * back, and the two are compared with fixture files or with an edited base record. The main table
 * edits the default record, reads it and expects either one exact error message or one exact
 * compact text. Key order matters in that text, so ordered JSON is used for building it.
 * School-year tests fix both the clock and the time zone, because the year depends on the local
 * date.
 */
#include "storage/settings.h"

#include <gtest/gtest.h>
#include <time.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "support/env_guard.h"
#include "json/json_write.h"

namespace mireudam::storage {
namespace {

using Ordered = nlohmann::ordered_json;

// Reads the raw bytes, so comparisons with the writer's output also cover spacing and line ends.
std::string fixture(const std::string& name) {
  return testing::read_bytes(std::string(MIREUDAM_FIXTURES) + "/settings/" + name);
}

// Sets the local time zone for one test (Korea: UTC+9, where a teacher's day starts at 15:00 UTC).
class LocalZone {
 public:
  // The member is initialised before the constructor body runs, so TZ already holds the new zone
  // when tzset() reads it.
  explicit LocalZone(const char* zone) : env_("TZ", zone) { ::tzset(); }
  ~LocalZone() { ::tzset(); }

 private:
  testing::ScopedEnv env_;
};

util::FakeClock clock_at(std::int64_t unix_seconds) {
  return util::FakeClock(util::Clock::TimePoint(std::chrono::seconds(unix_seconds)));
}

TEST(SettingsTest, DefaultRecordsMatchTheGoldenFiles) {
  LocalZone korea("Asia/Seoul");
  const auto february = clock_at(1770681600);  // 2026-02-10T00:00:00Z
  EXPECT_EQ(storage::settings_file_text(storage::default_settings("dev-1", february)),
            fixture("default_2026-02-10.json"));
  // 2026-02-28T15:00:00Z is already March 1st in Korea: the new school year.
  const auto march = clock_at(1772290800);
  EXPECT_EQ(storage::write_settings(storage::default_settings("dev-1", march)),
            fixture("default_2026-03-01.compact.json"));
  // One second earlier it is still 23:59:59 on February 28th in Korea, so the old school year
  // holds.
  EXPECT_EQ(storage::default_settings("d", clock_at(1772290800 - 1)).profile.school_year, 2025u);
}

TEST(SettingsTest, FullRecordRoundTrips) {
  const std::string text = fixture("full.json");
  auto read = storage::read_settings(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->workbench->picks.at(storage::ProviderId::kClaudeCli).effort, "high");
  // Writing must give back the fixture byte for byte, so a field that is read but not written, or
  // written in another place, fails here.
  EXPECT_EQ(storage::settings_file_text(*read), text);
  // The overload for parsed JSON must agree with the one for text.
  auto from_value = storage::read_settings(nlohmann::json::parse(text));
  ASSERT_TRUE(from_value);
  EXPECT_EQ(*from_value, *read);
  // With a byte-order mark in front, as some editors save it.
  EXPECT_TRUE(storage::read_settings("\xEF\xBB\xBF" + text));
}

// Parsed anew for each use, so one case's edits cannot leak into the next.
Ordered base_record() { return Ordered::parse(fixture("default_2026-02-10.json")); }

// Enough for the reader to accept a workbench. The table shows what the writer adds to it:
// closeToTray, memoShortcut, trayHinted and autoUpdate with their defaults, while an absent zoom
// or picks stays absent.
const Ordered kMinimalWorkbench = {
    {"model", "fast"}, {"lowfx", false}, {"showSent", false}, {"guided", true}};

TEST(SettingsTest, ReaderTable) {
  using Edit = std::function<void(Ordered&)>;
  // An edit makes the input from the base record. Where an error is named, the case ends with that
  // message. Otherwise `written` makes the expected record from a fresh base; without it the edit
  // itself is applied again, meaning the input comes back unchanged. A `written` that does nothing
  // means the edit leaves no trace.
  struct Case {
    const char* name;
    Edit edit;
    const char* error;  // nullptr: reads
    Edit written = {};  // the record as written back, from the base; none: as given
  };
  const Case kCases[] = {
      {"workbench {}", [](Ordered& r) { r["workbench"] = Ordered::object(); },
       "missing field `model`"},
      {"workbench only model",
       [](Ordered& r) {
         // With model present, the message moves on to the next missing field.
         r["workbench"] = {{"model", "fast"}};
       },
       "missing field `lowfx`"},
      {"workbench defaults", [](Ordered& r) { r["workbench"] = kMinimalWorkbench; }, nullptr,
       [](Ordered& r) {
         // The order of these assignments is the order of keys in the expected text, so the
         // defaults follow the four given fields.
         r["workbench"] = kMinimalWorkbench;
         r["workbench"]["closeToTray"] = true;
         r["workbench"]["memoShortcut"] = "Ctrl+Alt+M";
         r["workbench"]["trayHinted"] = false;
         r["workbench"]["autoUpdate"] = true;
       }},
      {"zoom 70000",
       [](Ordered& r) {
         r["workbench"] = kMinimalWorkbench;
         // The largest u16 is 65535, so 70000 is rejected and not wrapped or clamped.
         r["workbench"]["zoom"] = 70000;
       },
       "invalid value: integer `70000`, expected u16"},
      {"model slow",
       [](Ordered& r) {
         r["workbench"] = kMinimalWorkbench;
         r["workbench"]["model"] = "slow";
       },
       "unknown variant `slow`, expected one of `auto`, `fast`, `deep`"},
      {"scope full", [](Ordered& r) { r["ai"]["scope"] = "full"; },
       "unknown variant `full`, expected one of `off`, `polish_only`, `draft_allowed`"},
      {"models key gpt",
       [](Ordered& r) {
         r["ai"]["models"] = {{"gpt", "x"}};
       },
       "unknown variant `gpt`, expected one of `clipboard`, `claude-cli`, `codex-cli`, "
       "`openai-compat`, `gemini-api`"},
      {"models in ProviderId order",
       [](Ordered& r) {
         // Given with gemini-api first, but the map is written in the order of ProviderId and not
         // of the input.
         r["ai"]["models"] = {{"gemini-api", "g"}, {"claude-cli", "c"}};
       },
       nullptr,
       [](Ordered& r) {
         r["ai"]["models"] = {{"claude-cli", "c"}, {"gemini-api", "g"}};
       }},
      {"timeout as text", [](Ordered& r) { r["ai"]["timeoutSec"] = "120"; },
       "invalid type: string \"120\", expected u32"},
      {"timeout 5 reads", [](Ordered& r) { r["ai"]["timeoutSec"] = 5; }, nullptr},
      {"null extra backup folder", [](Ordered& r) { r["data"]["extraBackupDir"] = nullptr; },
       nullptr, [](Ordered&) {}},
      {"sections absent", [](Ordered& r) { r.erase("sections"); }, nullptr, [](Ordered&) {}},
      {"sections null", [](Ordered& r) { r["sections"] = nullptr; },
       "invalid type: null, expected struct SectionSettings"},
      {"showHidden null", [](Ordered& r) { r["sections"]["showHidden"] = nullptr; },
       "invalid type: null, expected a sequence"},
      {"closeToTray null",
       [](Ordered& r) {
         // An absent closeToTray takes its default, but an explicit null is a type error. The same
         // holds for picks and images below.
         r["workbench"] = kMinimalWorkbench;
         r["workbench"]["closeToTray"] = nullptr;
       },
       "invalid type: null, expected a boolean"},
      {"picks null",
       [](Ordered& r) {
         r["workbench"] = kMinimalWorkbench;
         r["workbench"]["picks"] = nullptr;
       },
       "invalid type: null, expected a map"},
      {"images null",
       [](Ordered& r) {
         r["workbench"] = kMinimalWorkbench;
         r["workbench"]["picks"] = {{"claude-cli", {{"model", "s"}, {"images", nullptr}}}};
       },
       "invalid type: null, expected a boolean"},
      {"pick with null effort",
       [](Ordered& r) {
         r["workbench"] = kMinimalWorkbench;
         // For effort, null does mean absent: it reads and is not written back. The missing images
         // field comes out as false.
         r["workbench"]["picks"] = {{"codex-cli", {{"model", "sonnet"}, {"effort", nullptr}}}};
       },
       nullptr,
       [](Ordered& r) {
         r["workbench"] = kMinimalWorkbench;
         r["workbench"]["closeToTray"] = true;
         r["workbench"]["memoShortcut"] = "Ctrl+Alt+M";
         r["workbench"]["trayHinted"] = false;
         r["workbench"]["picks"] = {{"codex-cli", {{"model", "sonnet"}, {"images", false}}}};
         r["workbench"]["autoUpdate"] = true;
       }},
      {"zoom 100 kept",
       [](Ordered& r) {
         r["workbench"] = kMinimalWorkbench;
         // A zoom of 100 is written because it was given.
         r["workbench"]["zoom"] = 100;
       },
       nullptr,
       [](Ordered& r) {
         r["workbench"] = kMinimalWorkbench;
         r["workbench"]["closeToTray"] = true;
         r["workbench"]["memoShortcut"] = "Ctrl+Alt+M";
         r["workbench"]["trayHinted"] = false;
         r["workbench"]["zoom"] = 100;
         r["workbench"]["autoUpdate"] = true;
       }},
      {"null interview and workbench",
       [](Ordered& r) {
         // These two parts may be null as a whole, unlike "sections", and the result equals the
         // untouched base.
         r["interview"] = nullptr;
         r["workbench"] = nullptr;
       },
       nullptr, [](Ordered&) {}},
      {"unknown keys dropped",
       [](Ordered& r) {
         // Unknown keys are ignored at the top level as well as inside a part.
         r["theme"] = "dark";
         r["ai"]["theme"] = 1;
       },
       nullptr, [](Ordered&) {}},
      {"first missing key in order",
       [](Ordered& r) {
         // Both keys are missing and updatedAt is removed first, yet deviceId is reported: the
         // record's field order decides, not the order of the edits.
         r.erase("updatedAt");
         r.erase("deviceId");
       },
       "missing field `deviceId`"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Ordered input = base_record();
    c.edit(input);
    // Keys given after updatedAt move behind it in the input; the reader does not care.
    auto read = storage::read_settings(json::to_file_text(input));
    if (c.error != nullptr) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error().text();
    Ordered expected = base_record();
    (c.written ? c.written : c.edit)(expected);
    // A key that is new to the base record is appended behind updatedAt. Taking updatedAt out and
    // adding it again puts it last, where the writer has it. The value is copied first because the
    // erase destroys it.
    const std::string updated_at = expected["updatedAt"];
    expected.erase("updatedAt");
    expected["updatedAt"] = updated_at;
    EXPECT_EQ(storage::write_settings(*read), json::to_compact_text(expected));
  }
}

TEST(SettingsTest, MapDuplicatesAndWorkbenchDefaults) {
  std::string text = fixture("default_2026-02-10.json");
  // Duplicate keys cannot be made through a JSON object, so the text itself is edited. The 12 is
  // the length of `"models": {}`. The later value, "b", wins.
  text.replace(text.find("\"models\": {}"), 12,
               R"("models": {"claude-cli": "a", "claude-cli": "b"})");
  auto read = storage::read_settings(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->ai.models.at(storage::ProviderId::kClaudeCli), "b");

  // This record has no workbench, so the values come from the defaults alone.
  const storage::WorkbenchSettings absent = storage::workbench_or_default(*read);
  EXPECT_TRUE(absent.auto_update);
  EXPECT_TRUE(absent.close_to_tray);
  EXPECT_EQ(absent.memo_shortcut, "Ctrl+Alt+M");
  // Null is a successful read with no settings in it, which is not the same as a failed read.
  EXPECT_EQ(storage::read_workbench_settings(nlohmann::json(nullptr)).value(), std::nullopt);
}

TEST(SettingsTest, PartsWrittenOnTheirOwn) {
  auto read = storage::read_settings(fixture("full.json"));
  ASSERT_TRUE(read);
  Ordered object = Ordered::object();
  storage::write_ai_settings(object, read->ai);
  // Each part is added to the same object under its own name, and absent workbench settings are
  // written as null, not left out.
  storage::write_workbench_settings(object, std::nullopt);
  EXPECT_EQ(json::to_compact_text(object).substr(0, 40),
            R"({"ai":{"scope":"polish_only","defaultPro)");
  EXPECT_TRUE(object["workbench"].is_null());
  // Goes through plain JSON, which sorts its keys, so the reader cannot depend on the written
  // order.
  EXPECT_EQ(storage::read_ai_settings(nlohmann::json::parse(object["ai"].dump())).value(), read->ai);
  EXPECT_EQ(storage::ai_scope_from_str("off").value(), storage::AiScope::kOff);
  // Scope names are matched with their exact case.
  EXPECT_FALSE(storage::ai_scope_from_str("Off"));
}

}  // namespace
}  // namespace mireudam::storage

/*
 * Pins down the JSON form of a scan report in both directions: what scan_report_json writes, down
 * to key order and number text, and what read_scan_report accepts or refuses. Most tests go
 * through report_text, which gives the compact text, and compare that text or read it back. An
 * empty report fixes which keys are always written, a full one proves the round trip, and a table
 * of single changes to the empty report fixes the limits of the reader.
 */
#include "scan/session/scan_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_write.h"

namespace mireudam::scan {
namespace {

using nlohmann::ordered_json;

std::string report_text(const ScanReport& report) {
  return json::to_compact_text(scan_report_json(report));
}

// ordered_json keeps keys in the order they were written, so comparing this list checks the order
// as well as the presence of the keys.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// A report whose every field is set, each to something of its own.
ScanReport full_report() {
  // Sets the five optional fields too, and mostly gives neighbouring fields of one type different
  // values, so that two fields swapped in writing or reading would make the round trip fail.
  ScanReport report;
  report.pages = 7;
  report.turned = {3, 7};
  report.turned_by = {180, 90};
  report.batch = true;
  report.form = ScanFormInfo{"학습지 양식", true, true};
  report.needs_boxes = true;
  report.class_name = "2학년 3반";
  report.roster = 30;
  report.roster_bans = {3, 4};
  report.unmatched = "이 반 명단이 없어 학생을 맞출 수 없어요.";
  // The two groups are opposites: this one leaves out the reason, the candidates and both crops,
  // while the next has them all. Its second candidate has no share, which is a case of its own.
  ScanGroup sure{0,    {1, 2}, ScanGroupStatus::kAuto, std::nullopt,
                 "s1", {},     std::nullopt,           std::nullopt};
  ScanGroup doubtful{1,
                     {3},
                     ScanGroupStatus::kCheck,
                     "글씨가 흐림",
                     "s2",
                     {{"s2", 0.75F}, {"s3", std::nullopt}},
                     "bmFtZQ==",
                     "bnVtYmVy"};
  report.groups = {sure, doubtful};
  report.missing = {{"s4", 12, "박지민"}};
  report.presenter_pages = {1};
  report.margin_pages = {3};
  report.wide = {{2, 45}};
  report.unreadable = {5};
  report.suspect = {6};
  report.first_page = "anBlZw==";
  report.stamped = 4;
  report.unlisted = 2;
  report.assign = "order";
  report.class_wide = true;
  report.shift_from = 4;
  return report;
}

TEST(ScanReportTest, AbsentOptionalFieldsAreLeftOutNotWrittenAsNull) {
  const ordered_json written = scan_report_json(ScanReport{});
  // These 18 keys are written even when their value is zero, false or empty. The form, unmatched,
  // firstPage, assign and shiftFrom keys are missing because their fields hold no value.
  EXPECT_EQ(keys_of(written),
            (std::vector<std::string>{"pages", "turned", "turnedBy", "batch", "needsBoxes",
                                      "className", "roster", "rosterBans", "groups", "missing",
                                      "presenterPages", "marginPages", "wide", "unreadable",
                                      "suspect", "stamped", "unlisted", "classWide"}));
  EXPECT_EQ(report_text(ScanReport{}),
            R"({"pages":0,"turned":[],"turnedBy":[],"batch":false,"needsBoxes":false,)"
            R"("className":"","roster":0,"rosterBans":[],"groups":[],"missing":[],)"
            R"("presenterPages":[],"marginPages":[],"wide":[],"unreadable":[],"suspect":[],)"
            R"("stamped":0,"unlisted":0,"classWide":false})");
}

TEST(ScanReportTest, AFullReportReadsBackEqualAndIsWrittenAgainByteForByte) {
  const ScanReport report = full_report();
  const std::string text = report_text(report);
  // The 18 keys of an empty report and the five optional ones.
  EXPECT_EQ(keys_of(ordered_json::parse(text)).size(), 23U);
  auto read = read_scan_report(text);
  ASSERT_TRUE(read) << read.error().text();
  // Both comparisons are needed: equality shows that no value was lost, and the text shows that
  // key order and number form are stable when a stored report is written again.
  EXPECT_EQ(*read, report);
  EXPECT_EQ(report_text(*read), text);
  // The group parts in their order, candidates written only when there are any.
  const ordered_json groups = ordered_json::parse(text).at("groups");
  EXPECT_EQ(groups[0].dump(), R"({"index":0,"pages":[1,2],"status":"auto","studentId":"s1"})");
  EXPECT_EQ(keys_of(groups[1]),
            (std::vector<std::string>{"index", "pages", "status", "why", "studentId", "candidates",
                                      "nameCrop", "numberCrop"}));
  // A candidate without a share has no "share" key at all, unlike one whose share is not a number,
  // which is written as null.
  EXPECT_EQ(groups[1].at("candidates").dump(),
            R"([{"studentId":"s2","share":0.75},{"studentId":"s3"}])");
  EXPECT_EQ(ordered_json::parse(text).at("wide").dump(), R"([{"page":2,"percent":45}])");
}

TEST(ScanReportTest, SharesAreWrittenAsTheShortestFloatTextAndNullWhenNotANumber) {
  ScanReport report;
  ScanGroup group;
  // 0.1F widened to double would print as 0.10000000149011612, so shares must be written from the
  // float itself to give 0.1. The whole number keeps its ".0", and NaN becomes null because JSON
  // has no text for it.
  group.candidates = {
      {"a", 0.5F}, {"b", 1.0F}, {"c", std::numeric_limits<float>::quiet_NaN()}, {"d", 0.1F}};
  report.groups = {group};
  const std::string text = report_text(report);
  EXPECT_NE(
      text.find(R"("candidates":[{"studentId":"a","share":0.5},{"studentId":"b","share":1.0},)"
                R"({"studentId":"c","share":null},{"studentId":"d","share":0.1}])"),
      std::string::npos)
      << text;
  auto read = read_scan_report(text);
  ASSERT_TRUE(read) << read.error().text();
  const auto& candidates = read->groups.at(0).candidates;
  EXPECT_EQ(candidates[1].share, 1.0F);
  // NaN does not survive the round trip: its null is read as a share that is absent.
  EXPECT_FALSE(candidates[2].share);
  // Exact equality is right here, since the shortest text of a float reads back as the same float.
  EXPECT_EQ(candidates[3].share, 0.1F);
}

TEST(ScanReportTest, TextIsEscapedOnlyWhereJsonNeedsIt) {
  ScanReport report;
  report.class_name = std::string("2\t반\x01") + "\"\\";
  const std::string text = report_text(report);
  EXPECT_NE(text.find(R"("className":"2\t반\u0001\"\\")"), std::string::npos) << text;
}

TEST(ScanReportTest, StoredReportsFillTheirDefaultsAndRefuseWhatIsWrong) {
  // Each case changes one key of this readable report, so a refusal can only come from that key.
  const ordered_json base = ordered_json::parse(report_text(ScanReport{}));
  struct Case {
    std::string_view name;
    std::string_view key;
    ordered_json value;  // discarded: the key is removed
    bool remove;
    bool readable;
  };
  // The rules the cases fix: stamped, unlisted, classWide and a form's marked may be missing,
  // while suspect and groups may not. Null is accepted for the optional unmatched and shiftFrom
  // but not for className. Counts must be written as integers from 0 to 4294967295, the largest
  // 32-bit value, so 1.0 and 4294967296 are refused. Status names are plain strings that match in
  // case: "Auto" is refused, "none" is read.
  const Case kCases[] = {
      {"without stamped", "stamped", nullptr, true, true},
      {"without unlisted", "unlisted", nullptr, true, true},
      {"without classWide", "classWide", nullptr, true, true},
      {"without suspect", "suspect", nullptr, true, false},
      {"without groups", "groups", nullptr, true, false},
      {"pages -1", "pages", -1, false, false},
      {"pages 1.0", "pages", 1.0, false, false},
      {"pages 4294967296", "pages", 4294967296ULL, false, false},
      {"pages 4294967295", "pages", 4294967295ULL, false, true},
      {"a turned page -3", "turned", {-3}, false, false},
      {"unmatched null", "unmatched", nullptr, false, true},
      {"shiftFrom null", "shiftFrom", nullptr, false, true},
      {"className null", "className", nullptr, false, false},
      {"batch as a number", "batch", 1, false, false},
      {"a form without marked", "form", {{"name", "n"}, {"savedBefore", false}}, false, true},
      {"a form without savedBefore", "form", {{"name", "n"}, {"marked", true}}, false, false},
      {"a group with status Auto", "groups",
       ordered_json::parse(R"([{"index":0,"pages":[],"status":"Auto"}])"), false, false},
      {"a group with status none", "groups",
       ordered_json::parse(R"([{"index":0,"pages":[],"status":"none"}])"), false, true},
      {"a status as a unit map", "groups",
       ordered_json::parse(R"([{"index":0,"pages":[],"status":{"auto":null}}])"), false, false},
      {"a missing student without name", "missing",
       ordered_json::parse(R"([{"studentId":"s","no":1}])"), false, false},
      {"a wide page without percent", "wide", ordered_json::parse(R"([{"page":1}])"), false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    ordered_json stored = base;
    if (c.remove) {
      stored.erase(std::string(c.key));
    } else {
      // For form, unmatched and shiftFrom this adds a key the empty report lacks, and it lands at
      // the end. The readable cases among them show that the reader does not depend on key order.
      stored[std::string(c.key)] = c.value;
    }
    auto read = read_scan_report(json::to_compact_text(stored));
    EXPECT_EQ(read.has_value(), c.readable) << (read ? "" : read.error().text());
  }

  // Checks the values that fill the gaps, where the table only checks that such a report is
  // readable. The form comes last, with its own keys reversed and without marked, which must read
  // as false.
  auto defaults = read_scan_report(
      R"({"pages":1,"turned":[],"turnedBy":[],"batch":false,"needsBoxes":false,"className":"",)"
      R"("roster":0,"rosterBans":[],"groups":[],"missing":[],"presenterPages":[],)"
      R"("marginPages":[],"wide":[],"unreadable":[],"suspect":[],)"
      R"("form":{"savedBefore":true,"name":"f"}})");
  ASSERT_TRUE(defaults) << defaults.error().text();
  EXPECT_EQ(defaults->stamped, 0U);
  EXPECT_EQ(defaults->unlisted, 0U);
  EXPECT_FALSE(defaults->class_wide);
  EXPECT_EQ(defaults->form, (ScanFormInfo{"f", true, false}));

  // Forms only text can hold: an exponent and a repeated key.
  const std::string sound = report_text(ScanReport{});
  ASSERT_TRUE(read_scan_report(sound));
  for (std::string_view replacement : {R"({"pages":1e2,)", R"({"pages":0,"pages":0,)"}) {
    SCOPED_TRACE(std::string(replacement));
    std::string text = sound;
    // Swaps the first 11 characters, {"pages":0, for the replacement and leaves the rest as it
    // was. The text was shown to be readable just before, so the refusal is due to the new start.
    text.replace(0, std::string_view(R"({"pages":0,)").size(), replacement);
    EXPECT_FALSE(read_scan_report(text));
  }
}

TEST(ScanReportTest, TheReportIsAMemberOfTheObjectBeingWritten) {
  ordered_json answer = ordered_json::object();
  // The writer adds "report" to an object the caller owns, and the caller goes on adding members
  // after it. An answer therefore has the report first and the material second.
  write_scan_report(answer, ScanReport{});
  answer["material"] = ordered_json::object();
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"report", "material"}));
  ordered_json wide = ordered_json::object();
  // The wide pages can also be written on their own, in the same form as inside a report.
  write_wide_pages(wide, {{3, 41}, {9, 100}});
  EXPECT_EQ(wide.dump(), R"({"wide":[{"page":3,"percent":41},{"page":9,"percent":100}]})");
}

}  // namespace
}  // namespace mireudam::scan

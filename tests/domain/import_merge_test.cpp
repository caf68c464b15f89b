// The merge rules of an import: which copy is newer, the order of draft versions, and what a
// losing copy still gives the kept one.
#include "domain/import_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "util/timestamp_exact.h"

namespace mireudam::domain {
namespace {

// Gives every record the same id, so a comparison built from two of these can differ only by
// updated_at and rev.
storage::RecordMeta meta(std::string updated_at, std::uint64_t rev) {
  storage::RecordMeta record;
  record.id = "R";
  record.updated_at = std::move(updated_at);
  record.rev = rev;
  return record;
}

// Runs each pair in both directions. The comparison is strict: a full tie is false both ways, and
// otherwise exactly one direction is true. A row with both flags true would describe an impossible
// order.
TEST(ImportMergeTest, NewerCopyTable) {
  struct Case {
    const char* name;
    const char* archive;
    std::uint64_t archive_rev;
    const char* stored;
    std::uint64_t stored_rev;
    bool archive_newer;
    bool stored_newer;
  };
  // Instants are compared first and rev only breaks a tie. 09:00 at +09:00 is 00:00Z, so it loses
  // to 00:30Z although its text is greater. ".10" and ".1" are the same instant, and 23:59:60
  // equals the following midnight, so in both rows rev 2 beats rev 1. Values that do not parse
  // fall back to comparing text, where "xy" is above "x".
  const Case cases[] = {
      {"full tie", "2026-03-01T09:00:00.000Z", 3, "2026-03-01T09:00:00.000Z", 3, false, false},
      {"rev one higher", "2026-03-01T09:00:00.000Z", 4, "2026-03-01T09:00:00.000Z", 3, true, false},
      {"offset applied", "2026-03-01T09:00:00.000+09:00", 1, "2026-03-01T00:30:00.000Z", 1, false, true},
      {"below the millisecond", "2026-03-01T00:00:00.0002Z", 1, "2026-03-01T00:00:00.0001Z", 1, true, false},
      {"trailing zeros are equal", "2026-03-01T00:00:00.10Z", 1, "2026-03-01T00:00:00.1Z", 2, false, true},
      {"neither parses: a prefix is smaller", "xy", 1, "x", 1, true, false},
      {"lower case and a space", "2026-03-01t10:00:00z", 1, "2026-03-01 09:00:00Z", 1, true, false},
      {"leap second is the next second", "2026-12-31T23:59:60Z", 1, "2027-01-01T00:00:00Z", 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare_record_versions(meta(c.archive, c.archive_rev), meta(c.stored, c.stored_rev)),
              c.archive_newer);
    EXPECT_EQ(compare_record_versions(meta(c.stored, c.stored_rev), meta(c.archive, c.archive_rev)),
              c.stored_newer);
  }
}

// The default text is for tests that look only at order; the merge test passes its own text to
// tell the stored copy from the archive's.
storage::DraftVersion version(std::string id, std::string at, std::string text = "t") {
  storage::DraftVersion v;
  v.id = std::move(id);
  v.at = std::move(at);
  v.text = std::move(text);
  return v;
}

TEST(ImportMergeTest, VersionOrderTable) {
  struct Case {
    storage::DraftVersion a, b;
    bool a_first;
  };
  // An unparsable time sorts before any parsed one here. 09:00+09:00 and 00:00Z are the same
  // instant, so the raw text decides: "T00" precedes "T09", which puts id "2" ahead of id "1".
  // Only when the texts are identical too, as in the last row, does the id settle it.
  const Case cases[] = {
      {version("1", "never"), version("2", "2026-01-01T00:00:00Z"), true},
      {version("1", "2026-01-01T00:00:00Z"), version("2", "never"), false},
      {version("1", "2026-01-01T09:00:00+09:00"), version("2", "2026-01-01T00:00:00.000Z"), false},
      {version("2", "2026-01-01T00:00:00.000Z"), version("1", "2026-01-01T09:00:00+09:00"), true},
      {version("1", "2026-01-01T00:00:00Z"), version("2", "2026-01-01T00:00:00Z"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.at + " / " + c.b.at);
    EXPECT_EQ(compare_timestamps(c.a, c.b), c.a_first);
  }
}

storage::Student student(std::string name, std::vector<std::string> former = {}) {
  storage::Student s;
  s.name = std::move(name);
  s.former_names = std::move(former);
  return s;
}

TEST(ImportMergeTest, FormerNamesAndKeywords) {
  storage::Student kept = student("김하나", {"김일"});
  // The blank name is dropped and "김일" is already known. " 김일 " is kept because names are compared
  // without trimming. The losing copy's current name goes in last, and true reports that the list
  // grew.
  EXPECT_TRUE(merge_former_names(kept, student("김한나", {" ", "김일", " 김일 "})));
  EXPECT_EQ(kept.former_names, (std::vector<std::string>{"김일", " 김일 ", "김한나"}));
  // The shared current name is not a former name, so nothing is added and the result is false.
  EXPECT_FALSE(merge_former_names(kept, student("김하나", {"김일"})));

  storage::Student target = student("A");
  target.keywords = {{"성실", std::nullopt, std::nullopt}};
  storage::Student source = student("A");
  // A keyword is the same when its text and note id match; the section does not count. The first
  // entry therefore adds nothing despite "behavior", the blank one is skipped, "N1" makes the
  // third a new keyword, and the leading space makes the fourth one.
  source.keywords = {{"성실", std::nullopt, "behavior"},
                     {"  ", std::nullopt, std::nullopt},
                     {"성실", "N1", "career"},
                     {" 성실", std::nullopt, std::nullopt}};
  EXPECT_TRUE(merge_keywords(target, source));
  ASSERT_EQ(target.keywords.size(), 3u);
  EXPECT_EQ(target.keywords[1].section_key, "career");
  EXPECT_EQ(target.keywords[1].note_id, "N1");
  EXPECT_EQ(target.keywords[2].text, " 성실");
  EXPECT_FALSE(target.keywords[2].section_key);
  // Merging the same source again must change nothing, or a repeated import would keep growing the
  // list.
  EXPECT_FALSE(merge_keywords(target, source));
}

TEST(ImportMergeTest, DraftVersionsAreUnitedOrderedAndPruned) {
  // Pads the minute to two digits so that each result is a well-formed timestamp; it holds for
  // minutes 0 to 59.
  auto at = [](int minute) {
    return "2026-03-01T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) +
           ":00.000Z";
  };
  std::vector<storage::DraftVersion> stored, archive;
  // Stored versions take the even minutes 0 to 58 and the archive's own take the odd minutes 1 to
  // 49, so the united list has to interleave them rather than append one to the other.
  for (int i = 0; i < 30; ++i) stored.push_back(version("s" + std::to_string(i), at(2 * i), "s" + std::to_string(i)));
  for (int i = 0; i < 25; ++i) archive.push_back(version("a" + std::to_string(i), at(2 * i + 1), "a" + std::to_string(i)));
  for (int i = 0; i < 5; ++i) archive.push_back(version("s" + std::to_string(i), at(59), "archive copy"));
  // The archive's last version is a shared id ("s4"): its stored copy stays, and is protected.
  const auto merged = merge_draft_versions(stored, archive);
  // Thirty stored ids and 25 new ones make 55, since the five shared ids count once. The list is
  // cut to 50, and s0 at 10:00 is the oldest of them all.
  ASSERT_EQ(merged.size(), 50u);
  EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end(), compare_timestamps));
  auto has = [&](const std::string& id) {
    return std::any_of(merged.begin(), merged.end(), [&](const auto& v) { return v.id == id; });
  };
  EXPECT_TRUE(has("s29"));
  EXPECT_TRUE(has("s4"));
  EXPECT_FALSE(has("s0"));
  // For a shared id the stored version wins even though the archive's copy carries the later time,
  // 10:59.
  for (const auto& v : merged) EXPECT_NE(v.text, "archive copy");

  // Nothing new in the archive: the stored list comes back as it was.
  EXPECT_EQ(merge_draft_versions(stored, {stored.begin(), stored.begin() + 3}), stored);
}

}  // namespace
}  // namespace mireudam::domain

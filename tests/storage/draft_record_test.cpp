/*
 * Checks the JSON form of a draft record in both directions, then what a store does with files
 * that break it. Text goes through read_draft_fields into a record, and draft_json turns the
 * record back into text that is compared exactly. The inputs are glued together from string
 * pieces, so a case can leave out, repeat or misspell a member, which a JSON object built in code
 * could not always express. The last test puts such texts into a store folder and loads it.
 */
#include "storage/records/draft_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/json_write.h"
#include "support/store_fixture.h"

namespace mireudam::storage {
namespace {

// Metadata members without their braces, so that with_meta can put a draft's own members after
// them.
constexpr const char* kMeta =
    R"("id":"D1","createdAt":"2026-03-02T01:02:03.456Z","updatedAt":"2026-03-02T01:02:03.456Z","rev":3,"updatedBy":"dev")";
// Leaves out `versions` and `status`, which a draft also needs; each case adds them, or omits one
// on purpose.
constexpr const char* kOwn = R"("studentId":"S1","sectionKey":"behavior","current":"글")";

// Puts a comma after the metadata, so `own` must hold at least one member and must not begin with
// a comma.
std::string with_meta(const std::string& own) { return "{" + std::string(kMeta) + "," + own + "}"; }
// A draft with one version whose members are `version` after the four required ones.
std::string with_version(const std::string& version) {
  // The text in `version` lands right behind the fourth member, so it has to start with its own
  // comma or be empty.
  return with_meta(
      std::string(kOwn) +
      R"(,"status":"writing","versions":[{"id":"v1","at":"t","text":"a","source":"ai")" + version +
      "}]");
}

// Every member present, each optional one with the value that is easiest to lose: an empty class
// id, an empty ignore list, a version with empty texts and lists and a target of 0.
const std::string kFullFile =
    "{\n  \"id\": \"D1\",\n  \"createdAt\": \"2026-03-02T01:02:03.456Z\",\n  \"updatedAt\": "
    "\"2026-03-02T01:02:03.456Z\",\n  \"rev\": 3,\n  \"updatedBy\": \"dev\",\n  \"deletedAt\": "
    "\"2026-03-03T00:00:00.000Z\",\n  \"studentId\": \"S1\",\n  \"sectionKey\": \"behavior\",\n  "
    "\"classId\": \"\",\n  \"current\": \"글\",\n  \"versions\": [\n    {\n      \"id\": \"v1\",\n"
    "      \"at\": \"2026-03-02T01:02:03.456Z\",\n      \"text\": \"\",\n      \"source\": "
    "\"import\",\n      \"aiRequestId\": \"\",\n      \"sentences\": [\n        {\n          "
    "\"text\": \"한 문장.\",\n          \"evidence\": [],\n          \"noteIds\": []\n        },\n"
    "        {\n          \"text\": \"둘.\",\n          \"evidence\": [\n            \"E1\"\n     "
    "     ]\n        }\n      ],\n      \"skeleton\": \"\",\n      \"thread\": \"\",\n      "
    "\"short\": \"\",\n      \"ask\": [\n        {\n          \"text\": \"언제?\",\n          "
    "\"options\": []\n        }\n      ],\n      \"mode\": \"\",\n      \"target\": 0\n    },\n"
    "    {\n      \"id\": \"v2\",\n      \"at\": \"t\",\n      \"text\": \"글\",\n      "
    "\"source\": \"manual\"\n    }\n  ],\n  \"status\": \"final\",\n  \"ignoredLintIds\": []\n}";

TEST(DraftRecordTest, FileFormComesBackByteForByte) {
  auto draft = read_draft_fields(kFullFile);
  ASSERT_TRUE(draft) << draft.error().text();
  // Present but empty must stay different from absent. If the reader turned "" into nullopt, the
  // member would vanish on the next write and the file would change.
  EXPECT_EQ(draft->class_id, std::optional<std::string>(""));
  EXPECT_EQ(draft->ignored_lint_ids,
            std::optional<std::vector<std::string>>(std::vector<std::string>{}));
  ASSERT_EQ(draft->versions.size(), 2u);
  EXPECT_EQ(draft->versions[0].target, std::optional<std::uint32_t>(0));
  EXPECT_EQ(draft->versions[0].source, DraftVersionSource::kImport);
  EXPECT_EQ(draft->status, DraftStatus::kFinal);
  // Equal bytes also pin the order of members, the indentation and the missing newline at the end.
  // The second sentence has no noteIds while the first has an empty list, and both come back as
  // they were.
  EXPECT_EQ(json::to_file_text(draft_json(*draft)), kFullFile);

  // The compact result carries the same members; the value form is what the import compares.
  auto again = read_draft_fields(json::to_compact_text(draft_json(*draft)));
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *draft);
  EXPECT_EQ(draft_to_value(*draft), nlohmann::json::parse(kFullFile));
}

TEST(DraftRecordTest, NullAndUnknownMembersAreDroppedOnWrite) {
  // Null in an optional member is read as absent, and unknown members are skipped both in the
  // draft and inside a version, even when they hold nested values.
  auto draft = read_draft_fields(with_meta(
      std::string(kOwn) +
      R"(,"classId":null,"ignoredLintIds":null,"deletedAt":null,"later":{"a":[1,2.5]},"status":"empty",)"
      R"("versions":[{"id":"v1","at":"t","text":"a","source":"manual","aiRequestId":null,)"
      R"("sentences":null,"skeleton":null,"thread":null,"short":null,"ask":null,"mode":null,)"
      R"("target":null,"score":1.5,"sentences2":[{"x":1}]}])"));
  ASSERT_TRUE(draft) << draft.error().text();
  EXPECT_FALSE(draft->class_id);
  // The input has `status` before `versions`, the output after it: the writer uses its own fixed
  // order, not the order it read.
  EXPECT_EQ(json::to_compact_text(draft_json(*draft)),
            with_meta(R"("studentId":"S1","sectionKey":"behavior","current":"글",)"
                      R"("versions":[{"id":"v1","at":"t","text":"a","source":"manual"}],)"
                      R"("status":"empty")"));
  // An empty `versions` is still written as [], since the reader refuses a draft without that
  // member.
  auto bare = read_draft_fields(with_meta(std::string(kOwn) + R"(,"versions":[],"status":"done")"));
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_TRUE(bare->versions.empty());
  EXPECT_EQ(json::to_compact_text(draft_json(*bare)),
            with_meta(std::string(kOwn) + R"(,"versions":[],"status":"done")"));
}

TEST(DraftRecordTest, RefusesWhatDoesNotHaveTheForm) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // A complete, valid set of own members. Cases that use it are refused only for what they add or
  // for the metadata they lack.
  const std::string own = std::string(kOwn) + R"(,"versions":[],"status":"writing")";
  // For `target` the written form counts, not only the value: 5.0 and 1e3 are whole numbers but
  // are refused as floating point, and the second is reported as 1000.0. A minus sign or a number
  // past 32 bits gives "invalid value" instead of "invalid type". 4294967296 is 2^32, one more
  // than fits.
  const Case kCases[] = {
      {"no current",
       with_meta(R"("studentId":"S1","sectionKey":"b","versions":[],"status":"empty")"),
       "missing field `current`"},
      {"no versions", with_meta(std::string(kOwn) + R"(,"status":"empty")"),
       "missing field `versions`"},
      {"no status", with_meta(std::string(kOwn) + R"(,"versions":[])"), "missing field `status`"},
      {"versions null", with_meta(std::string(kOwn) + R"(,"versions":null,"status":"empty")"),
       "invalid type: null, expected a sequence"},
      {"current null",
       with_meta(
           R"("studentId":"S1","sectionKey":"b","current":null,"versions":[],"status":"empty")"),
       "invalid type: null, expected a string"},
      {"capitalised status", with_meta(std::string(kOwn) + R"(,"versions":[],"status":"Writing")"),
       "unknown variant `Writing`, expected one of `empty`, `writing`, `done`, `final`"},
      {"member twice", with_meta(own + R"(,"current":"b")"), "duplicate field `current`"},
      {"no metadata", "{" + own + "}", "missing field `id`"},
      {"unknown source",
       with_meta(
           std::string(kOwn) +
           R"(,"status":"empty","versions":[{"id":"v","at":"t","text":"a","source":"teacher"}])"),
       "unknown variant `teacher`, expected one of `manual`, `ai`, `import`"},
      {"version without source",
       with_meta(std::string(kOwn) +
                 R"(,"status":"empty","versions":[{"id":"v","at":"t","text":"a"}])"),
       "missing field `source`"},
      {"target written with a point", with_version(R"(,"target":5.0)"),
       "invalid type: floating point `5.0`, expected u32"},
      {"target with an exponent", with_version(R"(,"target":1e3)"),
       "invalid type: floating point `1000.0`, expected u32"},
      {"target negative", with_version(R"(,"target":-1)"),
       "invalid value: integer `-1`, expected u32"},
      {"target too large", with_version(R"(,"target":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {"version member twice", with_version(R"(,"mode":"a","mode":"b")"), "duplicate field `mode`"},
      {"sentence without evidence", with_version(R"(,"sentences":[{"text":"a"}])"),
       "missing field `evidence`"},
      {"ask without options", with_version(R"(,"ask":[{"text":"a"}])"), "missing field `options`"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto result = read_draft_fields(c.text);
    ASSERT_FALSE(result);
    // Only the message is compared, not the longer text() that the other tests print when a read
    // fails.
    EXPECT_EQ(result.error().message, c.message);
  }
  // The largest 32-bit value is accepted. This also shows that the draft built by with_version is
  // valid in itself, so the refusals above come from the added member.
  EXPECT_TRUE(read_draft_fields(with_version(R"(,"target":4294967295)")));
}

TEST(DraftRecordTest, NamesAndSentenceListsReadExactly) {
  EXPECT_EQ(draft_status_from_name("final"), DraftStatus::kFinal);
  // Names match by exact letter case, and an unknown one gives an empty result, not a default.
  EXPECT_FALSE(draft_status_from_name("Final"));
  EXPECT_EQ(draft_source_from_name("import"), DraftVersionSource::kImport);
  EXPECT_FALSE(draft_source_from_name("teacher"));

  // This reader takes an already parsed value instead of text, but follows the same rules: `extra`
  // is dropped, and `noteIds` appears only where it was given.
  auto sentences = read_draft_sentences(nlohmann::json::parse(
      R"([{"text":"a","evidence":["E1"],"extra":1},{"text":"b","evidence":[],"noteIds":["N1"]}])"));
  ASSERT_TRUE(sentences) << sentences.error().text();
  EXPECT_EQ(json::to_compact_text(write_draft_sentences(*sentences)),
            R"([{"text":"a","evidence":["E1"]},{"text":"b","evidence":[],"noteIds":["N1"]}])");
  // A single sentence object is not accepted in place of a list.
  EXPECT_FALSE(read_draft_sentences(nlohmann::json::parse(R"({"text":"a","evidence":[]})")));
}

class DraftLoadTest : public test::StoreFixture {};

TEST_F(DraftLoadTest, UnreadableDraftFilesAreSetAsideAtLoad) {
  write_file("drafts/D1.json", test::file_of(test::make_draft("D1", "S1", "behavior")));
  // Everything but the point in 5.0 is valid, so the file is refused for that alone. In the next
  // text the capital letter in "Done" is the only flaw.
  const std::string with_point = with_meta(
      std::string(kOwn) +
      R"(,"status":"empty","versions":[{"id":"v","at":"t","text":"a","source":"ai","target":5.0}])");
  const std::string capitalised =
      with_meta(std::string(kOwn) + R"(,"versions":[],"status":"Done")");
  write_file("drafts/D2.json", with_point);
  write_file("drafts/D3.json", capitalised);

  auto store = load();
  // Two bad files out of three do not make the load fail; they are only left out of the store.
  ASSERT_TRUE(store);
  {
    auto locked = store->read();
    EXPECT_EQ(locked->drafts.size(), 1u);
    EXPECT_TRUE(locked->drafts.contains("D1"));
    // The index is checked along with the map, so a refused draft must leave no key behind either.
    EXPECT_EQ(locked->indexes.drafts_by_key.size(), 1u);
  }
  EXPECT_FALSE(exists("drafts/D2.json"));
  EXPECT_FALSE(exists("drafts/D3.json"));
  // A refused file keeps its relative path below _quarantine and its exact bytes, so nothing the
  // user wrote is lost or reformatted.
  EXPECT_EQ(read_file("_quarantine/drafts/D2.json"), with_point);
  EXPECT_EQ(read_file("_quarantine/drafts/D3.json"), capitalised);
}

}  // namespace
}  // namespace mireudam::storage

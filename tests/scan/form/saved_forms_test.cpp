/*
 * Checks how the list of saved forms is kept in forms.json: replacing, exact file text, reading,
 * damaged files, failed writes and saves from two threads. Saves go through the store the fixture
 * loads, while load_forms reads the data folder again, so the tests compare what really reached
 * the disk. Disk failures are injected through the fixture's files_ and stay in force until
 * cleared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log_capture.h"
#include "scan/form/saved_forms.h"
#include "storage/record_store.h"
#include "storage/records/form_template.h"
#include "support/folder_snapshot.h"
#include "support/store_fixture.h"

namespace mireudam::scan {
namespace {

namespace fs = std::filesystem;
using Operation = platform::FaultInjectingFileSystem::Operation;
using storage::FormTemplate;

// Korean for "The form could not be saved: ". The cause follows it, so the tests compare only the
// start of the text.
constexpr std::string_view kNotSaved = "양식을 저장하지 못했습니다: ";

// Anchors, boxes and the time of saving stay at their defaults, so forms made here differ only in
// id and name.
FormTemplate form(std::string id, std::string name) {
  FormTemplate out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.header_pages = storage::HeaderPages{};
  return out;
}

// Keeps the order of the list, so comparing ids also checks the order in which forms are stored.
std::vector<std::string> ids_of(const std::vector<FormTemplate>& forms) {
  std::vector<std::string> ids;
  for (const FormTemplate& saved : forms) ids.push_back(saved.id);
  return ids;
}

// Compared byte for byte: two spaces of indent, this key order and no line break at the end. There
// is no numberBox key because the form that is saved has no such box.
constexpr std::string_view kOneForm = R"([
  {
    "id": "01J9Z3K5QH4M8N2P6R7S0T1V2W",
    "name": "수행평가",
    "anchors": [
      "학년",
      "반"
    ],
    "nameBox": {
      "x": 0.1,
      "y": 0.05,
      "w": 0.3,
      "h": 0.04
    },
    "headerPages": {
      "kind": "every",
      "n": 2
    },
    "savedAt": "2025-03-04T05:06:07.089Z"
  }
])";

class SavedFormsTest : public storage::test::StoreFixture {
 protected:
  // The base class is constructed before store_, so load() can already use what the fixture has
  // set up.
  SavedFormsTest() : store_(load()) {}

  fs::path forms_file() const { return data_dir() / "forms.json"; }
  // Folds success and failure into one string, so a failed comparison with "ok" prints the error
  // text itself.
  std::string save(const FormTemplate& saved) {
    auto result = save_form(*store_, saved);
    return result ? "ok" : result.error();
  }

  std::unique_ptr<storage::RecordStore> store_;
};

TEST_F(SavedFormsTest, ASavedFormReplacesTheFormsOfItsIdOrName) {
  struct Case {
    FormTemplate saved;
    std::vector<std::string> ids;
  };
  // The rows build on each other, so their order matters. Saving 3 under the name of 1 drops 1 and
  // appends 3, giving 2, 3. Saving 2 under that same name then matches 2 by id and 3 by name; both
  // go and one form is left.
  const Case kCases[] = {
      {form("1", "가정통신문"), {"1"}},
      {form("2", "수행평가"), {"1", "2"}},
      {form("3", "가정통신문"), {"2", "3"}},
      {form("2", "가정통신문"), {"2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.saved.id);
    ASSERT_EQ(save(c.saved), "ok");
    EXPECT_EQ(ids_of(load_forms(data_dir())), c.ids);
  }
  // Ids alone would not show which version of form 2 survived, so the whole form is compared with
  // the last one saved.
  EXPECT_EQ(load_forms(data_dir()).back(), kCases[3].saved);
}

TEST_F(SavedFormsTest, TheFileIsTheIndentedListInSavedOrder) {
  FormTemplate saved = form("01J9Z3K5QH4M8N2P6R7S0T1V2W", "수행평가");
  saved.anchors = {"학년", "반"};
  saved.name_box = storage::RelBox{0.1F, 0.05F, 0.3F, 0.04F};
  saved.header_pages = storage::HeaderPages{storage::HeaderPagesKind::kEvery, 2};
  saved.saved_at = "2025-03-04T05:06:07.089Z";
  ASSERT_EQ(save(saved), "ok");
  EXPECT_EQ(read_file("forms.json"), kOneForm);
  EXPECT_EQ(load_forms(data_dir()), std::vector<FormTemplate>{saved});
  // Saved again unchanged, the file is the same.
  ASSERT_EQ(save(saved), "ok");
  // The second save finds its own id and replaces that entry instead of adding one. The bytes can
  // only match if saved_at is stored as given and not stamped anew.
  EXPECT_EQ(read_file("forms.json"), kOneForm);
}

TEST_F(SavedFormsTest, AFileReadsWholeOrAsNothing) {
  const std::string one = std::string(kOneForm);
  const std::string plain = R"([{"id":"a","name":"가","headerPages":{"kind":"all"}}])";
  struct Case {
    const char* name;
    std::string text;
    std::size_t forms;
  };
  // One bad entry empties the whole result: the row with a second form lacking headerPages counts
  // 0, not 1. The byte 0xFF is joined in from an ordinary string because raw strings do not
  // interpret escapes.
  const Case kCases[] = {
      {"a byte-order mark", "\xEF\xBB\xBF" + one, 1},
      {"white space around", "\n " + plain + " \n", 1},
      {"an object", R"({"id":"a","name":"가","headerPages":{"kind":"all"}})", 0},
      {"a second form without headerPages",
       R"([{"id":"a","name":"가","headerPages":{"kind":"all"}},{"id":"b","name":"나"}])", 0},
      {"a form without id", R"([{"name":"가","headerPages":{"kind":"all"}}])", 0},
      {"a repeated key", R"([{"id":"a","name":"가","name":"나","headerPages":{"kind":"all"}}])", 0},
      {"trailing text", plain + " x", 0},
      {"invalid UTF-8", R"([{"id":"a","name":")" + std::string("\xFF") +
                            R"(","headerPages":{"kind":"all"}}])", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    write_file("forms.json", c.text);
    EXPECT_EQ(load_forms(data_dir()).size(), c.forms);
  }
  // The tolerant side of the reader: a null box, an unknown key x, and anchors and savedAt missing
  // altogether.
  write_file("forms.json", R"([{"id":"a","name":"가","nameBox":null,"headerPages":{"kind":"all"},"x":1}])");
  const auto forms = load_forms(data_dir());
  ASSERT_EQ(forms.size(), 1U);
  EXPECT_TRUE(forms[0].anchors.empty());
  EXPECT_EQ(forms[0].saved_at, "");
  EXPECT_FALSE(forms[0].name_box);
  ASSERT_EQ(save(form("b", "나")), "ok");
  // Saving b writes the whole list again, so form a goes through the writer too and its null box
  // disappears from the text.
  EXPECT_EQ(read_file("forms.json").find("nameBox"), std::string::npos);
  fs::remove(forms_file());
  EXPECT_TRUE(load_forms(data_dir()).empty());
}

TEST_F(SavedFormsTest, ADamagedFileIsMovedAsideBeforeTheSave) {
  write_file("forms.json", "[{\"id\":");
  // Has to exist before the save, or the line logged during it would be missed.
  log::ScopedCapture capture;
  ASSERT_EQ(save(form("1", "가")), "ok");
  EXPECT_EQ(read_file("_quarantine/forms/forms.json"), "[{\"id\":");
  // One line tells where the damaged file went.
  const std::string moved = (data_dir() / "_quarantine" / "forms" / "forms.json").string();
  const auto lines = capture.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(moved) != std::string::npos; }),
            1)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(ids_of(load_forms(data_dir())), std::vector<std::string>{"1"});
  // Valid JSON, but not a list, so it counts as damaged as well. The name in quarantine is already
  // taken, so this one gets the suffix .1 and the earlier file stays.
  write_file("forms.json", "{}");
  ASSERT_EQ(save(form("2", "나")), "ok");
  EXPECT_EQ(read_file("_quarantine/forms/forms.json.1"), "{}");
  EXPECT_EQ(ids_of(load_forms(data_dir())), std::vector<std::string>{"2"});
}

TEST_F(SavedFormsTest, ASaveThatCannotKeepTheOldFileChangesNothing) {
  write_file("forms.json", "damaged");
  // The quarantine's folders may be made before its move fails; they stand here already.
  fs::create_directories(data_dir() / "_quarantine" / "forms");
  const auto before = testing::snapshot_tree(root_.path());
  // Both kinds of rename fail, so the move cannot succeed by falling back from one to the other.
  files_.inject_failure(Operation::kRenameNoReplace, EACCES, platform::FaultInjectingFileSystem::kEveryTime);
  files_.inject_failure(Operation::kRename, EACCES, platform::FaultInjectingFileSystem::kEveryTime);
  EXPECT_TRUE(save(form("1", "가")).starts_with(kNotSaved));
  EXPECT_EQ(testing::snapshot_tree(root_.path()), before);
  files_.clear();

  // A file that cannot be read is never replaced unseen.
  fs::remove(forms_file());
  // Turns forms.json into a folder with something in it, which cannot be read as a file. The
  // damaged file had to be removed first, since no folder can be made beneath a regular file.
  fs::create_directories(forms_file() / "inside");
  EXPECT_TRUE(save(form("1", "가")).starts_with(kNotSaved));
  EXPECT_TRUE(fs::is_directory(forms_file()));
  // The folder is not empty, so plain fs::remove would throw.
  fs::remove_all(forms_file());

  // A failed write leaves the old file as it was.
  ASSERT_EQ(save(form("1", "가")), "ok");
  const std::string old = read_file("forms.json");
  // ENOSPC is the system's "disk full" error; its text must reach the caller after the common
  // prefix.
  files_.inject_failure(Operation::kWrite, ENOSPC, platform::FaultInjectingFileSystem::kEveryTime);
  const std::string failed = save(form("2", "나"));
  EXPECT_TRUE(failed.starts_with(kNotSaved));
  EXPECT_NE(failed.find("No space left on device"), std::string::npos) << failed;
  files_.clear();
  EXPECT_EQ(read_file("forms.json"), old);
  for (const auto& entry : fs::directory_iterator(data_dir())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
  }
}

TEST_F(SavedFormsTest, SavesAtOnceAreAllKept) {
  // Each save reads the list, changes it and writes it back. If two of them overlapped, the later
  // write would lose the other's form and the count would be 1. Many rounds give the threads more
  // chances to meet.
  for (int round = 0; round < 100; ++round) {
    std::thread first([&] { EXPECT_TRUE(save_form(*store_, form("1", "가"))); });
    std::thread second([&] { EXPECT_TRUE(save_form(*store_, form("2", "나"))); });
    first.join();
    second.join();
    EXPECT_EQ(load_forms(data_dir()).size(), 2U) << round;
    // Needed for the check to mean anything: with both forms already on disk, a lost save would
    // still leave two.
    fs::remove(forms_file());
  }
}

}  // namespace
}  // namespace mireudam::scan

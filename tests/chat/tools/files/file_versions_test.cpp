// Keeping an edit as the next version: the store's new version, the turn's cache following it
// (and not following a failed save), the changed files listed once, the step; the names that
// make a file personal again; and the mark itself.
#include "chat/tools/files/file_versions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "chat/tools/files/edit_fixture.h"
#include "chat/tools/tool_materials.h"
#include "storage/material_store.h"
#include "storage/material_texts.h"

namespace mireudam::chat::tools {
namespace {

using Op = platform::FaultInjectingFileSystem::Operation;

// These tests load a material's text first, so that the turn holds a cached tool_text, then save
// an edit or set the mark, and compare three places: the store, the turn's copy in
// context.materials, and the lists in context.files and context.steps.
class FileVersionsTest : public test::FileEditFixture {
 protected:
  // An unknown label records a failure without stopping the test, and position 0 is returned, so
  // later failures may concern the wrong material.
  std::size_t index_of(const ToolContext& context, const std::string& label) {
    for (std::size_t i = 0; i < context.materials.size(); ++i) {
      if (context.materials[i].labelled.label == label) return i;
    }
    ADD_FAILURE() << label;
    return 0;
  }
};

TEST_F(FileVersionsTest, TheCacheFollowsEverySavedVersion) {
  ToolContext context = room_context(test::kHomeroom);
  const std::size_t index = index_of(context, label_of(test::kCsv));
  // Fills tool_text beforehand; without this, finding it empty after the save would prove nothing.
  ASSERT_TRUE(tool_material_text(context, index));
  const std::string id = context.materials[index].labelled.material.meta.id;

  // The bytes and the text are separate arguments: the file keeps commas and CRLF, while the
  // cached text has a tab and no final break. The original counts as version 1, so the first edit
  // answers 2.
  auto first = save_edit_as_version(context, index, "번호,이름\r\n", "번호\t이름", "고침");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, 2u);
  auto second = save_edit_as_version(context, index, "번호\r\n", "번호", "정렬");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, 3u);

  const ToolMaterial& cached = context.materials[index];
  EXPECT_EQ(cached.labelled.material, *storage::get_material(*store_, id));
  EXPECT_EQ(cached.labelled.text, "번호");
  EXPECT_FALSE(cached.tool_text.has_value());
  EXPECT_EQ(*storage::read_material_text(*store_, id), "번호");
  // Version 2 must stay readable after version 3 has been saved.
  EXPECT_EQ(version_bytes(id, 2), "번호,이름\r\n");
  // Two saves of one material leave one id here but two entries in steps.
  EXPECT_EQ(context.files, std::vector<std::string>{id});
  EXPECT_EQ(context.steps, (std::vector<std::string>{"파일 고침: 봉사 시간.csv · 고침",
                                                     "파일 고침: 봉사 시간.csv · 정렬"}));
}

TEST_F(FileVersionsTest, AFailedSaveLeavesTheFileAndTheCacheAsTheyWere) {
  ToolContext context = room_context(test::kHomeroom);
  const std::size_t index = index_of(context, label_of(test::kCsv));
  ASSERT_TRUE(tool_material_text(context, index));
  // This must be a copy: a reference would compare the material with itself after the failed save.
  const ToolMaterial before = context.materials[index];
  const auto files = material_files();
  for (const Op op : {Op::kCreate, Op::kWrite, Op::kRename}) {
    SCOPED_TRACE(static_cast<int>(op));
    // The fault repeats until clear(), so a retry inside the save would fail too. It is cleared
    // before the checks, which then look at the files undisturbed.
    files_.inject_failure(op, ENOSPC, platform::FaultInjectingFileSystem::kEveryTime);
    auto saved = save_edit_as_version(context, index, "x", "x", "고침");
    files_.clear();
    EXPECT_FALSE(saved);
    EXPECT_EQ(material_files(), files);
    EXPECT_EQ(context.materials[index].labelled.material, before.labelled.material);
    EXPECT_EQ(context.materials[index].labelled.text, before.labelled.text);
    EXPECT_TRUE(context.materials[index].tool_text.has_value());
    EXPECT_TRUE(context.files.empty());
    EXPECT_TRUE(context.steps.empty());
  }
}

TEST_F(FileVersionsTest, StudentsNamesInATextAndTheMarkTheyClear) {
  ToolContext context = room_context(test::kHomeroom);
  struct Case {
    const char* text;
    // A full name counts even with a particle attached, but a given name alone or an alias does
    // not.
    bool holds;
  } const kCases[] = {
      {"김도윤의 글", true},
      {"전 이름 김도현", true},
      {"다른 반 윤태오", true},
      {"도윤이가", false},
      {"", false},
      {"학생01", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(holds_student_name(context, c.text), c.holds) << c.text;
  }

  const std::size_t open = index_of(context, label_of(test::kOpenNotice));
  ASSERT_TRUE(tool_material_text(context, open));
  // Copied because the call below changes the material held in the context.
  const storage::Material marked = context.materials[open].labelled.material;
  ASSERT_EQ(marked.personal, false);
  ASSERT_TRUE(make_personal_again(context, open, marked));
  EXPECT_EQ(storage::get_material(*store_, marked.meta.id)->personal, true);
  EXPECT_EQ(context.materials[open].labelled.material.personal, true);
  EXPECT_FALSE(context.materials[open].tool_text.has_value());

  // A file that is personal already is not written again.
  const std::size_t csv = index_of(context, label_of(test::kCsv));
  const storage::Material personal = context.materials[csv].labelled.material;
  ASSERT_TRUE(make_personal_again(context, csv, personal));
  // Comparing the entire record, not just the mark, also reveals a rewrite that touched other
  // stored fields.
  EXPECT_EQ(*storage::get_material(*store_, personal.meta.id), personal);
}

}  // namespace
}  // namespace mireudam::chat::tools

// The class of a material and its roster: the material's own class, a conversation's class or
// its student's (a homeroom class first, in class-list order), and the roster by grade, ban and
// number compared as numbers, each student once, deleted students left out.
#include "domain/material_class.h"

#include <gtest/gtest.h>

#include "storage/records/material_record.h"
#include "storage/record_files.h"
#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

class MaterialClassTest : public StoreFixture {
 protected:
  void SetUp() override { store_ = load(); }

  // The lock ends with the helper, so the lookups that follow can take their own. A failed
  // assertion leaves only this helper, not the test that called it.
  void save(Class record) {
    auto locked = store_->write();
    ASSERT_TRUE(save_class(locked.state(), std::move(record), {}));
  }
  void save(Student record) {
    auto locked = store_->write();
    ASSERT_TRUE(save_student(locked.state(), std::move(record), {}));
  }
  // Either link may be absent, which lets the cases tell a class named by the conversation from
  // one found through its student.
  void chat(std::string id, std::optional<std::string> class_id,
            std::optional<std::string> student_id) {
    Conversation record;
    record.meta = meta_of(std::move(id));
    record.class_id = std::move(class_id);
    record.student_id = std::move(student_id);
    auto locked = store_->write();
    ASSERT_TRUE(save_chat(locked.state(), std::move(record)));
  }
  // An empty class id means the material has no class of its own, and the folder then decides
  // where to look.
  static Material in(std::string class_id, std::optional<FileFolder> folder = std::nullopt) {
    Material record;
    record.meta = meta_of("m1");
    Material& body = record;
    body.class_id = std::move(class_id);
    body.folder = std::move(folder);
    return record;
  }
  // Turns "no class" into "-", so that the table can compare plain strings.
  std::string class_of(const Material& material) {
    auto found = domain::material_class(*store_, material);
    return found ? found->meta.id : "-";
  }
  static Class year_class(std::string id, ClassKind kind, std::uint32_t year,
                          std::vector<std::string> members) {
    Class record = make_class(std::move(id), std::move(members));
    record.kind = kind;
    record.school_year = year;
    return record;
  }

  std::unique_ptr<RecordStore> store_;
};

// The saved classes overlap on purpose. s1 is in SUB25 and HOME24, and the older homeroom wins
// over the newer subject class. s2 has only subject classes, so 2025 wins over 2024.
TEST_F(MaterialClassTest, TheClassComesFromTheMaterialOrItsConversation) {
  Class gone = make_class("C0", {});
  gone.meta.deleted_at = "2025-03-03T00:00:00.000Z";
  save(gone);
  save(year_class("SUB25", ClassKind::kSubject, 2025, {"s1", "s2"}));
  save(year_class("HOME24", ClassKind::kHomeroom, 2024, {"s1"}));
  save(year_class("SUB24", ClassKind::kSubject, 2024, {"s2"}));
  // Names both a class and a student whose homeroom is HOME24. The expected SUB24 shows that the
  // conversation's own class comes before its student's.
  chat("chat-class", "SUB24", "s1");
  chat("chat-s1", std::nullopt, "s1");
  chat("chat-s2", std::nullopt, "s2");
  chat("chat-none", std::nullopt, std::nullopt);
  struct Case {
    const char* name;
    Material material;
    // A deleted class counts as no class, and so does a conversation that cannot be found; neither
    // is an error. The shared folder has no conversation to follow.
    std::string expected;
  } const kCases[] = {
      {"its own class", in("SUB25"), "SUB25"},
      {"a deleted class and no folder", in("C0"), "-"},
      {"a conversation naming a class", in("", FileFolder::of_chat("chat-class")), "SUB24"},
      {"the student's homeroom class first", in("", FileFolder::of_chat("chat-s1")), "HOME24"},
      {"else the newest class listing the student", in("", FileFolder::of_chat("chat-s2")), "SUB25"},
      {"a conversation without class or student", in("", FileFolder::of_chat("chat-none")), "-"},
      {"a missing conversation", in("", FileFolder::of_chat("gone")), "-"},
      {"the shared folder", in("", FileFolder::shared()), "-"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(class_of(c.material), c.expected);
  }
}

// The three numbers are grade, ban and number. Compared as text, 12 would come before 4; compared
// as numbers, c and e at 3-1-4 precede b at 3-1-12, and a in ban 2 comes last.
TEST_F(MaterialClassTest, TheRosterIsSortedByNumberWithEachStudentOnce) {
  save(make_student("a", "", 3, 2, 5));
  save(make_student("b", "", 3, 1, 12));
  save(make_student("c", "", 3, 1, 4));
  save(make_student("e", "", 3, 1, 4));
  Student gone = make_student("d", "", 3, 1, 1);
  gone.meta.deleted_at = "2025-03-03T00:00:00.000Z";
  save(gone);
  // Lists b twice, the deleted d and an id with no student, all of which the roster must absorb. e
  // stands before c here, yet c comes first in the result, so list order does not settle a tie.
  Class room = make_class("C1", {"a", "b", "e", "c", "b", "d", "nobody"});
  room.name = "3학년 1반";
  save(room);
  const domain::ClassRoster roster = domain::class_roster_rows(*store_, in("C1"));
  EXPECT_EQ(roster.class_name, "3학년 1반");
  std::vector<std::string> ids;
  for (const auto& row : roster.rows) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "e", "b", "a"}));

  // Without a class the roster is empty rather than a failure, so a caller needs no separate
  // check.
  const domain::ClassRoster none = domain::class_roster_rows(*store_, in(""));
  EXPECT_EQ(none.class_name, "");
  EXPECT_TRUE(none.rows.empty());
}

}  // namespace
}  // namespace mireudam::storage::test

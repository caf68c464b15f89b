// material_preview through the real dispatcher: the text as an AI would receive it for each kind
// of chat target, over a small roster (a class of two, a student outside it, a teacher and a
// school in the settings).
#include <gtest/gtest.h>

#include <string>

#include "commands/command_fixture.h"

namespace mireudam::commands::test {
namespace {

using json = nlohmann::json;
using nlohmann::ordered_json;

// Tests reach the roster through the ids kept here. `second_` belongs to a student with a current
// and a former name, and `outside_` to one who is not in `class_`.
class MaterialPreviewTest : public CommandTest {
 protected:
  void SetUp() override {
    first_ = student("김하나", 1);
    // Renamed once, so the old name is a former name.
    second_ = student("이하늘", 2);
    json renamed = student_input("이바다", 2);
    // Carrying the existing id makes this save an update; without it a third student would be
    // created and there would be no former name.
    renamed["id"] = second_;
    ok("student_save", {{"input", renamed}});
    outside_ = student("박-가을", 3);
    class_ = ok("class_save", {{"input",
                                {{"name", "1학년 1반"},
                                 {"kind", "homeroom"},
                                 {"schoolYear", 2026},
                                 {"grade", 1},
                                 {"memberIds", {first_, second_}}}}})
                 .at("id");
    // The teacher and school go straight into the store's state. The write access ends with this
    // function, before a test sends its first command.
    auto locked = harness_.store().write();
    locked.state().settings.profile.teacher_name = "홍길동";
    locked.state().settings.profile.school_name = "미르고등학교";
  }
  json student_input(const std::string& name, int no) {
    // Moving the clock on by a millisecond keeps two saves from falling on the same instant.
    clock_.advance(std::chrono::milliseconds(1));
    return {{"name", name}, {"schoolYear", 2026}, {"grade", 1}, {"ban", 1}, {"no", no}};
  }
  std::string student(const std::string& name, int no) {
    return ok("student_save", {{"input", student_input(name, no)}}).at("id");
  }
  // A null `personal` means the argument is left out, which differs from sending false: only the
  // file marked false is shown unmasked below.
  std::string material(const std::string& text, json personal = nullptr) {
    json args = {{"input",
                  {{"classId", class_},
                   {"name", "관찰.txt"},
                   {"kind", "txt"},
                   {"size", 1},
                   {"pages", 1},
                   {"status", "ok"},
                   {"text", text}}}};
    if (!personal.is_null()) args["personal"] = personal;
    return ok("material_add", args).at("id");
  }
  ordered_json preview(const std::string& id, json target) {
    return ok("material_preview", {{"id", id}, {"target", std::move(target)}});
  }

  std::string first_, second_, outside_, class_;
};

TEST_F(MaterialPreviewTest, EveryKindOfTargetHidesTheNamesItKnows) {
  // The name appears twice with different particles attached, so the expected count of 2 is of
  // occurrences, not of distinct people.
  const std::string text = "이바다는 발표를 맡았고 이바다가 정리했다.";
  const std::string id = material(text);
  const json targets[] = {
      {{"kind", "student"}, {"studentId", first_}},
      {{"kind", "room"}, {"classId", class_}},
      {{"kind", "general"}, {"chatId", "01J00000000000000000000000"}},
  };
  for (const json& target : targets) {
    SCOPED_TRACE(target.dump());
    const ordered_json answer = preview(id, target);
    ASSERT_TRUE(answer.is_object());
    // The reply's key order is part of what is checked, which is why it is kept as ordered JSON.
    EXPECT_EQ(answer.begin().key(), "raw");
    EXPECT_EQ(answer["raw"], text);
    EXPECT_EQ(answer["hidden"], 2);
    const std::string scrubbed = answer["scrubbed"].get<std::string>();
    // The given name alone, the former name and the classmate's name are searched for too, so
    // masking can neither leave part of a name nor bring in another real one.
    for (const char* name : {"이바다", "이하늘", "김하나", "바다"}) {
      EXPECT_EQ(scrubbed.find(name), std::string::npos) << name << " in " << scrubbed;
    }
  }
}

TEST_F(MaterialPreviewTest, AFileWithoutPersonalInformationIsShownAsItIs) {
  const std::string text = "이바다는 발표를 맡았다.";
  const std::string id = material(text, false);
  // This student does not exist, yet the preview succeeds: a file marked as free of personal
  // information is answered without needing its target.
  const ordered_json answer =
      preview(id, {{"kind", "student"}, {"studentId", "01J0000000000000000000NONE"}});
  EXPECT_EQ(answer.dump(),
            ordered_json({{"raw", text}, {"scrubbed", text}, {"hidden", 0}}).dump());
}

TEST_F(MaterialPreviewTest, RefusesMissingTargetsAndTextsTheMaskingCannotClear) {
  // The name follows directly after another syllable, so masking does not replace it. The check
  // for leftover names still finds it and refuses the text, instead of showing it with a real name
  // inside.
  const std::string id = material("가박-가을과 이야기했다.");
  EXPECT_EQ(refused("material_preview",
                    {{"id", id}, {"target", {{"kind", "student"}, {"studentId", "없음"}}}}),
            "학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  // The name found belongs to a student outside the target's class, so the check reaches beyond
  // the people in the chat.
  EXPECT_EQ(refused("material_preview",
                    {{"id", id}, {"target", {{"kind", "student"}, {"studentId", first_}}}}),
            "실명이 1건 남아 있어 보내지 않았습니다: '박-가을'. 이름을 붙여 쓰거나 고친 뒤 다시 "
            "시도하세요.");
  EXPECT_EQ(refused("material_preview",
                    {{"id", "01J0000000000000000000NONE"},
                     {"target", {{"kind", "general"}, {"chatId", "c"}}}}),
            "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.");

  // The material stays in the deleted class's folder; a room target of that class is refused,
  // a general target does not look at classes.
  const std::string plain = material("오늘은 조용했다.");
  ok("class_delete", {{"id", class_}});
  EXPECT_EQ(refused("material_preview",
                    {{"id", plain}, {"target", {{"kind", "room"}, {"classId", class_}}}}),
            "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  EXPECT_EQ(preview(plain, {{"kind", "general"}, {"chatId", "c"}})["hidden"], 0);
  // A target given as a bare string has the wrong shape and is refused, even though this material
  // could be previewed a moment before.
  EXPECT_EQ(harness_.invoke("main", "material_preview", {{"id", plain}, {"target", "room"}}).ok(),
            false);
}

}  // namespace
}  // namespace mireudam::commands::test

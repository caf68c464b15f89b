/*
 * Checks how records and catalogs are read from a loaded store: which records count as live, in
 * what order lists come, and which year's catalog applies. Compile-time checks first pin down who
 * may lock and who may save. The fixture then fills one store under a single write lock, and the
 * tests call the store's own lookups, which lock for themselves. A test must therefore let go of
 * its write guard before it calls one of them.
 */
#include "storage/record_store_read.h"

#include <gtest/gtest.h>

#include <future>
#include <type_traits>

#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

// A template with only its id, for tests of lookup and merge order.
Template named_template(std::string id) {
  Template t;
  t.id = std::move(id);
  return t;
}


// The lock convention, checked by the compiler: the state and the guards cannot lock, locking
// functions do not take a state, and the state cannot be copied out of its lock.
template <class T>
concept CanLock = requires(T& t) { t.read(); } || requires(T& t) { t.write(); };
// Of these four types only the store offers read or write. Code that was handed a state or a guard
// thus cannot ask for the lock a second time through it.
static_assert(CanLock<RecordStore>);
static_assert(!CanLock<RecordStoreState>);
static_assert(!CanLock<ReadLocked>);
static_assert(!CanLock<WriteLocked>);
template <class T>
concept LooksUpByLocking = requires(const T& t) { get_student(t, std::string_view{}); };
static_assert(LooksUpByLocking<RecordStore>);
static_assert(!LooksUpByLocking<RecordStoreState>);
template <class T>
concept SavesUnderLock = requires(T& t) { save_student(t, Student{}, std::nullopt); };
// Saving needs a state that can be changed, which comes from a write guard. The store itself and a
// const state are both refused at compile time.
static_assert(SavesUnderLock<RecordStoreState>);
static_assert(!SavesUnderLock<RecordStore>);
static_assert(!SavesUnderLock<const RecordStoreState>);
static_assert(!std::is_copy_constructible_v<RecordStoreState>);
// A guard that cannot be moved stays in the scope that created it, so the lock ends with that
// scope.
static_assert(!std::is_move_constructible_v<ReadLocked>);
static_assert(!std::is_move_constructible_v<WriteLocked>);
static_assert(std::is_same_v<decltype(std::declval<const ReadLocked&>().state()),
                             const RecordStoreState&>);

constexpr const char* kDeleted = "2025-03-03T00:00:00.000Z";

class RecordStoreReadTest : public StoreFixture {
 protected:
  // Builds a small school with deliberate gaps: S4, C3 and N3 are soft-deleted, and S9 is a class
  // member that has no record. The expected lists below all follow from this data, so changing a
  // row here can shift several tests.
  void SetUp() override {
    store_ = load();
    // Held until SetUp returns. Everything below goes through s, because a locking call on store_
    // would take the lock twice.
    auto locked = store_->write();
    RecordStoreState& s = locked.state();
    auto student = [&](const char* id, std::uint32_t grade, std::uint32_t ban, std::uint32_t no,
                       bool live = true) {
      Student record = make_student(id, id, grade, ban, no);
      record.former_names = {std::string(id) + "-old"};
      if (!live) record.meta.deleted_at = kDeleted;
      // The empty last argument stands where a later test passes the known revision. These records
      // are new and have none.
      ASSERT_TRUE(save_student(s, record, {}));
    };
    student("S1", 2, 1, 5);
    student("S2", 1, 3, 1);
    student("S3", 1, 3, 1);  // same numbers as S2: id order decides
    student("S4", 1, 1, 1, false);
    student("S5", 1, 1, 2);
    student("S6", 1, 1, 3);
    // C1 lists the deleted S4 and the unknown S9, and is still accepted.
    ASSERT_TRUE(save_class(s, make_class("C1", {"S1", "S2", "S4", "S9"}), {}));
    ASSERT_TRUE(save_class(s, make_class("C2", {"S3", "S1", "S2"}), {}));
    // S6 is a member of this deleted class and of no other, so it ends up without classmates.
    Class gone = make_class("C3", {"S1", "S6"});
    gone.meta.deleted_at = kDeleted;
    ASSERT_TRUE(save_class(s, gone, {}));
    ASSERT_TRUE(save_class(s, make_class("C4", {"S5"}), {}));
    ASSERT_TRUE(save_note(s, make_note("N1", "S1"), {}));
    ASSERT_TRUE(save_note(s, make_note("N2", "S1"), {}));
    Note gone_note = make_note("N3", "S1");
    gone_note.meta.deleted_at = kDeleted;
    ASSERT_TRUE(save_note(s, gone_note, {}));
    ASSERT_TRUE(save_draft(s, make_draft("D1", "S1", "subject_detail", "C2"), {}));
    ASSERT_TRUE(save_draft(s, make_draft("D2", "S2", "subject_detail"), {}));
    ASSERT_TRUE(save_draft(s, make_draft("D3", "S1", "behavior"), {}));
    // Its section key begins with "subject" but is neither "subject" nor "subject_detail", which
    // tests that sections are matched whole.
    ASSERT_TRUE(save_draft(s, make_draft("D4", "S1", "subject:C2"), {}));
  }

  std::vector<std::string> ids_of(const auto& records) {
    std::vector<std::string> ids;
    for (const auto& record : records) ids.push_back(record.meta.id);
    return ids;
  }

  std::unique_ptr<RecordStore> store_;
};

// S1 is in C1 and C2, whose live members together are S1, S2 and S3. Sorted by grade, ban and
// number, S2 and S3 (1, 3, 1) come before S1 (2, 1, 5). The student asked about is part of the
// answer, so S6 gets just itself, while a deleted or unknown student gets an empty list.
TEST_F(RecordStoreReadTest, ClassmatesShareALiveClassEachOnceInRosterOrder) {
  EXPECT_EQ(ids_of(store_->classmates_of_student("S1")),
            (std::vector<std::string>{"S2", "S3", "S1"}));  // S4 deleted, S9 unknown, C3 deleted
  EXPECT_EQ(ids_of(store_->classmates_of_student("S6")), std::vector<std::string>{"S6"});
  EXPECT_TRUE(store_->classmates_of_student("S4").empty());
  EXPECT_TRUE(store_->classmates_of_student("S9").empty());
}

TEST_F(RecordStoreReadTest, ListsGiveLiveCopiesInTheirOrder) {
  const std::vector<std::string> asked{"N2", "N9", "N1", "N2", "N3"};
  // The answer keeps the order asked for and repeats N2 because it was asked for twice. The
  // unknown N9 and the deleted N3 drop out silently.
  EXPECT_EQ(ids_of(store_->notes_by_ids(asked)), (std::vector<std::string>{"N2", "N1", "N2"}));
  EXPECT_EQ(ids_of(store_->notes_of_student("S1")), (std::vector<std::string>{"N1", "N2"}));
  EXPECT_TRUE(store_->notes_of_student("S2").empty());
  EXPECT_EQ(ids_of(store_->classes_of_student("S1")), (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(ids_of(store_->drafts_of_section("subject_detail")),
            (std::vector<std::string>{"D1", "D2"}));
  EXPECT_TRUE(store_->drafts_of_section("subject").empty());
  const auto names = store_->student_name_list();
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[3], (StudentNameEntry{"S4", "학생", {"S4-old"}}));  // deleted ones too
  EXPECT_FALSE(store_->get_student("S4"));
  // Ids are compared with their case.
  EXPECT_FALSE(store_->get_student("s1"));
  EXPECT_FALSE(store_->get_class("C3"));
}

// First a changed copy must leave the store as it was, then a change in the store must leave an
// earlier copy as it was.
TEST_F(RecordStoreReadTest, CopiesDoNotFollowLaterChanges) {
  Student copy = *store_->get_student("S1");
  copy.name = "바뀐 이름";
  EXPECT_EQ(store_->get_student("S1")->name, "학생");
  Student before = *store_->get_student("S1");
  {
    // The inner block ends the write lock before get_student locks again. The revision passed to
    // the save is the one the earlier copy was read with.
    auto locked = store_->write();
    Student changed = before;
    changed.name = "새 이름";
    ASSERT_TRUE(save_student(locked.state(), changed, before.meta.rev));
  }
  EXPECT_EQ(before.name, "학생");
  EXPECT_EQ(store_->get_student("S1")->name, "새 이름");
}

// Works through the lookups twice, first with no catalogs and then with two years of them. Without
// any, lists come back empty and lint rules are an empty set for the profile's year, but taxonomy
// and interview questions report an error.
TEST_F(RecordStoreReadTest, CatalogsFollowTheYearRule) {
  // The guard is a temporary that goes away at the end of the statement, so the next lookup can
  // lock.
  auto set_year = [&](SchoolYear year) { store_->write()->settings.profile.school_year = year; };
  set_year(2024);
  store_->write()->catalogs = {};  // the load brought the built-in catalogs
  EXPECT_TRUE(store_->section_defs_for_year().empty());
  EXPECT_TRUE(store_->templates_for_year().empty());
  EXPECT_EQ(store_->taxonomy_for_year().error(), "인터뷰 카드 목록(taxonomy) 파일이 없습니다.");
  EXPECT_EQ(interview_set_for_year(*store_).error(), "인터뷰 질문(interview) 파일이 없습니다.");
  EXPECT_FALSE(store_->template_by_id("draft"));
  auto empty_rules = store_->lint_rules_for_year();
  EXPECT_EQ(empty_rules->set, (lint::LintRuleSet{1, 2024, {}}));
  EXPECT_TRUE(empty_rules->compiled.empty());
  EXPECT_NE(store_->lint_rules_for_year(), empty_rules);  // made anew, never stored
  EXPECT_TRUE(store_->check_rules_for_year());

  auto rule_set = [](std::uint32_t year) {
    auto set = std::make_shared<lint::CompiledLintRuleSet>();
    set->set = {3, year, {}};
    return std::shared_ptr<const lint::CompiledLintRuleSet>(std::move(set));
  };
  auto rules_2025 = rule_set(2025);
  auto rules_2026 = rule_set(2026);
  {
    auto locked = store_->write();
    CatalogYears& c = locked->catalogs;
    auto section = [](const char* key) {
      SectionDef def;
      def.key = key;
      return def;
    };
    c.sections = {{2025, {section("behavior")}},
                  {2026, {section("behavior"), section("career")}}};
    c.templates = {{2025, {named_template("a")}},
                   {2026, {named_template("a"), named_template("b")}}};
    c.lint_rules = {{2025, rules_2025}, {2026, rules_2026}};
    // Taxonomies get 2026 alone.
    c.taxonomies = {{2026, Taxonomy{}}};
  }
  struct Case {
    SchoolYear year;
    std::size_t sections;
  };
  // The profile's own year is used if present, otherwise the newest. So 2027 falls back to 2026,
  // and so does 2024, although 2025 is nearer. The years hold one and two entries for both
  // sections and templates, so the count tells which was chosen.
  for (const Case c : {Case{2026, 2}, Case{2027, 2}, Case{2024, 2}, Case{2025, 1}}) {
    SCOPED_TRACE(c.year);
    set_year(c.year);  // a settings change applies at the next lookup
    EXPECT_EQ(store_->section_defs_for_year().size(), c.sections);
    EXPECT_EQ(store_->templates_for_year().size(), c.sections);
    EXPECT_EQ(store_->lint_rules_for_year(), c.year == 2025 ? rules_2025 : rules_2026);
  }
  set_year(2026);
  // The key career and the template b exist in 2026 but not in 2025, so finding them shows that
  // the year's own list is searched.
  EXPECT_EQ(store_->section_def_by_key("career")->key, "career");
  EXPECT_FALSE(store_->section_def_by_key("Career"));
  EXPECT_EQ(store_->template_by_id("b")->id, "b");
  EXPECT_TRUE(store_->taxonomy_for_year());
  // The shared rules stay valid after the store replaces them.
  auto kept = store_->lint_rules_for_year();
  store_->write()->catalogs.lint_rules.clear();
  EXPECT_EQ(kept->set.school_year, 2026u);
}

// Holds a read guard while another thread does a lookup. The second thread is needed because one
// thread may not take the lock twice. If readers shut each other out, the wait would run into its
// ten seconds.
TEST_F(RecordStoreReadTest, ReadersRunSideBySide) {
  auto first = store_->read();
  auto second_thread = std::async(std::launch::async, [&] { return store_->get_student("S1"); });
  EXPECT_EQ(second_thread.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

#ifndef NDEBUG
// Built only when NDEBUG is not defined, as the check it relies on is expected in such builds.
TEST_F(RecordStoreReadTest, TakingTheLockTwiceOnOneThreadStops) {
  // In this style the child process starts the test program afresh, so it runs the fixture again
  // instead of forking a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto locked = store_->write();
        (void)store_->get_student("S1");
      },
      "already holds the store's lock");
}
#endif

}  // namespace
}  // namespace mireudam::storage::test

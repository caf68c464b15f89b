/*
 * Checks how a form is chosen for a scan and when a new one is worth keeping. match_saved_form
 * compares anchors with words read from the pages, form_in_force picks between a drawn form and a
 * recognised one, and form_to_keep decides what remains after the analysis. Naming from the file
 * and deriving the header page rule are tested separately, as both feed into new forms. Pages come
 * from a test session filled by add_pages, and ids and times from a fake clock and random source.
 */
#include "scan/form/form_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analysis_sessions.h"
#include "util/timestamp.h"

namespace mireudam::scan {
namespace {

using storage::FormTemplate;
using storage::HeaderPages;
using storage::HeaderPagesKind;

// The name is the same for every form made here, so results are told apart by id or anchors. The
// name box is of usable size.
FormTemplate saved(std::string id, std::vector<std::string> anchors) {
  FormTemplate form;
  form.id = std::move(id);
  form.name = "저장 양식";
  form.anchors = std::move(anchors);
  form.name_box = storage::RelBox{0.1f, 0.1f, 0.3f, 0.05f};
  form.saved_at = "2025-01-01T00:00:00.000Z";
  return form;
}

TEST(FormChoiceTest, SavedFormsMatchByTheShareOfTheirAnchorsFound) {
  struct Case {
    const char* name;
    std::vector<FormTemplate> forms;
    std::vector<std::string> words;
    std::optional<std::string> chosen;
  };
  // The share is anchors found divided by anchors the form has. With words A and B, form abc
  // scores 2/3 and ab 2/2, so ab wins though both have two hits. The extra word Z lowers nothing.
  // Two of five is 0.4 and fails, three of five is exactly 0.6 and passes. A single anchor is
  // refused even at a share of 1.
  const Case kCases[] = {
      {"the higher share wins (2/3 against 1)",
       {saved("abc", {"A", "B", "C"}), saved("ab", {"A", "B"})},
       {"A", "B"},
       "ab"},
      {"an equal share: the later form",
       {saved("first", {"A", "B"}), saved("second", {"B", "A"})},
       {"A", "B", "Z"},
       "second"},
      {"one anchor never matches", {saved("one", {"A"})}, {"A"}, std::nullopt},
      {"under 0.6 of the anchors",
       {saved("five", {"A", "B", "C", "D", "E"})},
       {"A", "B"},
       std::nullopt},
      {"0.6 of five anchors is enough",
       {saved("five", {"A", "B", "C", "D", "E"})},
       {"A", "B", "C"},
       "five"},
      {"byte for byte", {saved("ab", {"A", "B"})}, {"a", "B "}, std::nullopt},
      {"no forms", {}, {"A"}, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto form = match_saved_form(c.forms, c.words);
    ASSERT_EQ(form.has_value(), c.chosen.has_value());
    // Both sides may be empty at this point, which is a correct result, so the ids are read only
    // when a form was found.
    if (form) EXPECT_EQ(form->id, *c.chosen);
  }
}

TEST(FormChoiceTest, ANewFormIsNamedAfterTheFilesStem) {
  struct Case {
    const char* file_name;
    std::string expected;
  };
  // Only the last extension goes, and a name that is just a leading dot and letters has none. Both
  // kinds of slash end a folder. Outer blanks are trimmed, inner ones stay, and if nothing is left
  // the name falls back to the Korean word for "form". Each invalid byte turns into U+FFFD, which
  // is EF BF BD in UTF-8. The long name has 50 syllables and is cut to the first 40.
  const Case kCases[] = {
      {"과제.hwp.jpg", "과제.hwp"},
      {".jpg", ".jpg"},
      {"   .png", "양식"},
      {"", "양식"},
      {"..", ".."},
      {"scans/2학기/활동지.pdf", "활동지"},
      {"C:\\자료\\활동지.pdf", "활동지"},
      {"폴더/", "양식"},
      {"이름없음", "이름없음"},
      {"  공백 양식  .jpg", "공백 양식"},
      {"\xff\xfe.jpg", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"가나다라마바사아자차가나다라마바사아자차가나다라마바사아자차가나다라마바사아자차가나다라마"
       "바사아자차.jpg",
       "가나다라마바사아자차가나다라마바사아자차가나다라마바사아자차가나다라마바사아자차"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file_name);
    EXPECT_EQ(default_form_name(c.file_name), c.expected);
  }
}

TEST(FormChoiceTest, HeaderFlagsGiveTheRuleTheyFollow) {
  struct Case {
    std::vector<bool> flags;
    std::optional<HeaderPages> rule;
  };
  // A rule fits when the flags are set on page 1 and every n-th page after it, and nowhere else.
  // Pages 1 and 4 of six give n = 3; page 1 alone of four gives n = 4. A step of 2 is reported as
  // odd and a step of 1 as all, so a single flagged page means all. Flags that start with false
  // fit no rule.
  const Case kCases[] = {
      {{true, false, true, false, true}, HeaderPages{HeaderPagesKind::kOdd, 0}},
      {{true, false, false, true, false, false}, HeaderPages{HeaderPagesKind::kEvery, 3}},
      {{true, false, false, false}, HeaderPages{HeaderPagesKind::kEvery, 4}},
      {{true, false}, HeaderPages{HeaderPagesKind::kOdd, 0}},
      {{true, true, true}, HeaderPages{HeaderPagesKind::kAll, 0}},
      {{true}, HeaderPages{HeaderPagesKind::kAll, 0}},
      {{true, true, false}, std::nullopt},
      {{true, false, true, true}, std::nullopt},
      {{false, true, false, true}, std::nullopt},
      {{false, false}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    EXPECT_EQ(header_pages_from_flags(c.flags), c.rule);
  }
}

// Pages whose top words are `top` and whose header label and name field are as given.
void add_pages(test::AnalysisSession& pages, std::size_t count, std::vector<std::string> top,
               bool header) {
  // Pages are appended, so calling this twice gives a scan whose later pages carry other words.
  for (std::size_t i = 0; i < count; ++i) {
    ScanPageEntry& entry = pages.add_page();
    entry.reading.top_texts = top;
    entry.reading.has_student_label = header;
    if (header) entry.reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
  }
}

TEST(FormChoiceTest, ADrawnFormIsInForceWithItsUsableBoxesOnly) {
  test::AnalysisSession pages;
  add_pages(pages, 2, {"과학탐구", "활동지"}, false);
  util::FakeClock clock;
  util::FakeRandom random;
  // Its anchors match the top words of both pages, so it would be recognised if nothing were
  // drawn. The drawn forms below must win over it.
  const std::vector<FormTemplate> forms = {saved("known", {"과학탐구", "활동지"})};

  storage::DrawnForm narrow;
  // A width of 0.004 is too narrow to be usable. The drawn form still takes effect and counts as
  // marked, but it is left without boxes.
  narrow.name_box = storage::RelBox{0.1f, 0.1f, 0.004f, 0.05f};
  const FormInForce thin = form_in_force(narrow, forms, pages.session, "과제.jpg", {clock, random});
  ASSERT_TRUE(thin.form.has_value());
  EXPECT_TRUE(thin.marked);
  EXPECT_FALSE(thin.saved_before);
  EXPECT_FALSE(thin.has_boxes());

  storage::DrawnForm drawn;
  drawn.name_box = storage::RelBox{0.1f, 0.1f, 0.3f, 0.05f};
  // 0.9 + 0.3 = 1.2 lies beyond the page, so this box is dropped while the name box beside it is
  // kept.
  drawn.number_box = storage::RelBox{0.9f, 0.1f, 0.3f, 0.05f};  // past the right edge
  const FormInForce in_force =
      form_in_force(drawn, forms, pages.session, "과제.jpg", {clock, random});
  ASSERT_TRUE(in_force.form.has_value());
  EXPECT_TRUE(in_force.has_boxes());
  EXPECT_EQ(in_force.form->name_box, drawn.name_box);
  EXPECT_FALSE(in_force.form->number_box.has_value());
  EXPECT_EQ(in_force.form->header_pages, HeaderPages{});
  EXPECT_EQ(in_force.form->name, "과제");
  EXPECT_EQ(in_force.form->id.size(), 26u);
  // Equal only as long as the fake clock does not advance between the two calls.
  EXPECT_EQ(in_force.form->saved_at, util::now_timestamp(clock));

  // Nothing is drawn this time, so the words on the pages decide, and the saved form comes back
  // unchanged with its own id and name.
  const FormInForce recognised =
      form_in_force(std::nullopt, forms, pages.session, "과제.jpg", {clock, random});
  ASSERT_TRUE(recognised.form.has_value());
  EXPECT_TRUE(recognised.saved_before);
  EXPECT_EQ(*recognised.form, forms.front());
}

TEST(FormChoiceTest, AnchorsPrintedOnlyFromTheFourthPageAreNotRecognised) {
  test::AnalysisSession pages;
  add_pages(pages, 3, {"안내"}, false);
  // These are pages 4 and 5. They carry both anchors, so the form would match if their words were
  // counted.
  add_pages(pages, 2, {"과학탐구", "활동지"}, false);
  util::FakeClock clock;
  util::FakeRandom random;
  const FormInForce none = form_in_force(std::nullopt, {saved("known", {"과학탐구", "활동지"})},
                                         pages.session, "x.jpg", {clock, random});
  EXPECT_FALSE(none.form.has_value());
}

TEST(FormChoiceTest, AFormIsLearnedOnlyWithOwnersHeaderPagesABoxAndTwoAnchors) {
  util::FakeClock clock;
  util::FakeRandom random;
  test::AnalysisSession learned;
  // Meets every condition for learning: two shared top words, a name field and a header on each
  // page. The calls below take away one condition at a time.
  add_pages(learned, 3, {"과학탐구", "활동지"}, true);
  const std::vector<bool> all = {true, true, true};
  const KeptForm kept = form_to_keep({}, true, all, learned.session, "과제.jpg", {clock, random});
  ASSERT_TRUE(kept.form.has_value());
  EXPECT_FALSE(kept.saved_before);
  EXPECT_EQ(kept.form->anchors, (std::vector<std::string>{"과학탐구", "활동지"}));
  ASSERT_TRUE(kept.form->name_box.has_value());
  // The position is a share of the page worked out in floating point, so it is compared with a
  // small tolerance.
  EXPECT_NEAR(kept.form->name_box->x, test::relative(test::kNameBox).x, 1e-6);
  EXPECT_FALSE(kept.form->number_box.has_value());
  EXPECT_EQ(kept.form->header_pages, HeaderPages{});

  // Only the second argument differs from the call that learned a form, and false there is enough
  // to learn nothing.
  EXPECT_FALSE(form_to_keep({}, false, all, learned.session, "과제.jpg", {clock, random}).form);

  test::AnalysisSession one_anchor;
  // A form with one anchor could not be found again, since match_saved_form refuses those, so it
  // is not learned.
  add_pages(one_anchor, 3, {"활동지"}, true);
  EXPECT_FALSE(form_to_keep({}, true, all, one_anchor.session, "x.jpg", {clock, random}).form);

  // Without header pages a recognised form is kept, and none is learned.
  test::AnalysisSession plain;
  add_pages(plain, 3, {"과학탐구", "활동지"}, false);
  const std::vector<bool> none = {false, false, false};
  EXPECT_FALSE(form_to_keep({}, true, none, plain.session, "x.jpg", {clock, random}).form);
  // Pages and flags are those of the refused call above, so the form already in force is what
  // makes the difference. Its id is kept and no new one is made.
  FormInForce recognised;
  recognised.form = saved("known", {"과학탐구", "활동지"});
  recognised.saved_before = true;
  const KeptForm again =
      form_to_keep(recognised, true, none, plain.session, "x.jpg", {clock, random});
  ASSERT_TRUE(again.form.has_value());
  EXPECT_TRUE(again.saved_before);
  EXPECT_EQ(again.form->id, "known");
}

}  // namespace
}  // namespace mireudam::scan

/*
 * Checks how settings become lint terms: names are trimmed, shorter school forms are derived, and
 * the subject passes through, absent when none is given.
 */
#include "domain/lint_context.h"

#include <gtest/gtest.h>

#include "util/clock.h"

namespace mireudam::domain {
namespace {

TEST(LintContextTest, TermsComeFromTheSettingsAndTheSubjectAsGiven) {
  util::FakeClock clock;
  storage::Settings settings = storage::default_settings("dev", clock);
  settings.profile.school_name = " 서울고등학교 ";
  settings.ai.extra_scrub_terms = {"서울고", "x", " 한빛동 "};
  const lint::LintContext context = lint_context_for_settings(settings, "수학");
  // "서울고" is already a school term and "x" is a single letter, so neither appears among the extra
  // terms.
  EXPECT_EQ(context.school_terms, (std::vector<std::string>{"서울고등학교", "서울고교", "서울고"}));
  EXPECT_EQ(context.extra_terms, std::vector<std::string>{"한빛동"});
  EXPECT_EQ(context.subject, "수학");
  EXPECT_FALSE(lint_context_for_settings(settings, std::nullopt).subject);
}

}  // namespace
}  // namespace mireudam::domain

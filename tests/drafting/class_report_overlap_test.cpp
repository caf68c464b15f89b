#include "drafting/checks/internal/class_report_overlap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mireudam::ai::checks {
namespace {

using Texts = std::vector<std::string>;

// Every count of the table is the merge of the two sets it stands for, whichever student asks,
// and a check's view of a classmate reads the same counts.
TEST(ClassOverlapTest, CountsAreThoseOfEachTwoSetsEitherWayRoundOnAnyNumberOfThreads) {
  const std::vector<PeerText> kStudents = {
      {1, {"학급 회의에서 친구들의 의견을 정리함.", "발표 자료를 정성껏 만듦."}, std::nullopt, {}},
      {2, {"회의에서 친구들의 의견을 정리하고 발표함."}, std::nullopt, {}},
      {3,
       {"𠀀𠀁𠀂𠀃 자료를 찾아 정리함.", "짧음", "Abc", "발표 자료를 정성껏 만듦."},
       std::nullopt,
       {}},
      {4, {"자료를 찾아 정리함."}, Texts{}, {}},  // no whole text
  };
  std::vector<PeerForms> forms;
  for (const PeerText& student : kStudents) forms.push_back(make_peer_forms(student));
  std::vector<const PeerForms*> pointers;
  for (const PeerForms& f : forms) pointers.push_back(&f);
  // Counted on one thread and on several, each row on its own.
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const ClassOverlap overlap(pointers, threads);

    for (std::size_t a = 0; a < forms.size(); ++a) {
      for (std::size_t b = 0; b < forms.size(); ++b) {
        if (a == b) continue;
        SCOPED_TRACE(testing::Message() << a << " against " << b);
        const std::size_t whole =
            forms[a].whole && forms[b].whole ? forms[a].whole->shared_with(*forms[b].whole) : 0;
        EXPECT_EQ(overlap.wholes(a, b), whole);
        const PeerCounts counts = overlap.counts(a, b);
        EXPECT_EQ(counts.whole, whole);
        for (std::size_t x = 0; x < forms[a].shingles.size(); ++x) {
          for (std::size_t y = 0; y < forms[b].shingles.size(); ++y) {
            const std::size_t shared = forms[a].shingles[x].shared_with(forms[b].shingles[y]);
            EXPECT_EQ(overlap.sentences(a, x, b, y), shared);
            EXPECT_EQ(counts.sentences[x * counts.candidate_step + y * counts.peer_step], shared);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace mireudam::ai::checks

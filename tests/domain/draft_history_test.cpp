/*
 * Checks prune_versions on generated histories whose ids count up from v0, so a removed version
 * can be told by its id alone. A table gives each history, its protected ids and the ids that
 * should go; a copy is pruned in place and then compared with the untouched list. A longer history
 * at the end checks the order of what stays.
 */
#include "domain/draft_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mireudam::domain {
namespace {

struct Version {
  std::string id;
  std::string text;
};

// `count` versions "v0", "v1", ... with distinct texts "t0", "t1", ..., then `texts` put in place.
std::vector<Version> history(std::size_t count,
                             std::vector<std::pair<std::size_t, std::string>> texts = {}) {
  std::vector<Version> versions;
  for (std::size_t i = 0; i < count; ++i) {
    versions.push_back({"v" + std::to_string(i), "t" + std::to_string(i)});
  }
  // Each position must be below `count`, as the index is not checked. The list is taken by value,
  // so its texts can be moved out.
  for (auto& [position, text] : texts) versions[position].text = std::move(text);
  return versions;
}

std::vector<std::string> ids_of(const std::vector<Version>& versions) {
  std::vector<std::string> ids;
  for (const auto& v : versions) ids.push_back(v.id);
  return ids;
}

// The ids missing from `before` after pruning.
std::vector<std::string> removed(const std::vector<Version>& before,
                                 const std::vector<Version>& after) {
  std::vector<std::string> gone;
  // One walk over both lists is enough only while `after` keeps the order of `before`; a version
  // out of place would be reported as gone.
  std::size_t j = 0;
  for (const auto& v : before) {
    if (j < after.size() && after[j].id == v.id) {
      ++j;
    } else {
      gone.push_back(v.id);
    }
  }
  return gone;
}

TEST(DraftHistoryTest, PrunesRepeatsFirstThenTheOldest) {
  struct Case {
    const char* name;
    std::vector<Version> versions;
    std::vector<std::string> protected_ids;
    std::vector<std::string> gone;
  };
  std::vector<std::string> first_51;
  for (int i = 0; i < 51; ++i) first_51.push_back("v" + std::to_string(i));
  // The limit is 50. Of three alike, v5 goes and that already reaches 50, so v20 stays. With 53
  // versions and v0 to v50 protected, only v51 and v52 are left, and as the two newest they stay
  // too: the list remains over the limit.
  const Case kCases[] = {
      {"50 stay", history(50), {}, {}},
      {"51 distinct lose the oldest", history(51), {}, {"v0"}},
      {"a repeat goes, not its first", history(51, {{7, "t2"}}), {}, {"v7"}},
      {"of three alike the second goes", history(51, {{0, "A"}, {5, "A"}, {20, "A"}}), {}, {"v5"}},
      {"repeats among the two newest do not count",
       history(51, {{49, "t0"}, {50, "t1"}}),
       {},
       {"v0"}},
      {"a trailing space makes another text", history(51, {{3, "t1 "}}), {}, {"v0"}},
      {"protected oldest", history(51), {"v0"}, {"v1"}},
      {"a repeat of a protected version", history(51, {{9, "t0"}}), {"v0"}, {"v9"}},
      {"52 distinct lose two", history(52), {}, {"v0", "v1"}},
      {"nothing may go", history(53), first_51, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto versions = c.versions;
    prune_versions(versions, c.protected_ids);
    EXPECT_EQ(removed(c.versions, versions), c.gone);
    EXPECT_EQ(versions.size(), c.versions.size() - c.gone.size());
  }
  // Whatever is removed, the rest keep their order.
  auto versions = history(60, {{10, "t3"}, {30, "t3"}});
  prune_versions(versions, {});
  ASSERT_EQ(versions.size(), 50u);
  // Ids are compared as numbers, since as text "v10" would sort before "v8".
  EXPECT_TRUE(std::is_sorted(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
    return std::stoi(a.id.substr(1)) < std::stoi(b.id.substr(1));
  }));
  EXPECT_EQ(ids_of(versions).front(), "v8");  // v10 and v30, then v0 ... v7
}

}  // namespace
}  // namespace mireudam::domain

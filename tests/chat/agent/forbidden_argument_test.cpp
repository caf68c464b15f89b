// The forbidden-argument rule of the agent's command lines: the manifest's entries in order, each
// against every argument, then "--bare"; the exempt flags (the app's own) and empty entries
// never refuse the app's line.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "providers/agent_child.h"

namespace mireudam::chat::agent::test {
namespace {

const std::vector<std::string> kLine = {"-p", "--tools", "", "--strict-mcp-config",
                                        "--mcp-config", "/w/run-1/mcp-config.json",
                                        "--allowedTools", "mcp__mrd__read_file"};
constexpr std::string_view kClaudeExempt[] = {"--mcp-config", "--allowedTools"};

TEST(ForbiddenArgumentTest, EntriesInOrderThenBare) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> entries;
    std::optional<std::string> refusal;
  };
  std::vector<std::string> with_bare = kLine;
  with_bare.push_back("--bare");
  std::vector<std::string> with_bare_value = kLine;
  with_bare_value.push_back("--bare=1");
  std::vector<std::string> two = {"--verbose", "--debug"};
  const Case cases[] = {
      {"own flags and an empty entry", kLine, {"--mcp-config", "--allowedTools", ""}, std::nullopt},
      {"an own flag forbidden", kLine, {"--strict-mcp-config"},
       "'--strict-mcp-config'은(는) 쓸 수 없습니다"},
      {"bare", with_bare, {}, "'--bare'은(는) 쓸 수 없습니다"},
      {"bare with a value", with_bare_value, {}, "'--bare=1'은(는) 쓸 수 없습니다"},
      {"entry order names the argument", two, {"--debug", "--verbose"},
       "'--debug'은(는) 쓸 수 없습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<void> checked = ai::first_forbidden_argument(c.args, c.entries, kClaudeExempt);
    if (!c.refusal) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.refusal);
    }
  }
}

}  // namespace
}  // namespace mireudam::chat::agent::test

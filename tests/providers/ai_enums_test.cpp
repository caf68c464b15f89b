/*
 * Checks the text form of five enumerations against their name tables: each listed value must read
 * from its quoted name and be written back as that same name. A second test feeds near misses,
 * other JSON types and names from a neighbouring set, which must fail to read.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/json_read.h"
#include "providers/ai_error.h"
#include "providers/ai_log_status.h"
#include "storage/settings_enums.h"
#include "storage/template_enums.h"

namespace mireudam::ai {
namespace {

// Walks the table itself, so a name added to kNames is covered without a change here.
template <class E>
void expect_round_trips() {
  for (const auto& [value, name] : json::EnumNames<E>::kNames) {
    // read_text takes JSON, so the name needs its quotes.
    auto read = json::read_text<E>("\"" + std::string(name) + "\"");
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(*read, value) << name;
    EXPECT_EQ(json::enum_name(value), name);
  }
}

TEST(AiEnumerations, EveryMemberOfTheFiveSetsRoundTrips) {
  expect_round_trips<storage::ProviderId>();
  expect_round_trips<AiErrorCode>();
  expect_round_trips<storage::AiStage>();
  expect_round_trips<storage::AiScope>();
  expect_round_trips<AiLogStatus>();
  EXPECT_EQ(json::EnumNames<AiLogStatus>::kNames.size(), 5u);
  EXPECT_EQ(json::enum_name(AiLogStatus::kCancelled), "cancelled");
}

TEST(AiEnumerations, TextsAreComparedExactlyAndOnlyInTheirOwnSet) {
  const std::string expected =
      "expected one of `clipboard`, `claude-cli`, `codex-cli`, `openai-compat`, `gemini-api`";
  // Wrong case, underscore for hyphen, leading space, cut-off name: nothing may be folded, trimmed
  // or matched by prefix.
  for (const char* text : {"CLAUDE-CLI", "claude_cli", " claude-cli", "claude"}) {
    auto read = json::read_text<storage::ProviderId>("\"" + std::string(text) + "\"");
    ASSERT_FALSE(read) << text;
    const std::string message = read.error().text();
    EXPECT_NE(message.find("unknown variant `" + std::string(text) + "`, " + expected),
              std::string::npos)
        << message;
  }
  for (const char* text : {"1", "null"}) {
    auto read = json::read_text<storage::ProviderId>(text);
    ASSERT_FALSE(read) << text;
    // Never taken as a position; the shared reader answers "expected value" here.
    EXPECT_EQ(read.error().text().find("unknown variant"), std::string::npos) << read.error().text();
  }
  EXPECT_EQ(*json::read_text<AiErrorCode>("\"UNKNOWN\""), AiErrorCode::kUnknown);
  EXPECT_EQ(json::EnumNames<AiErrorCode>::kNames.back().second, "UNKNOWN");
  EXPECT_FALSE(json::read_text<AiErrorCode>("\"unknown\""));
  EXPECT_EQ(*json::read_text<storage::AiScope>("\"draft_allowed\""), storage::AiScope::kDraftAllowed);
  // Each name is tried in the other set, so one lookup shared by both sets would fail here.
  EXPECT_FALSE(json::read_text<storage::AiStage>("\"draft_allowed\""));
  EXPECT_FALSE(json::read_text<storage::AiScope>("\"draft\""));
}

}  // namespace
}  // namespace mireudam::ai

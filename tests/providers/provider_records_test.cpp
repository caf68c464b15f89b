/*
 * Pins the JSON forms of the provider mode, status and usage records from both sides: what the
 * readers accept or refuse, and what the writers produce. Written output is compared as whole
 * compact strings, so key order and the difference between a null and an omitted key count as much
 * as the values. Most refusals are matched by a fragment of their message. The tests share no
 * state, only the helper that makes the compact text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json/json_write.h"
#include "providers/internal/provider_status.h"
#include "providers/internal/provider_usage.h"

namespace mireudam::ai {
namespace {

std::string compact(const nlohmann::ordered_json& value) { return json::to_compact_text(value); }

TEST(ProviderMode, ReadsTheTwoNamesOnly) {
  EXPECT_EQ(*read_provider_mode("\"sync\""), ProviderMode::kSync);
  EXPECT_EQ(*read_provider_mode("\"roundtrip\""), ProviderMode::kRoundtrip);
  // Names are matched case-sensitively. The input with its quotes is six characters long, so
  // column 6 in the message is the closing quote.
  auto refused = read_provider_mode("\"Sync\"");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "unknown variant `Sync`, expected `roundtrip` or `sync` at line 1 column 6");
  EXPECT_FALSE(read_provider_mode("1"));
  EXPECT_FALSE(read_provider_mode("null"));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  serialize_provider_mode(out, ProviderMode::kRoundtrip);
  EXPECT_EQ(compact(out), R"({"mode":"roundtrip"})");
}

TEST(ProviderStatus, KeysInOrderWithNullsAndOmissions) {
  ProviderStatus status;
  status.id = storage::ProviderId::kOpenaiCompat;
  status.name = "OpenRouter";
  status.checked_at = "2026-03-01T00:00:00.000Z";
  // Only three fields are set, so the defaults show: mode is sync, installed and loggedIn are
  // written as null, and the other unset fields leave no key at all.
  EXPECT_EQ(compact(provider_status_json(status)),
            R"({"id":"openai-compat","name":"OpenRouter","mode":"sync","installed":null,)"
            R"("loggedIn":null,"checkedAt":"2026-03-01T00:00:00.000Z"})");

  // m1 has no images value and no efforts, so both keys are left out; m2 has both.
  status.models = std::vector<ModelEntry>{{"m1", "M1", false, std::nullopt, {}},
                                          {"m2", "M2", true, true, {"low", "high"}}};
  status.problem = ProviderProblem{plain_ai_error(AiErrorCode::kNoApiKey, "키가 없어요"), {},
                                   std::nullopt, std::nullopt};
  status.usage = ProviderUsage{{}, std::nullopt, "t"};
  status.has_key = false;
  // 0xFF can never occur in UTF-8. The writer must put U+FFFD (EF BF BD) in its place and still
  // write the record.
  status.image_note = "bad \xFF byte";
  EXPECT_EQ(compact(provider_status_json(status)),
            R"({"id":"openai-compat","name":"OpenRouter","mode":"sync","installed":null,)"
            R"("loggedIn":null,"hasKey":false,"models":[{"id":"m1","label":"M1","free":false},)"
            R"({"id":"m2","label":"M2","free":true,"images":true,"efforts":["low","high"]}],)"
            R"("checkedAt":"2026-03-01T00:00:00.000Z","problem":{"code":"NO_API_KEY",)"
            R"("message":"키가 없어요","retryable":false,"helpSteps":[]},"usage":{"checkedAt":"t"},)"
            "\"imageNote\":\"bad \xEF\xBF\xBD byte\"}");
}

TEST(ProviderUsage, ReaderRulesTable) {
  struct Row {
    std::string text;
    std::string refusal;  // empty: accepted
  };
  // Percentages are whole numbers: even 50.0 is refused, yet 140 passes because there is no cap at
  // 100. Cents reach 18446744073709551615 (2^64 - 1), and one more is refused. A null stands for
  // absent credits but not for absent windows.
  const std::vector<Row> rows = {
      {R"({"checkedAt":"t"})", ""},
      {R"({})", "missing field `checkedAt` at line 1 column 2"},
      {R"({"windows":[{"usedPercent":12.5}],"checkedAt":"t"})", "invalid type"},
      {R"({"windows":[{"usedPercent":50.0}],"checkedAt":"t"})", "invalid type"},
      {R"({"windows":[{"usedPercent":-1}],"checkedAt":"t"})", "invalid"},
      {R"({"windows":[{"usedPercent":null}],"checkedAt":"t"})", "invalid type"},
      {R"({"windows":[{"usedPercent":140}],"checkedAt":"t"})", ""},
      {R"({"windows":[{"minutes":300}],"checkedAt":"t"})", "missing field `usedPercent`"},
      {R"({"credits":null,"checkedAt":"t"})", ""},
      {R"({"credits":{"limitCents":5},"checkedAt":"t"})", "missing field `usedCents`"},
      {R"({"credits":{"usedCents":18446744073709551615},"checkedAt":"t"})", ""},
      {R"({"credits":{"usedCents":18446744073709551616},"checkedAt":"t"})", "invalid"},
      {R"({"windows":null,"checkedAt":"t"})", "invalid type"},
      {R"({"checkedAt":"t","checkedAt":"u"})", "duplicate field `checkedAt`"},
      {R"({"extra":{"a":[1]},"checkedAt":"t"})", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto read = read_provider_usage(row.text);
    if (row.refusal.empty()) {
      EXPECT_TRUE(read) << read.error().text();
    } else {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().text().find(row.refusal), std::string::npos) << read.error().text();
    }
  }
}

TEST(ProviderUsage, WriterOrderAndOmissions) {
  // Unknown keys are dropped, nulls turn into omissions, and the shuffled input comes back in the
  // writer's own order.
  auto read = read_provider_usage(
      R"({"x":1,"checkedAt":"t","credits":{"remainingCents":null,"usedCents":7,"y":2},)"
      R"("windows":[{"resetsAt":"r","usedPercent":140,"minutes":null}]})");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(compact(provider_usage_json(*read)),
            R"({"windows":[{"usedPercent":140,"resetsAt":"r"}],"credits":{"usedCents":7},"checkedAt":"t"})");
  EXPECT_EQ(compact(provider_usage_json(*read_provider_usage(R"({"checkedAt":"t"})"))),
            R"({"checkedAt":"t"})");
}

}  // namespace
}  // namespace mireudam::ai

// The AI error value as the page receives it, through the real dispatcher.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "commands/ai_command_error.h"
#include "deid/ai_warning_json.h"
#include "providers/ai_error_json.h"
#include "support/command_harness.h"

namespace mireudam::ai {
namespace {

using dispatch::CommandContext;
using dispatch::CommandResult;

// ai_run fails with the error chosen by its `which` argument, or throws.
void register_failing_ai_run(dispatch::CommandRegistry& registry) {
  // `which` is read as a required string, so a call without it fails inside `required`, and that
  // error is forwarded unchanged instead of being wrapped in an AiError. "full" and "throw" have
  // their own branches. Other values, such as the "plain" the tests pass, fall through to the last
  // return.
  registry.add("ai_run", dispatch::Pool::kFast,
               [](CommandContext& call) -> CommandResult<AiError> {
                 auto which = call.required<std::string>("which");
                 if (!which) return fail(std::move(which).error());
                 if (*which == "full") {
                   // Sets all five fields, so the optional detail and action must show up in the
                   // reply.
                   return fail(AiError{AiErrorCode::kCancelled, "취소했습니다.",
                                       std::string("사용자가 멈춤"), true, AiAction::kRecheck});
                 }
                 // Nothing here catches this, so it is the dispatcher that has to turn it into a
                 // reply.
                 if (*which == "throw") throw std::runtime_error("boom");
                 return fail(plain_ai_error(AiErrorCode::kScopeDenied, "허용되지 않습니다."));
               });
}

class AiErrorWireTest : public ::testing::Test {
 protected:
  static testing::HarnessOptions options() {
    testing::HarnessOptions options;
    options.register_commands = register_failing_ai_run;
    return options;
  }
  // `options()` is static and touches no member, so it can run while the fixture is still being
  // built.
  testing::CommandHarness harness_{options()};
};

// Compares the raw reply text instead of parsed JSON, because only the text shows the key order:
// action, code, detail, message, retryable.
TEST_F(AiErrorWireTest, AnswersTheErrorValueSortedByKey) {
  auto reply = harness_.invoke("main", "ai_run", {{"which", "full"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.json(),
            R"({"action":"recheck","code":"CANCELLED","detail":"사용자가 멈춤",)"
            R"("message":"취소했습니다.","retryable":true})");

  // With no detail and no action, both keys must be missing from the text, not written as null.
  auto plain = harness_.invoke("main", "ai_run", {{"which", "plain"}});
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.json(),
            R"({"code":"SCOPE_DENIED","message":"허용되지 않습니다.","retryable":false})");
}

TEST_F(AiErrorWireTest, ArgumentErrorsStayPlainAndAThrowIsUnknown) {
  auto missing = harness_.invoke("main", "ai_run");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(testing::reply_sentence(missing), "command ai_run missing required key which");

  auto thrown = harness_.invoke("main", "ai_run", {{"which", "throw"}});
  ASSERT_FALSE(thrown.ok());
  // Parsed before comparing, so this checks keys and values but not their order. The text "boom"
  // must not reach the page; the fixed internal failure sentence stands in its place.
  const nlohmann::json value = nlohmann::json::parse(thrown.json());
  EXPECT_EQ(value, (nlohmann::json{{"code", "UNKNOWN"},
                                   {"message", std::string(dispatch::kInternalFailureSentence)},
                                   {"retryable", false}}));
}

// Unlike the sorted wire reply, this form puts detail after message and action last, so the two
// expected texts cannot be swapped.
TEST(AiErrorJsonTest, TheProblemFormKeepsTheTypeOrder) {
  const AiError error{AiErrorCode::kNonceMismatch, "m", std::string("d"), true,
                      AiAction::kPasteAgain};
  EXPECT_EQ(ai_error_to_ordered_json(error).dump(),
            R"({"code":"NONCE_MISMATCH","message":"m","detail":"d","retryable":true,)"
            R"("action":"paste_again"})");
  EXPECT_EQ(ai_error_to_ordered_json(plain_ai_error(AiErrorCode::kUnknown, "m")).dump(),
            R"({"code":"UNKNOWN","message":"m","retryable":false})");
  // Pins the numbers of these enumerators; a new code inserted between the first two would move 18
  // and fail here.
  EXPECT_EQ(static_cast<int>(AiErrorCode::kScopeDenied), 0);
  EXPECT_EQ(static_cast<int>(AiErrorCode::kUnknown), 18);
  EXPECT_EQ(static_cast<int>(AiAction::kPasteAgain), 6);
}

TEST(AiWarningJsonTest, WritesTheListUnderWarnings) {
  nlohmann::ordered_json empty = nlohmann::ordered_json::object();
  deid::add_warnings(empty, {});
  EXPECT_EQ(empty.dump(), R"({"warnings":[]})");

  std::vector<deid::AiWarning> all;
  // Each message is the code's own number, so entry 3 must pair CODE_FENCE_REMOVED with "3".
  for (int code = 0; code < 16; ++code) {
    all.push_back({static_cast<deid::AiWarningCode>(code), std::to_string(code)});
  }
  const nlohmann::ordered_json written = deid::warnings_to_json(all);
  std::string names;
  for (const auto& entry : written) names += entry["code"].get<std::string>() + " ";
  EXPECT_EQ(names,
            "END_MARKER_MISSING ACCEPTED_WITHOUT_MARKERS MULTIPLE_ANSWERS CODE_FENCE_REMOVED "
            "UNKNOWN_PLACEHOLDER PLACEHOLDER_VARIANT FREE_MODEL_DATA_USE OVER_LIMIT "
            "GIVEN_NAME_MATCHED SCHOOL_NAME_MISSING LINT_ERRORS NOTES_EXCLUDED JSON_REPAIRED "
            "JSON_PARSE_FAILED MODEL_UNAVAILABLE OTHER ");
  EXPECT_EQ(written[3].dump(), R"({"code":"CODE_FENCE_REMOVED","message":"3"})");
}

}  // namespace
}  // namespace mireudam::ai

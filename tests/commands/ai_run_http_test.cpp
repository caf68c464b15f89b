// ai_run through the real OpenAI-compatible provider against the fake AI server on 127.0.0.1:
// the user content that reaches the server is the request's sentPrompt byte for byte, no roster
// name reaches it, and the enveloped answer comes back with the names restored.
#include <gtest/gtest.h>

#include <string>

#include "commands/ai_prepare_fixture.h"
#include "platform/secret_store.h"
#include "providers/credential_store.h"
#include "providers/program_services.h"
#include "support/fake_ai_server.h"
#include "support/roster_leak_check.h"

namespace mireudam::commands::test {
namespace {

using json = nlohmann::json;

// Carries one request from ai_prepare to ai_run over real HTTP and then inspects what arrived. The
// constructor's callback puts the program's own HTTP factory and an in-memory secret store into
// the runtime services. The test stores the key, the students and the base URL, prepares the
// request, scripts the server's answer around the nonce that prepare returned, and only then runs
// it. The recorded request is checked last.
class AiRunHttpTest : public AiCommandTest {
 protected:
  AiRunHttpTest()
      : AiCommandTest(false, [this](ai::AiRuntimeServices& services) {
          services.factory.http = ai::program_provider_factory().http;
          // AiCommandTest is constructed before secrets_, so the callback may hand on the address
          // but must not use the store during construction.
          services.secrets = &secrets_;
        }) {}
  platform::MemorySecretStore secrets_;
  testing::FakeAiServer server_{testing::ApiPersona::kOpenAi};
};

TEST_F(AiRunHttpTest, TheServerSeesTheSentPromptAndTheAnswerComesBackParsed) {
  ASSERT_TRUE(ai::write_secret(secrets_, storage::ProviderId::kOpenaiCompat, "sk-test"));
  const std::string kim = student("이도윤", 1);
  student("김민수", 2);
  change_settings([this](json& s) {
    s["ai"]["openaiCompatBaseUrl"] = server_.base_url();
    s["ai"]["models"] = {{"openai-compat", "m1"}};
  });
  json input = {{"studentId", kim},             {"sectionKey", "club"},
                {"templateId", "polish_basic"}, {"noteIds", json::array()},
                {"currentText", "이도윤은 김민수와 부스를 꾸밈."}, {"extraInstruction", ""},
                {"providerId", "openai-compat"}};
  const auto prepared = ok("ai_prepare", {{"input", input}});
  const std::string nonce = prepared.at("nonce");
  // The marker lines must carry the nonce from prepare, so the answer cannot be scripted any
  // earlier. The alias 학생A in it has to come back as 이도윤, the student the request is about.
  server_.answer(testing::FakeRoute::kGenerate,
                 testing::reply(200, testing::openai_answer_body(
                                         "<<<MRD:BEGIN:" + nonce + ">>>\n학생A는 부스를 꾸밈.\n" +
                                         "<<<MRD:END:" + nonce + ">>>")));
  const auto result = ok("ai_run", {{"requestId", prepared.at("requestId")}});
  EXPECT_EQ(result.at("text"), "이도윤은 부스를 꾸밈.");
  EXPECT_EQ(result.at("model"), "served-model");

  const auto requests = server_.requests();
  // The lines below index the first request, so a wrong count has to stop the test here.
  ASSERT_EQ(requests.size(), 1u);
  const auto body = json::parse(requests[0].body);
  const auto& messages = body.at("messages");
  EXPECT_EQ(messages.back().at("content"), prepared.at("scrubbedPreview"));
  EXPECT_EQ(testing::roster_names_in(requests[0].body), std::vector<std::string>{});
  for (const auto& [name, value] : requests[0].headers) {
    EXPECT_EQ(testing::roster_names_in(value), std::vector<std::string>{}) << name;
  }
}

}  // namespace
}  // namespace mireudam::commands::test

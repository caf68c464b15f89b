// The HTTP providers' status against loopback fakes: no key, the model lists and their sort, the
// key information, the status cache, the base-URL notice, the tables the lists fill, and calls
// running at once on one provider.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "base/log_capture.h"
#include "http_fixture.h"
#include "providers/credential_store.h"
#include "providers/http/internal/account.h"
#include "providers/internal/gemini_api.h"
#include "providers/internal/openai_compat.h"

namespace mireudam::ai::test {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;
using testing::ApiPersona;
using testing::FakeAiServer;
using testing::FakeRoute;
using testing::reply;

// Keeps the order of the models, so comparing the result with ElementsAre checks the sort as well
// as the content.
std::vector<std::string> ids_of(const std::vector<ModelInfo>& models) {
  std::vector<std::string> ids;
  for (const ModelInfo& model : models) ids.push_back(model.id);
  return ids;
}

// Gives each request as method and path in the order of arrival, which lets a test check both what
// was asked and what was asked first.
std::vector<std::string> routes_of(const FakeAiServer& server) {
  std::vector<std::string> routes;
  for (const auto& request : server.requests()) routes.push_back(request.method + " " + request.path);
  return routes;
}

// Prepares good model lists on both servers and key information on the OpenAI one. No key is
// stored: a test that wants requests to go out must store one first, and several tests rely on its
// absence to get a status without any traffic.
class HttpStatusTest : public HttpProviderFixture {
 protected:
  HttpStatusTest() {
    openai_.answer(FakeRoute::kModels,
                   reply(200, R"({"data":[{"id":"b:free"},{"id":"a","name":"모델 A"},{"id":"c:free"}]})"));
    openai_.answer(FakeRoute::kKey,
                   reply(200, R"({"data":{"is_free_tier":true,"usage":0.125,"limit":null}})"));
    gemini_.answer(FakeRoute::kModels,
                   reply(200, R"({"models":[{"name":"models/gemini-x-flash","displayName":"X"}]})"));
  }

  FakeAiServer openai_{ApiPersona::kOpenAi};
  FakeAiServer gemini_{ApiPersona::kGemini};
};

// A missing key is a described problem and not a failed call: the status comes back with has_key
// false, no models, and the help from the provider's section.
TEST_F(HttpStatusTest, WithoutAKeyTheStatusAsksForOneAndSendsNothing) {
  const ProviderStatus status = provider_for(ProviderId::kOpenaiCompat, openai_)->status(false);
  EXPECT_EQ(status.has_key, false);
  EXPECT_FALSE(status.models);
  ASSERT_TRUE(status.problem);
  EXPECT_EQ(status.problem->error, (AiError{AiErrorCode::kNoApiKey, "OpenRouter API 키가 없습니다.",
                                            std::nullopt, false, AiAction::kEnterKey}));
  EXPECT_THAT(status.problem->help_steps, SizeIs(3));
  EXPECT_TRUE(status.problem->help_url);
  EXPECT_EQ(openai_.request_count(), 0u);

  // A section without that help entry has the program's own sentence and no steps.
  auto bare = provider_for(ProviderId::kOpenaiCompat, openai_,
                           [](HttpManifest& section) { section.help.clear(); });
  // With the help cleared, the message loses the service's name and becomes the general sentence,
  // so a section without help still yields a usable problem.
  const ProviderStatus plain = bare->status(false);
  EXPECT_EQ(plain.problem->error.message, "API 키가 없습니다.");
  EXPECT_TRUE(plain.problem->help_steps.empty());
}

// Follows one full pass: the list first, then the key information, and both merged into one
// status.
TEST_F(HttpStatusTest, AKeyedStatusListsModelsFreeFirstWithTheKeyCredit) {
  store_key(ProviderId::kOpenaiCompat, "sk-or-test");
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  const ProviderStatus status = provider->status(false);
  EXPECT_THAT(routes_of(openai_), ElementsAre("GET /v1/models", "GET /v1/key"));
  EXPECT_EQ(openai_.requests()[0].header("Authorization"), "Bearer sk-or-test");
  EXPECT_FALSE(status.problem);
  EXPECT_EQ(status.has_key, true);
  ASSERT_TRUE(status.models);
  // The server lists "a" between the two free models. It moves behind them because free models
  // come first.
  EXPECT_THAT(ids_of(*status.models), ElementsAre("b:free", "c:free", "a"));
  EXPECT_EQ(status.models->back().label, "모델 A");
  EXPECT_EQ(status.plan, "free");
  EXPECT_EQ(status.free, true);
  ASSERT_TRUE(status.usage && status.usage->credits);
  // Usage arrives as 0.125 in whole units, which is 12.5 cents and is rounded up to 13. The limit
  // was null, so the limit and the remainder stay unset and do not become zero.
  EXPECT_EQ(status.usage->credits->used_cents, 13u);
  EXPECT_FALSE(status.usage->credits->limit_cents);
  EXPECT_FALSE(status.usage->credits->remaining_cents);
  EXPECT_TRUE(status.usage->windows.empty());
  EXPECT_EQ(status.usage_url, "https://openrouter.ai/activity");
  EXPECT_FALSE(status.override_active);
  EXPECT_EQ(status.installed, std::nullopt);
}

// A full pass costs two requests, the list and the key information, so the count rises by two for
// each real pass and stays still when the cache answers.
TEST_F(HttpStatusTest, TheCacheAnswersUntilTheKeyOrTheBaseUrlChanges) {
  store_key(ProviderId::kOpenaiCompat, "sk-or-test");
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  const ProviderStatus first = provider->status(false);
  // Gives the clock time to move on, so that a second real pass would carry another checked_at and
  // the comparison with the first status would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(provider->status(false), first);  // checkedAt included
  EXPECT_EQ(openai_.request_count(), 2u);

  EXPECT_NE(provider->status(true).checked_at, first.checked_at);  // refresh reads again
  EXPECT_EQ(openai_.request_count(), 4u);

  store_key(ProviderId::kOpenaiCompat, "sk-or-other");
  provider->status(false);
  // The key changed without a refresh being asked for, and the count still went from 4 to 6: a
  // status read with one key is not shown for another.
  EXPECT_EQ(openai_.request_count(), 6u);

  settings_.set_openai_compat_base_url(openai_.base_url() + "/");  // the same server, stripped
  provider->status(false);
  EXPECT_EQ(openai_.request_count(), 6u);
  // This reaches the same server and port under another host name. The cache goes by the address
  // and not by the machine behind it, so a new pass runs. The port is whatever follows the last
  // colon of the origin.
  settings_.set_openai_compat_base_url("http://localhost:" +
                                       openai_.origin().substr(openai_.origin().rfind(':') + 1) +
                                       "/v1");
  provider->status(false);
  EXPECT_EQ(openai_.request_count(), 8u);
}

// Three kinds of list failure on one provider: a refused key, an unreadable body and an address
// that is not allowed. Each pass uses refresh false, so a cached failure would show up as a
// repeated error or as a missing request.
TEST_F(HttpStatusTest, AFailedListIsTheProblemAndIsNotCached) {
  store_key(ProviderId::kOpenaiCompat, "sk-or-test");
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  openai_.answer(FakeRoute::kModels, reply(401, "unauthorized sk-or-test"));
  const ProviderStatus refused = provider->status(false);
  // Once the list has failed, the key information is not asked for, so a failed pass costs one
  // request.
  EXPECT_THAT(routes_of(openai_), ElementsAre("GET /v1/models"));
  EXPECT_FALSE(refused.models);
  EXPECT_FALSE(refused.plan);
  ASSERT_TRUE(refused.problem);
  EXPECT_EQ(refused.problem->error.code, AiErrorCode::kInvalidApiKey);
  // The server repeated the key in its answer, and the detail shows it masked, as it does for
  // generations.
  EXPECT_EQ(refused.problem->error.detail, "HTTP 401: unauthorized ***");
  EXPECT_THAT(refused.problem->help_steps, SizeIs(1));

  openai_.answer(FakeRoute::kModels, reply(200, "<html>"));
  const ProviderStatus unreadable = provider->status(false);
  EXPECT_EQ(unreadable.problem->error,
            plain_ai_error(AiErrorCode::kParseFailed, "모델 목록 응답을 읽지 못했습니다."));
  EXPECT_EQ(openai_.request_count(), 2u);  // nothing was cached: each pass asked

  settings_.set_openai_compat_base_url("http://example.test/v1");
  const ProviderStatus wrong_url = provider->status(false);
  // The address is checked before connecting, so the request count below does not move. The
  // message names the host so that the user can see which address was refused.
  EXPECT_EQ(wrong_url.problem->error.code, AiErrorCode::kUnknown);
  EXPECT_THAT(wrong_url.problem->error.message, ::testing::HasSubstr("example.test"));
  EXPECT_EQ(openai_.request_count(), 2u);
}

// The key information is an extra. When it fails, the models stay and no problem is reported; the
// failure appears only in the log, with the key masked there too.
TEST_F(HttpStatusTest, AKeyInformationFailureIsLoggedAndLeavesTheModels) {
  store_key(ProviderId::kOpenaiCompat, "sk-or-test");
  openai_.answer(FakeRoute::kKey, reply(500, "down for sk-or-test"));
  // Opened before the status pass, since the warning is written during it.
  log::ScopedCapture capture;
  const ProviderStatus status = provider_for(ProviderId::kOpenaiCompat, openai_)->status(false);
  EXPECT_FALSE(status.problem);
  EXPECT_TRUE(status.models);
  EXPECT_FALSE(status.plan);
  EXPECT_FALSE(status.usage);
  EXPECT_TRUE(capture.contains("API 키 정보 확인 불가"));
  EXPECT_TRUE(capture.contains("HTTP 500: down for ***"));
  EXPECT_FALSE(capture.contains("sk-or-test"));
}

// A Gemini pass is a single request, so plan, free and usage stay unset instead of taking default
// values.
TEST_F(HttpStatusTest, TheGeminiStatusHasNoKeyInformation) {
  store_key(ProviderId::kGeminiApi, "AIza-test");
  const ProviderStatus status = provider_for(ProviderId::kGeminiApi, gemini_)->status(false);
  EXPECT_THAT(routes_of(gemini_), ElementsAre("GET /v1beta/models"));
  EXPECT_EQ(gemini_.requests()[0].header("x-goog-api-key"), "AIza-test");
  ASSERT_TRUE(status.models);
  ASSERT_THAT(*status.models, SizeIs(1));
  // The id loses its "models/" prefix and the label comes from displayName. The entry has no
  // price, so its free mark cannot come from one.
  EXPECT_EQ(status.models->front(), (ModelInfo{"gemini-x-flash", "X", true, std::nullopt, {}}));
  EXPECT_FALSE(status.plan);
  EXPECT_FALSE(status.free);
  EXPECT_FALSE(status.usage);
  EXPECT_EQ(status.usage_url, "https://aistudio.google.com/rate-limit");
}

// No key is stored in this test, so status() answers without any request. That is what allows a
// real host name to be put into the setting below.
TEST_F(HttpStatusTest, AnAddressOffTheKnownHostsIsNamedBeforeTheDataWarning) {
  const HttpManifest builtin = builtin_http_section(ProviderId::kOpenaiCompat);
  ASSERT_TRUE(builtin.data_warning);
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  // The notice about the address stands before the section's own warning, joined to it by one
  // space, and names both the expected host and the actual one.
  EXPECT_EQ(provider->status(false).data_warning,
            "키가 openrouter.ai가 아닌 127.0.0.1로 전송됩니다. " + *builtin.data_warning);

  settings_.set_openai_compat_base_url("https://OpenRouter.ai/api/v1");
  // Host names do not depend on letter case, so "OpenRouter.ai" counts as the known host and the
  // section's warning is shown unchanged.
  EXPECT_EQ(provider->status(false).data_warning, builtin.data_warning);

  auto quiet = provider_for(ProviderId::kOpenaiCompat, openai_,
                            [](HttpManifest& section) { section.data_warning.reset(); });
  settings_.set_openai_compat_base_url("");
  // Without a warning in the section the notice stands alone, with no space left at its end.
  EXPECT_EQ(quiet->status(false).data_warning, "키가 openrouter.ai가 아닌 127.0.0.1로 전송됩니다.");

  provider->set_override_active(true);
  EXPECT_EQ(provider->status(false).override_active, true);
}

// Feeds documents straight into the list readers, without a request. The provider is passed along
// because reading a list also fills its tables of which models take tools and read pictures.
TEST_F(HttpStatusTest, ListEntriesAreReadByTheFreeRuleAndFillTheTables) {
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  // Mixes prices written as strings and as numbers, prices that are no numbers, and entries that
  // are no models. One odd entry must not spoil the rest of the list.
  const auto document = nlohmann::json::parse(R"({"data":[
    {"id":"zero","pricing":{"prompt":"0","completion":"0.0","image":"-0","request":0}},
    {"id":"tiny","pricing":{"prompt":"0","completion":"0.0000001"}},
    {"id":"empty","pricing":{}},
    {"id":"bare"},
    {"id":"odd","pricing":{"prompt":null}},
    {"id":"nan","pricing":{"prompt":"NaN"}},
    {"id":"words","pricing":{"prompt":"free"}},
    {"id":"tools","supported_parameters":["tools","temperature"],
     "architecture":{"input_modalities":["text","image"]}},
    {"id":"no-tools","supported_parameters":["temperature"],
     "architecture":{"input_modalities":["text"]}},
    {"name":"no id"},
    "not an object"
  ]})");
  const std::vector<ModelInfo> models = read_openai_models(*provider, document);
  std::vector<std::string> free;
  for (const ModelInfo& model : models) {
    if (model.free) free.push_back(model.id);
  }
  // Eleven entries go in and nine come out: the object without an id and the plain string are
  // skipped.
  EXPECT_THAT(ids_of(models), SizeIs(9));
  // Free means that prices are present and each one is zero, so "0.0", "-0" and the number 0 all
  // count. A price of 0.0000001, an empty price object, null, "NaN" and the word "free" do not.
  EXPECT_THAT(free, ElementsAre("zero"));
  EXPECT_EQ(provider->takes_tools("tools"), true);
  EXPECT_EQ(provider->takes_tools("no-tools"), false);
  // The answer has three states. A model whose entry says nothing about tools gives no value,
  // which differs from a clear false. The picture table below follows the same rule.
  EXPECT_EQ(provider->takes_tools("bare"), std::nullopt);
  EXPECT_EQ(provider->reads_images("tools"), true);
  EXPECT_EQ(provider->reads_images("no-tools"), false);
  EXPECT_EQ(provider->reads_images("bare"), std::nullopt);

  auto without_zero_pricing = provider_for(ProviderId::kOpenaiCompat, openai_,
                                           [](HttpManifest& s) { s.free_rule.zero_pricing = false; });
  // The rule can be switched off in the section, and then a price of zero no longer makes a model
  // free.
  EXPECT_FALSE(read_openai_models(*without_zero_pricing, document).front().free);

  auto gemini = provider_for(ProviderId::kGeminiApi, gemini_);
  const auto gemini_document = nlohmann::json::parse(R"({"models":[
    {"name":"models/gemini-x-flash"},
    {"name":"models/embed-1","supportedGenerationMethods":["embedContent"]},
    {"name":"models/none-listed","supportedGenerationMethods":[]},
    {"name":"models/pro-1","supportedGenerationMethods":["generateContent"],"displayName":"Pro"},
    {"name":"models/"},
    {"displayName":"no name"}
  ]})");
  const std::vector<ModelInfo> gemini_models = read_gemini_models(*gemini, gemini_document);
  // An entry that lists its methods must name generateContent, so "embed-1" and the one with an
  // empty list drop out, while an entry with no such list is kept. A name of only "models/" stays
  // with an empty id; an entry without a name is skipped.
  EXPECT_THAT(ids_of(gemini_models), ElementsAre("gemini-x-flash", "pro-1", ""));
  EXPECT_TRUE(gemini_models[0].free);
  EXPECT_FALSE(gemini_models[1].free);
  EXPECT_EQ(gemini_models[1].label, "Pro");
}

// Checks the reader on its own first, then how its result is written over a status that already
// holds values.
TEST_F(HttpStatusTest, KeyInformationIsReadIntoPlanAndCredit) {
  struct Case {
    std::string name;
    std::string document;
    std::optional<std::string> plan;
    std::optional<UsageCredits> credits;
  };
  // Amounts become whole cents: 10.25 gives 1025, and 8.994 gives 899.4, rounded to 899. Minus
  // zero is zero, but a negative or missing usage gives no credit at all, even with a limit
  // present. 1e300 does not fit and is held at the largest value. A plan needs a real true or
  // false, so "yes" gives none. Without "data" the root itself is read, but a "data" that is not
  // an object yields nothing.
  const Case kCases[] = {
      {"free tier", R"({"data":{"is_free_tier":true,"usage":0.125,"limit":null}})", "free",
       UsageCredits{13, std::nullopt, std::nullopt}},
      {"paid with limit", R"({"data":{"is_free_tier":false,"usage":1,"limit":10.25,)"
                          R"("limit_remaining":8.994}})",
       "paid", UsageCredits{100, 1025, 899}},
      {"root without data", R"({"usage":-0.0})", std::nullopt, UsageCredits{0, {}, {}}},
      {"negative usage", R"({"data":{"usage":-1,"limit":5}})", std::nullopt, std::nullopt},
      {"no usage", R"({"data":{"is_free_tier":"yes","limit":5}})", std::nullopt, std::nullopt},
      {"huge", R"({"data":{"usage":1e300}})", std::nullopt,
       UsageCredits{std::numeric_limits<std::uint64_t>::max(), {}, {}}},
      {"data not an object", R"({"data":[1]})", std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const KeyInfo info = read_openrouter_key_info(nlohmann::json::parse(c.document), "T");
    EXPECT_EQ(info.plan, c.plan);
    // An ASSERT, because the next step reads through info.usage and must not do so when it is
    // empty.
    ASSERT_EQ(info.usage.has_value(), c.credits.has_value());
    if (c.credits) {
      EXPECT_EQ(info.usage->credits, c.credits);
    }
  }

  ProviderStatus status;
  status.plan = "old";
  status.free = true;
  // The earlier "old" and true are replaced. free follows from the plan, so "paid" turns it to
  // false.
  apply_key_info(KeyInfo{"paid", std::nullopt}, status);
  EXPECT_EQ(status.plan, "paid");
  EXPECT_EQ(status.free, false);
  EXPECT_FALSE(status.usage);
}

// Eight generations and two refreshing status passes share one provider. Each generation must get
// the answer to its own prompt, and both passes must return the whole sorted list.
TEST_F(HttpStatusTest, GenerationsAndStatusPassesRunAtOnceOnOneProvider) {
  store_key(ProviderId::kOpenaiCompat, "sk-or-test");
  // Builds the answer from the request itself, so mixed-up calls would show. The output rules
  // follow the prompt after a line break, so cutting at the first one turns the message for "요청3"
  // into "답:요청3". Holding each answer for 100 ms makes the calls overlap.
  openai_.respond(FakeRoute::kGenerate, [](const testing::RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body);
    const std::string prompt = body["messages"].back()["content"];
    return reply(200, testing::openai_answer_body("답:" + prompt.substr(0, prompt.find('\n'))))
        .held_for(std::chrono::milliseconds(100));
  });
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  std::vector<std::future<Result<RunOutput, AiError>>> runs;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop changes it while the tasks run. The provider is
    // captured by reference, which holds even if an ASSERT ends the test early: the futures are
    // declared later, so they are destroyed first, and their destructors wait for the tasks.
    runs.push_back(std::async(std::launch::async, [&, i] {
      return provider->run(sample_request("요청" + std::to_string(i)), options_with("m"), {});
    }));
  }
  // Both passes ask for a refresh, so neither may simply return a status cached earlier.
  auto first_pass = std::async(std::launch::async, [&] { return provider->status(true); });
  auto second_pass = std::async(std::launch::async, [&] { return provider->status(true); });
  for (int i = 0; i < 8; ++i) {
    auto output = runs[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->text, "답:요청" + std::to_string(i));
  }
  EXPECT_THAT(ids_of(*first_pass.get().models), ElementsAre("b:free", "c:free", "a"));
  EXPECT_THAT(ids_of(*second_pass.get().models), ElementsAre("b:free", "c:free", "a"));
}

// Builds providers through the public makers instead of the fixture and checks what each offers:
// its id, its mode and the way it can be run.
TEST_F(HttpStatusTest, TheMakersFillTheProviderSlotsOfTheirKind) {
  HttpManifest section = builtin_http_section(ProviderId::kOpenaiCompat);
  section.mode = ProviderMode::kRoundtrip;
  // Captures the fixture, and the providers read their key through it, so they must not outlive
  // the test object.
  const auto keys = [this](ProviderId id) { return read_secret(secrets_, id); };
  auto openai = make_openai_compat_provider(section, settings_,
                                            key_source(keys, ProviderId::kOpenaiCompat), true);
  EXPECT_EQ(openai->id(), ProviderId::kOpenaiCompat);
  EXPECT_EQ(openai->mode(), ProviderMode::kRoundtrip);
  EXPECT_NE(openai->as_sync(), nullptr);  // a round-trip section still runs one-shot
  // The mode is reported as the section gave it, but it does not open the round-trip slot. Callers
  // must therefore go by the slots and not by the mode.
  EXPECT_EQ(openai->as_roundtrip(), nullptr);
  EXPECT_EQ(openai->status(false).override_active, true);

  auto gemini = make_gemini_api_provider(builtin_http_section(ProviderId::kGeminiApi), settings_,
                                         key_source(keys, ProviderId::kGeminiApi), false);
  EXPECT_EQ(gemini->id(), ProviderId::kGeminiApi);
  EXPECT_EQ(gemini->style(), ApiStyle::kGemini);
  const ProviderStatus status = gemini->status(false);
  // The maker's last argument was false here, and the status then leaves override_active unset and
  // does not report false.
  EXPECT_EQ(status.override_active, std::nullopt);
  EXPECT_EQ(status.problem->error.message, "Gemini API 키가 없습니다.");
}

}  // namespace
}  // namespace mireudam::ai::test

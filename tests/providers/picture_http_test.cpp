// Picture transcription through the two HTTP providers against the loopback fakes: the inline
// bodies as sent, the picture check before any request (with the model list read while the
// image-input table is empty), the refusal read from an answer and remembered, the preparation
// failures that send nothing, and that no roster name reaches the service or the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "drafting/request_builders.h"
#include "providers/http/internal/account.h"
#include "providers/http/pictures.h"
#include "base/log_capture.h"
#include "net/base_url.h"
#include "picture_fixture.h"
#include "providers/http/internal/account.h"
#include "providers/http/pictures.h"
#include "support/roster_leak_check.h"

namespace mireudam::ai {
namespace {

using storage::ProviderId;
using ::mireudam::testing::FakeRoute;
using ::mireudam::testing::reply;
using ::testing::IsEmpty;

const std::string kCannotRead = "이 AI로는 사진을 읽을 수 없어요. ";

// An OpenRouter model list entry: free by its ":free" id, reading pictures or not.
nlohmann::json listed(const std::string& id, bool images) {
  // The arrays are spelled out because a bare braced list cannot be an operand of the conditional
  // operator.
  return {{"id", id},
          {"architecture",
           {{"input_modalities", images ? nlohmann::json::array({"text", "image"}) : nlohmann::json::array({"text"})}}}};
}

// The single pair inside the outer braces becomes an object, giving {"data":[...]} with the
// entries in the order passed in.
std::string model_list(const std::vector<nlohmann::json>& entries) {
  return nlohmann::json{{"data", entries}}.dump();
}

// Starts each test with keys for both services and a successful answer on the routes it needs. A
// test changes the outcome by calling answer() again for the same route, or by removing a key or
// changing a setting.
class PictureHttpTest : public testing::PictureFixture {
 protected:
  PictureHttpTest() {
    store_key(ProviderId::kOpenaiCompat);
    store_key(ProviderId::kGeminiApi);
    openai_.answer(FakeRoute::kGenerate, reply(200, ::mireudam::testing::openai_answer_body("글")));
    gemini_.answer(FakeRoute::kGenerate, reply(200, ::mireudam::testing::gemini_answer_body("글")));
    // Listing "m" as a picture reader lets a test use that model without filling the image-input
    // table itself: the first run reads this list and passes the check.
    openai_.answer(FakeRoute::kModels, reply(200, model_list({listed("m", true)})));
  }
  PictureJob with_model(ProviderId id, std::string model, int pictures = 2) const {
    PictureJob request = job(id, testing::picture_texts(pictures));
    request.options.model = std::move(model);
    return request;
  }
  // Counts transcription requests apart from model list reads, so a test can tell that a picture
  // was sent whether or not a list was fetched first. The comparison adds 0 or 1.
  std::size_t generations(const ::mireudam::testing::FakeAiServer& server) const {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.route == FakeRoute::kGenerate;
    return count;
  }
};

TEST_F(PictureHttpTest, BothBodiesCarryThePicturesInlineAsGiven) {
  // The bodies are compared as whole texts, so key order matters: within each object the keys are
  // alphabetical, and the pictures come before the instruction. Standard base64 has no character
  // that JSON must escape, so the picture texts can be pasted in unchanged, and the Korean
  // instruction is expected as plain UTF-8.
  const auto pictures = testing::picture_texts(2);
  auto gemini = transcribe(with_model(ProviderId::kGeminiApi, "gemini-2.5-flash"));
  ASSERT_TRUE(gemini) << gemini.error().message;
  EXPECT_EQ(*gemini, "글");
  auto openai = transcribe(with_model(ProviderId::kOpenaiCompat, "m"));
  ASSERT_TRUE(openai) << openai.error().message;

  const auto sent_gemini = gemini_.requests().back();
  EXPECT_EQ(sent_gemini.path, "/v1beta/models/gemini-2.5-flash:generateContent");
  EXPECT_EQ(sent_gemini.body,
            R"({"contents":[{"parts":[{"inline_data":{"data":")" + pictures[0] +
                R"(","mime_type":"image/jpeg"}},{"inline_data":{"data":")" + pictures[1] +
                R"(","mime_type":"image/jpeg"}},{"text":")" + testing::kInstruction +
                R"("}],"role":"user"}]})");
  // The image-input table was empty, so a model list read came before this request; back() picks
  // the generation that followed it.
  const auto sent_openai = openai_.requests().back();
  EXPECT_EQ(sent_openai.path, "/v1/chat/completions");
  EXPECT_EQ(sent_openai.body,
            R"({"messages":[{"content":[{"image_url":{"url":"data:image/jpeg;base64,)" +
                pictures[0] + R"("},"type":"image_url"},{"image_url":{"url":"data:image/jpeg;base64,)" +
                pictures[1] + R"("},"type":"image_url"},{"text":")" + testing::kInstruction +
                R"(","type":"text"}],"role":"user"}],"model":"m"})");

  // A Gemini STOP without parts is an empty transcription, not a failure.
  gemini_.answer(FakeRoute::kGenerate,
                 reply(200, R"({"candidates":[{"content":{"role":"model"},"finishReason":"STOP"}]})"));
  auto empty = transcribe(with_model(ProviderId::kGeminiApi, "gemini-2.5-flash"));
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(*empty, "");
}

TEST_F(PictureHttpTest, AModelKnownNotToReadPicturesIsRefusedBeforeAnyRequest) {
  // The image-input table is empty: the list is read first and fills it and the model cache.
  openai_.answer(FakeRoute::kModels,
                 reply(200, model_list({listed("m", false), listed("z/e:free", true),
                                        listed("a/b:free", true), listed("c/d:free", true),
                                        listed("x/text:free", false), listed("paid", true),
                                        listed("y/f:free", true)})));
  // The note names free models that read pictures, sorted by id and cut to three. Four qualify
  // here: a/b, c/d, y/f and z/e, so z/e:free drops out although it is listed before them.
  // x/text:free is left out for not reading pictures, and "paid" for not being free.
  auto refused = transcribe(with_model(ProviderId::kOpenaiCompat, "m"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, AiErrorCode::kUnknown);
  EXPECT_EQ(refused.error().message,
            kCannotRead +
                "지금 고른 모델(m)은 사진을 못 읽어요. 사진을 읽는 무료 모델: a/b:free, c/d:free, y/f:free");
  EXPECT_FALSE(refused.error().detail);
  // Trying again would not help: the verdict on "m" is now recorded, as the second run below
  // shows.
  EXPECT_FALSE(refused.error().retryable);
  HttpProvider& openai = http(ProviderId::kOpenaiCompat);
  EXPECT_EQ(check_picture_model(openai, "m").support, PictureSupport::kNo);
  // The one request is the model list read; no picture left the program.
  ASSERT_EQ(openai_.request_count(), 1u);
  EXPECT_EQ(openai_.requests()[0].route, FakeRoute::kModels);

  // No free model in the cache reads pictures.
  openai.replace_model_cache({ModelInfo{"m", "m", true, {}, {}}, ModelInfo{"paid", "paid", false, {}, {}},
                              ModelInfo{"x/text:free", "x", true, {}, {}}});
  // Replacing the model cache leaves the image-input records alone. "m" keeps its no, so it is
  // refused without reading the list again, and the count stays at 1. The only cached model
  // recorded as a picture reader is "paid", which is not free, so the note gives general advice
  // instead of names.
  auto again = transcribe(with_model(ProviderId::kOpenaiCompat, "m"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message,
            kCannotRead + "지금 고른 모델(m)은 사진을 못 읽어요. 사진을 읽는 모델로 바꿔 주세요.");
  EXPECT_EQ(openai_.request_count(), 1u);
}

TEST_F(PictureHttpTest, WhatTheVerdictIsWithoutARecord) {
  HttpProvider& gemini = http(ProviderId::kGeminiApi);
  HttpProvider& openai = http(ProviderId::kOpenaiCompat);
  openai.record_image_input("reads", true);
  // Each row pairs a provider with a model and the verdict expected from what is known locally.
  // For Gemini the id itself decides: gemini-2.5-pro is a yes with no record, while learnlm-2
  // stays unknown. Without a model Gemini answers yes, but the OpenAI-compatible provider cannot
  // tell.
  struct Case {
    const char* name;
    const HttpProvider& provider;
    std::optional<std::string> model;
    PictureSupport support;
  } const kCases[] = {
      {"gemini id", gemini, "gemini-2.5-pro", PictureSupport::kYes},
      {"gemini default model", gemini, std::nullopt, PictureSupport::kYes},
      {"other gemini-api id", gemini, "learnlm-2", PictureSupport::kUnknown},
      {"listed as reading pictures", openai, "reads", PictureSupport::kYes},
      {"not listed", openai, "never-seen", PictureSupport::kUnknown},
      {"no model at all", openai, std::nullopt, PictureSupport::kUnknown},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_picture_model(c.provider, c.model).support, c.support);
  }
  // An unknown verdict still sends the request.
  auto sent = transcribe(with_model(ProviderId::kGeminiApi, "learnlm-2"));
  ASSERT_TRUE(sent) << sent.error().message;
  // A count of one also shows that the verdict checks above sent no generation of their own.
  EXPECT_EQ(generations(gemini_), 1u);
}

TEST_F(PictureHttpTest, AnUnreadableModelListIsLoggedAndTheRequestStillSent) {
  openai_.answer(FakeRoute::kModels, reply(500, "{}"));
  // The capture has to exist before the run, since it is the run that logs the failed list read.
  log::ScopedCapture capture;
  auto sent = transcribe(with_model(ProviderId::kOpenaiCompat, "m"));
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(generations(openai_), 1u);
  // Reads the list directly while the server still answers 500, to obtain the error text the log
  // line should end with instead of writing it out here. The key is the one store_key() saved.
  auto unreadable = list_http_models(http(ProviderId::kOpenaiCompat), openai_.base_url(), "sk-test");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(capture.contains("받아쓰기: 모델 목록을 읽지 못했습니다: " + unreadable.error().message));

  // Once the table holds an entry, no list is read first.
  http(ProviderId::kOpenaiCompat).record_image_input("m", true);
  // Taken just before the run, so a rise of exactly one means the generation went out with no list
  // read ahead of it.
  const std::size_t before = openai_.request_count();
  ASSERT_TRUE(transcribe(with_model(ProviderId::kOpenaiCompat, "m")));
  EXPECT_EQ(openai_.request_count(), before + 1);
}

TEST_F(PictureHttpTest, ARefusedPictureIsReportedAndRemembered) {
  // One entry, even for an unrelated model, is enough to keep the list from being read. It also
  // leaves the models used in the rows without a verdict, so their requests are really sent.
  http(ProviderId::kOpenaiCompat).record_image_input("other", true);  // no list read
  // The capitals are part of the test: the wording must be recognised whatever its letter case.
  const std::string refusing = R"({"error":{"message":"This model does NOT SUPPORT IMAGE INPUT"}})";
  // A refusal needs both a fitting status and a fitting wording. The same sentence with 500 is an
  // ordinary failure, and so is a 400 with another text. The wording is found in an error object,
  // in a plain error string and in a body that is not JSON at all.
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool refusal;
  } const kCases[] = {
      {"400 with the sentence", 400, refusing, true},
      {"404 with another wording", 404, R"({"error":"image_url is not supported"})", true},
      {"422 doesn't support vision", 422, "model doesn't support vision", true},
      {"500 with the sentence", 500, refusing, false},
      {"400 with another body", 400, R"({"error":"bad request"})", false},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new model for each row (model-1, model-2 and so on) keeps a refusal remembered from one
    // row from stopping the next one before it is sent.
    const std::string model = "model-" + std::to_string(++n);
    openai_.answer(FakeRoute::kGenerate, reply(c.status, c.body));
    auto failed = transcribe(with_model(ProviderId::kOpenaiCompat, model));
    ASSERT_FALSE(failed);
    const auto verdict = check_picture_model(http(ProviderId::kOpenaiCompat), model);
    if (c.refusal) {
      EXPECT_EQ(failed.error().code, AiErrorCode::kUnknown);
      EXPECT_EQ(failed.error().message,
                kCannotRead + "지금 고른 모델(" + model + ")은 사진을 못 읽어요. 사진을 읽는 모델로 바꿔 주세요.");
      // A recognised refusal carries the bare status, such as "HTTP 400". Other failures continue
      // after it with a colon and more text, which is how the branch below tells them apart.
      EXPECT_EQ(failed.error().detail, "HTTP " + std::to_string(c.status));
      EXPECT_FALSE(failed.error().retryable);
      EXPECT_EQ(verdict.support, PictureSupport::kNo);
    } else {
      EXPECT_THAT(failed.error().detail.value_or(""),
                  ::testing::StartsWith("HTTP " + std::to_string(c.status) + ": "));
      // A failure that says nothing about pictures must not mark the model, or a passing server
      // error would block it from then on.
      EXPECT_EQ(verdict.support, PictureSupport::kUnknown);
    }
  }
  // The refused model is recorded before the note is made, so the note never offers it.
  HttpProvider& openai = http(ProviderId::kOpenaiCompat);
  openai.replace_model_cache(
      {ModelInfo{"f/a:free", "a", true, {}, {}}, ModelInfo{"f/b:free", "b", true, {}, {}}});
  // Both models start with a yes. The refusal has to turn the one for f/a:free into a no, which
  // leaves f/b:free as the only name in the note.
  openai.record_image_input("f/a:free", true);
  openai.record_image_input("f/b:free", true);
  openai_.answer(FakeRoute::kGenerate, reply(400, refusing));
  auto listed_refused = transcribe(with_model(ProviderId::kOpenaiCompat, "f/a:free"));
  ASSERT_FALSE(listed_refused);
  EXPECT_EQ(listed_refused.error().message,
            kCannotRead + "지금 고른 모델(f/a:free)은 사진을 못 읽어요. 사진을 읽는 무료 모델: f/b:free");

  // The one-shot run is not in picture mode: the same answer is an ordinary failure there.
  RunOptions options;
  options.model = "plain-model";
  options.timeout = std::chrono::seconds(30);
  // The server still gives the 400 answer set above. This run goes straight to the provider
  // without transcribe(), so its detail must differ from the bare "HTTP 400" of a recognised
  // refusal.
  auto plain = http(ProviderId::kOpenaiCompat).run(RunRequest{"p", "n", std::nullopt}, options, {});
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().detail, "HTTP 400");
  EXPECT_FALSE(http(ProviderId::kOpenaiCompat).reads_images("plain-model"));
}

TEST_F(PictureHttpTest, PreparationFailuresSendNothing) {
  HttpProvider& openai = http(ProviderId::kOpenaiCompat);
  // With an entry in the table no model list is read, which the final count of zero requests
  // depends on.
  openai.record_image_input("m", true);
  auto no_model = transcribe(job(ProviderId::kOpenaiCompat, testing::picture_texts(1)));
  ASSERT_FALSE(no_model);
  EXPECT_EQ(no_model.error().message, "모델을 선택하세요");

  settings_.set_openai_compat_base_url("ftp://127.0.0.1/v1");
  auto refused_url = transcribe(with_model(ProviderId::kOpenaiCompat, "m"));
  ASSERT_FALSE(refused_url);
  EXPECT_EQ(refused_url.error().code, AiErrorCode::kUnknown);
  // The expected message comes from the URL parser itself, so the test checks that its reason is
  // passed on unchanged.
  const auto refusal = net::parse_base_url("ftp://127.0.0.1/v1");
  ASSERT_FALSE(refusal);
  EXPECT_EQ(refused_url.error().message, refusal.error());
  // Takes the ftp address away again; otherwise the next run could fail because of it and not
  // because of the missing key.
  settings_.set_openai_compat_base_url("");

  // Removal uses the entry name in the secret store, while store_key() was given the enum value;
  // the two must refer to the same entry.
  ASSERT_TRUE(secrets_.remove("openai-compat"));
  auto no_key = transcribe(with_model(ProviderId::kOpenaiCompat, "m"));
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().code, AiErrorCode::kNoApiKey);
  EXPECT_EQ(no_key.error().message, "API 키가 없습니다. 설정에서 키를 입력하세요.");
  EXPECT_EQ(no_key.error().action, AiAction::kEnterKey);
  // Covers all three failed runs, and counts list reads as well as generations.
  EXPECT_EQ(openai_.request_count(), 0u);
}

TEST_F(PictureHttpTest, NoRosterNameReachesTheServiceOrTheLog) {
  const auto& roster = ::mireudam::testing::roster_fixture();
  log::ScopedCapture capture;
  for (const ProviderId id : {ProviderId::kOpenaiCompat, ProviderId::kGeminiApi}) {
    PictureJob request = with_model(id, id == ProviderId::kGeminiApi ? "gemini-2.5-flash" : "m");
    // The text goes in already masked, so the checks below look for names that get in by another
    // way. For the OpenAI-compatible service they also cover the model list read that comes before
    // its generation.
    request.instruction = roster.masked(roster.text);
    ASSERT_TRUE(transcribe(request));
  }
  for (const auto* server : {&openai_, &gemini_}) {
    for (const auto& request : server->requests()) {
      // Joins path, query, body and headers with separators, so a name is looked for in everything
      // recorded of the request, not just in the body.
      std::string all = request.path + "\n" + request.query + "\n" + request.body + "\n";
      for (const auto& [name, value] : request.headers) all += name + ": " + value + "\n";
      EXPECT_THAT(::mireudam::testing::roster_names_in(all), IsEmpty()) << request.path;
    }
  }
  std::string logged;
  for (const std::string& line : capture.lines()) logged += line + "\n";
  EXPECT_THAT(::mireudam::testing::roster_names_in(logged), IsEmpty());
}

// The status answers for the model chosen for an HTTP service, as far as it is known.
TEST_F(PictureHttpTest, PictureSupportOfTheStatusFollowsTheChosenModel) {
  // One no and one yes are recorded; "never/asked" has no entry and must come out as undetermined,
  // not as a no.
  http(ProviderId::kOpenaiCompat).record_image_input("text/only", false);
  http(ProviderId::kOpenaiCompat).record_image_input("sees/pictures", true);
  using pipeline::PictureAnswer;
  struct Case {
    ProviderId provider;
    const char* model;
    PictureAnswer answer;
  };
  const Case kCases[] = {
      {ProviderId::kGeminiApi, "gemini-2.5-flash", PictureAnswer::kYes},
      {ProviderId::kGeminiApi, "gemma-3-27b-it", PictureAnswer::kUndetermined},
      {ProviderId::kOpenaiCompat, "sees/pictures", PictureAnswer::kYes},
      {ProviderId::kOpenaiCompat, "text/only", PictureAnswer::kNo},
      {ProviderId::kOpenaiCompat, "never/asked", PictureAnswer::kUndetermined},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.model);
    storage::Settings settings = settings_.settings_snapshot();
    // The leading space checks that the chosen id is trimmed before it is looked up: " text/only"
    // must still find the record for "text/only" and appear without the space in the note.
    settings.ai.models[c.provider] = std::string(" ") + c.model;
    settings_.set_settings(settings);
    const pipeline::PictureSupport support = pipeline::check_picture_support(runtime(), c.provider);
    EXPECT_EQ(support.answer, c.answer);
    if (c.answer == PictureAnswer::kNo) {
      ASSERT_TRUE(support.note);
      // rfind() with position 0 can only match at the very start, so this tests for a prefix. What
      // follows it is advice that depends on the model cache. The note begins directly with the
      // chosen model, without the kCannotRead sentence that transcription errors put first.
      EXPECT_EQ(support.note->rfind("지금 고른 모델(text/only)은 사진을 못 읽어요. ", 0), 0u)
          << *support.note;
    } else {
      EXPECT_EQ(support.note, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace mireudam::ai

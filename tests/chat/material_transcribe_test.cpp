// material_transcribe through the command harness: the checks made before any job, the gates, one
// page end to end through Claude Code and through an OpenAI-compatible server, the consent and
// name-search roads with the masked boxes put back, and the helpers of the batch label.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "chat/chat_jobs.h"
#include "chat/transcribe_fixture.h"
#include "chat/transcription/internal/transcribe_page.h"
#include "ocr/page_sending.h"
#include "support/fake_tool_calls.h"
#include "util/sha256.h"

namespace mireudam::chat::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using storage::MaterialKind;
using storage::ScanKind;

// One sentence answers each fault of the picture input below: a wrong character, too much text, no
// part, or more than eight parts.
const std::string kInvalidPicture =
    "보낼 그림이 올바르지 않습니다(쪽 그림 JPEG 한 장, 조각 8개까지, 24MB까지).";
const std::string kFirstLine =
    "이미지는 학교 문서 사진 한 장이다. 상담 기록, 활동지, 수행평가 관찰지 같은 문서를 찍거나 스캔한 "
    "것이다.";
// Stands last in the instruction given to Claude Code and is left out for the OpenAI-compatible
// server; both are tested below.
const std::string kRubricLine =
    "- 채점 기준표(「평가 기준」처럼 배점과 채점 항목만 적힌 표)는 받아 적지 않고 \"[평가 기준표]\"라고만 "
    "적는다. 그 밖의 글은 지금까지처럼 모두 적는다.";
// Belongs in the instruction only when something on the page was painted over.
const std::string kMaskedLine =
    "- 검게 칠한 상자는 이름·연락처를 가린 자리다. 밑의 글자를 짐작하지 말고 그 자리에 [가림]이라고만 "
    "적는다.";

// The instruction and the pictures of a Claude Code run, from its one line of standard input.
struct ClaudeMessage {
  std::vector<std::string> pictures;
  std::string instruction;
};
// Pictures are gathered in the order in which they were sent. A later text block would replace an
// earlier one, which fits a message with one instruction.
ClaudeMessage claude_message(const json& call) {
  ClaudeMessage message;
  const json line = json::parse(testing::call_stdin(call));
  for (const json& block : line.at("message").at("content")) {
    if (block.at("type") == "image") message.pictures.push_back(block.at("source").at("data"));
    if (block.at("type") == "text") message.instruction = block.at("text");
  }
  return message;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Cuts at each line feed and keeps empty lines, so "A\n\nB" gives three entries. What follows
  // the last line feed is added after the loop, so even an empty text gives one entry and front()
  // and back() have something to return.
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  lines.push_back(text.substr(at));
  return lines;
}

TEST_F(TranscribeTest, ChecksComeBeforeTheJob) {
  // The scope is off: a call that passes every check meets the scope gate after the job began.
  change_settings([](storage::Settings& settings) { settings.ai.scope = storage::AiScope::kOff; });
  const std::string photo = material(MaterialKind::kImage, std::nullopt, false);
  const std::string pdf = material(MaterialKind::kPdf, std::nullopt, false);
  const std::string scan = material(MaterialKind::kPdf, ScanKind::kScan, false);
  // Changes a copy of a valid photo input, so each case differs from a passing call in the one
  // thing its name says.
  const auto with = [&](const std::string& id, auto change) {
    json input = photo_input(id);
    change(input);
    return input;
  };
  // The 24 MB are counted in characters of the base64 text, not in decoded bytes: 25,165,824 is 24
  // × 1024 × 1024, and four of them are the JPEG beginning. This length passes, and one character
  // more is refused.
  const std::string longest = "/9j/" + std::string(25165824 - 4, 'A');
  // A case with an empty message is meant to pass the checks. A total of 0 does not bound the
  // page, so page 1 passes with it, while page 4 of 3 and page 0 are refused. Pages must rise
  // strictly, so both 2, 2 and 3, 2 fail.
  struct Case {
    const char* name;
    json input;
    std::string message;  // empty: passes the checks
  } const kCases[] = {
      {"a photo", photo_input(photo), ""},
      {"a scan that is a PDF", photo_input(scan), ""},
      {"a PDF without scan", photo_input(pdf), "사진이나 스캔본만 AI가 읽을 수 있어요. 이 자료는 이미 글자가 있어요."},
      {"a missing material", photo_input("nope"), "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다."},
      {"total 0, page 1", with(photo, [](json& i) { i["total"] = 0; }), ""},
      {"page 0", with(photo, [](json& i) { i["page"] = 0; i["total"] = 0; }), "읽을 쪽 번호가 맞지 않습니다."},
      {"page past total", with(photo, [](json& i) { i["page"] = 4; i["total"] = 3; }), "읽을 쪽 번호가 맞지 않습니다."},
      {"pages 2, 2", batch_input(photo, {2, 2}, 3), "읽을 쪽 번호가 맞지 않습니다."},
      {"pages 3, 2", batch_input(photo, {3, 2}, 3), "읽을 쪽 번호가 맞지 않습니다."},
      {"the longest picture", with(photo, [&](json& i) { i["image"] = longest; }), ""},
      {"one character more", with(photo, [&](json& i) { i["image"] = longest + "A"; }), kInvalidPicture},
      {"a space", with(photo, [](json& i) { i["image"] = "/9j/ AAA"; }), kInvalidPicture},
      {"a line feed", with(photo, [](json& i) { i["image"] = "/9j/\nAAA"; }), kInvalidPicture},
      {"no part", with(photo, [](json& i) { i["parts"] = json::array(); }), kInvalidPicture},
      {"nine parts", with(photo, [](json& i) { i["parts"] = json::array(); for (int k = 0; k < 9; ++k) i["parts"].push_back({{"top", 0}, {"bottom", 900}}); }), kInvalidPicture},
      {"batch ignores image and parts", with(photo, [](json& i) { i["batch"] = true; i["image"] = "x"; i["parts"] = json::array(); }), ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto answer = refused(c.input);
    if (c.message.empty()) {
      // SCOPE_DENIED is the sign of success here: the call got past the input checks and was
      // stopped by the gate behind them. A check that failed would have answered UNKNOWN with its
      // own sentence.
      EXPECT_EQ(answer.at("code"), "SCOPE_DENIED");
    } else {
      EXPECT_EQ(answer.at("code"), "UNKNOWN");
      EXPECT_EQ(answer.at("message"), c.message);
      EXPECT_EQ(answer.at("retryable"), false);
    }
  }
  // Neither a refused check nor the closed scope gate may leave a log line or show a label on the
  // page.
  EXPECT_THAT(log_lines(), IsEmpty());
  EXPECT_THAT(labels("material:" + photo), IsEmpty());
  EXPECT_EQ(page_reads_, 0);  // the scope gate comes before any page
}

TEST_F(TranscribeTest, TheInputIsReadStrictly) {
  const std::string photo = material(MaterialKind::kImage, std::nullopt, false);
  json no_parts = batch_input(photo, {1}, 1);
  // A batch does not use the parts of the input, yet the key must still be present: being ignored
  // is not the same as being optional.
  no_parts.erase("parts");
  dispatch::CommandReply missing = invoke(no_parts);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.json(), HasSubstr("parts"));
  EXPECT_EQ(page_reads_, 0);

  // The positional form, without the trailing defaults: a single page.
  install_claude("read-line\n" + claude_answer("글"));
  // The order is id, page, total, image, parts, consentUnmasked. With the batch arguments left
  // off, the picture is taken from the input and the page store is not asked.
  const json positional = json::array({photo, 1, 1, jpeg_text(40, 30),
                                       json::array({{{"top", 0}, {"bottom", 30}}}), false});
  EXPECT_EQ(ok(positional).at("text"), "글");
  EXPECT_EQ(page_reads_, 0);
}

TEST_F(TranscribeTest, GatesAfterTheJobBegan) {
  const std::string photo = material(MaterialKind::kImage, std::nullopt, false);
  change_settings([](storage::Settings& settings) {
    settings.ai.default_provider = storage::ProviderId::kClipboard;
  });
  auto clipboard = refused(photo_input(photo));
  EXPECT_EQ(clipboard.at("code"), "UNKNOWN");
  EXPECT_EQ(clipboard.at("message"),
            "이 AI로는 사진을 읽을 수 없어요. 복사·붙이기로는 사진을 보낼 수 없어요. "
            "Claude·ChatGPT·무료 키 중 하나를 연결해 주세요.");

  change_settings([](storage::Settings& settings) {
    settings.ai.default_provider = storage::ProviderId::kClaudeCli;
    settings.ai.scope = storage::AiScope::kPolishOnly;
  });
  // The run logs itself before it waits, so the test can see that it has started while it is still
  // held. That keeps the material's key taken for the busy check.
  install_claude("read-line\nlog\nwait-file " + (tools() / "release").string() + "\n" +
                 claude_answer("글"));
  auto first = start(photo_input(photo));
  // The key is taken while the first call runs: the same material is refused, another runs.
  ASSERT_TRUE(wait_for_claude_runs(1));
  auto busy = refused(photo_input(photo));
  EXPECT_EQ(busy.at("message"), std::string(kChatJobBusy));
  const std::string other = material(MaterialKind::kImage, std::nullopt, false);
  auto second = start(photo_input(other));
  ASSERT_TRUE(wait_for_claude_runs(2));  // both runs are waiting: polish_only passed
  // Both runs wait for the same file, so creating it lets the two calls finish.
  std::ofstream(tools() / "release") << "go";
  EXPECT_TRUE(first.get().ok());
  EXPECT_TRUE(second.get().ok());
  // The key must be given back after a success, and further down after the work folder and scope
  // failures too; otherwise the material would stay busy for good.
  EXPECT_FALSE(harness_->state().chat_jobs().running("material:" + photo));

  // A work folder that can no longer be had: its base is gone, a file in its place.
  std::filesystem::remove_all(tools() / "ProgramData");
  std::ofstream(tools() / "ProgramData") << "x";
  auto folder = refused(photo_input(photo));
  EXPECT_EQ(folder.at("code"), "PROCESS_FAILED");
  EXPECT_THAT(folder.at("message").get<std::string>(), HasSubstr("AI 작업 폴더"));
  EXPECT_FALSE(harness_->state().chat_jobs().running("material:" + photo));
  // The work folder is still broken at this point, yet the answer is about the scope, so the scope
  // gate comes before the folder is prepared.
  change_settings([](storage::Settings& settings) { settings.ai.scope = storage::AiScope::kOff; });
  auto off = refused(photo_input(photo));
  EXPECT_EQ(off.at("code"), "SCOPE_DENIED");
  EXPECT_EQ(off.at("message"),
            "AI 보조가 꺼져 있습니다. 설정 → AI → 'AI 보조 범위'를 '윤문만' 또는 '초안 허용'으로 바꾸면 쓸 "
            "수 있습니다.");
  EXPECT_FALSE(harness_->state().chat_jobs().running("material:" + photo));
}

TEST_F(TranscribeTest, OnePhotoThroughClaudeCode) {
  // The last argument decides the road: with false the page goes out without an OCR check or a
  // name search, and with nullopt it counts as personal and needs its names hidden or the
  // teacher's consent.
  const std::string photo = material(MaterialKind::kImage, std::nullopt, false);
  // Repeated neighbouring lines are reduced to one: the second A goes, while the third stays
  // because an empty line lies between.
  install_claude("read-line\n" + claude_answer("A\nA\n\nA"));
  steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::hours(1)).count();
  const json input = photo_input(photo);
  const auto result = ok(input);
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result.at("text"), "A\n\nA");
  // Comparing the full list of keys also proves that masked, restored and warnings are absent when
  // there is nothing to tell.
  std::vector<std::string> keys;
  for (auto it = result.begin(); it != result.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ElementsAre("material", "text"));
  const auto& saved = result.at("material");
  EXPECT_EQ(saved.at("status"), "ok");
  EXPECT_EQ(saved.at("note"), "AI가 읽음");
  EXPECT_EQ(saved.at("aiRead"), true);
  EXPECT_EQ(saved.at("readUpTo"), 1);
  EXPECT_EQ(text_of(photo), "[1쪽]\nA\n\nA");
  EXPECT_EQ(ocr_checks_, 0);
  EXPECT_EQ(name_searches_, 0);

  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  const ClaudeMessage message = claude_message(runs[0]);
  EXPECT_EQ(message.pictures.size(), 1u);
  const auto lines = lines_of(message.instruction);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), kFirstLine);
  EXPECT_EQ(lines.back(), kRubricLine);
  EXPECT_THAT(message.instruction, ::testing::Not(HasSubstr("[가림]")));
  const auto args = testing::call_args(runs[0]);
  const auto effort = std::find(args.begin(), args.end(), "--effort");
  ASSERT_NE(effort, args.end());
  EXPECT_EQ(*(effort + 1), "low");

  const auto log = log_lines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at("status"), "prepared");
  EXPECT_EQ(log[0].at("sectionKey"), "material");
  EXPECT_EQ(log[0].at("studentId"), "");
  EXPECT_EQ(log[0].at("classId"), "C1");
  EXPECT_EQ(log[0].at("templateId"), "workbench.transcribe.consented-image");
  EXPECT_EQ(log[0].at("replacementCount"), 0);
  // The hash covers the instruction, a line feed and the base64 picture as sent, so a change to
  // either the words or the picture would give another hash.
  EXPECT_EQ(log[0].at("promptHash"), util::sha256_hex(message.instruction + "\n" + message.pictures[0]));
  EXPECT_EQ(log[1].at("status"), "completed");
  // The shared request id is what ties a closing line to its prepared line.
  EXPECT_EQ(log[1].at("requestId"), log[0].at("requestId"));
  EXPECT_TRUE(log[1].contains("durationMs"));
  // Both lookups fall back to null, so the lines agree when neither names a model and differ when
  // only one does.
  EXPECT_EQ(log[1].value("model", json()), log[0].value("model", json()));
  EXPECT_THAT(labels("material:" + photo), ElementsAre("AI가 읽는 중"));
}

TEST_F(TranscribeTest, APageOfAScanIsNamedByItsNumber) {
  const std::string scan = material(MaterialKind::kPdf, ScanKind::kScan, false);
  install_claude("read-line\n" + claude_answer("셋째 쪽"));
  json input = photo_input(scan, 3, 10);
  input["image"] = jpeg_text(900, 2400);
  // The two parts share rows 1128 to 1272, an overlap of 144, so a line of writing at the cut is
  // whole in one of them. Two parts make two pictures, and the instruction then opens with the
  // sentence about a divided page.
  input["parts"] = json::array({{{"top", 0}, {"bottom", 1272}}, {{"top", 1128}, {"bottom", 2400}}});
  const auto result = ok(input);
  EXPECT_EQ(result.at("material").at("note"), "AI가 읽음 · 10쪽 중 3쪽까지");
  const ClaudeMessage message = claude_message(claude_runs().at(0));
  EXPECT_EQ(message.pictures.size(), 2u);
  EXPECT_EQ(lines_of(message.instruction).front(),
            "이미지 2장은 학교 문서 3쪽을 위에서부터 차례로 나눈 것이다. 나눈 곳이 조금 겹친다. 상담 기록, "
            "활동지, 수행평가 관찰지 같은 문서를 찍거나 스캔한 것이다.");
  EXPECT_THAT(labels("material:" + scan), ElementsAre("AI가 읽는 중 · 3 / 10쪽"));
}

TEST_F(TranscribeTest, OnePhotoThroughAnOpenAiCompatibleServer) {
  use_openai();
  server_.answer(testing::FakeRoute::kGenerate,
                 testing::reply(200, testing::openai_answer_body("A\nA\n\nA", "vision-model")));
  const std::string photo = material(MaterialKind::kImage, std::nullopt, false);
  const auto result = ok(photo_input(photo));
  EXPECT_EQ(result.at("text"), "A\n\nA");
  std::vector<testing::RecordedRequest> generated;
  for (auto& request : server_.requests()) {
    if (request.route == testing::FakeRoute::kGenerate) generated.push_back(request);
  }
  ASSERT_EQ(generated.size(), 1u);
  const json body = json::parse(generated[0].body);
  EXPECT_EQ(body.at("model"), "vision-model");
  // The instruction is the last content item, after the picture.
  const std::string instruction = body.at("messages")[0].at("content").back().at("text");
  EXPECT_EQ(lines_of(instruction).front(), kFirstLine);
  // The same kind of photo as in the Claude Code test, but without the line on rubric tables, so
  // that line depends on the provider and not on the page.
  EXPECT_THAT(instruction, ::testing::Not(HasSubstr("평가 기준표")));
}

TEST_F(TranscribeTest, APersonalPageNeedsNamesHiddenOrConsent) {
  const std::string photo = material(MaterialKind::kImage, std::nullopt, std::nullopt);
  install_claude("read-line\n" + claude_answer("글"));
  auto refused_page = refused(photo_input(photo));
  EXPECT_EQ(refused_page.at("code"), "DEID_FAILED");
  EXPECT_EQ(refused_page.at("message"), std::string(kKoreanOcrMissing));
  EXPECT_EQ(refused_page.at("retryable"), false);
  // The refusal comes before a request is built, so there is neither a run nor a prepared line in
  // the log.
  EXPECT_THAT(claude_runs(), IsEmpty());
  EXPECT_THAT(log_lines(), IsEmpty());

  json consented = photo_input(photo);
  consented["consentUnmasked"] = true;
  const auto sent = ok(consented);
  // No count is given at all when the teacher consented: 0 would say that the names had been
  // searched for and none found.
  EXPECT_FALSE(sent.contains("masked"));
  EXPECT_EQ(name_searches_, 0);
  EXPECT_EQ(claude_runs().size(), 1u);
}

// A preparation stand-in that paints `boxes` and sends the real parts.
auto painting(std::vector<domain::MaskedBox> boxes) {
  return [boxes](const std::string& image, const std::vector<domain::PagePart>& parts,
                 const deid::PictureMaskTerms*) -> Result<domain::PreparedPictures, ai::AiError> {
    // The real preparation still cuts the picture into its parts, and its errors pass through
    // unchanged. Nothing is drawn on the pixels: only the list of boxes is replaced, which is
    // enough for the count, the instruction and the putting back of names.
    auto prepared = ocr::prepare_page_for_sending(image, parts);
    if (!prepared) return prepared;
    prepared->boxes = boxes;
    return prepared;
  };
}

TEST_F(TranscribeTest, NamesFoundOnThePageAreHiddenAndPutBackWithoutGuessing) {
  ocr_ = []() -> Result<bool, std::string> { return true; };
  const std::string scan = material(MaterialKind::kPdf, ScanKind::kScan, std::nullopt);
  // The first two boxes name the same pupil, once with a space inside the name, so either may
  // stand for any mark. The third holds words that belong to nobody in the class.
  const domain::MaskedBox full{100, 40, {"이도윤"}};
  const domain::MaskedBox also_full{500, 40, {"이 도윤"}};
  const domain::MaskedBox nobody{700, 40, {"안녕하세요"}};
  // A name is put back only where no choice remains. One mark for two boxes is clear because both
  // say 이도윤. Three marks for two boxes leave one unexplained, so none is replaced. One mark beside
  // a box that names nobody could be that box, so it stays too.
  struct Case {
    const char* name;
    std::vector<domain::MaskedBox> boxes;
    std::string answer;
    std::string text;
    std::uint32_t restored;
  } const kCases[] = {
      {"one mark", {full, also_full}, "[가림] 발표", "이도윤 발표", 1},
      {"two marks", {full, also_full}, "[가림], [가림]", "이도윤, 이도윤", 2},
      {"more marks than boxes", {full, also_full}, "[가림] [가림] [가림]", "[가림] [가림] [가림]", 0},
      {"a box naming nobody", {full, nobody}, "[가림]", "[가림]", 0},
      {"nothing painted", {}, "글", "글", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    prepare_ = painting(c.boxes);
    install_claude("read-line\n" + claude_answer(c.answer));
    // Runs and labels pile up across the cases, so each case remembers where it began and looks at
    // what was added after that.
    const std::size_t before = claude_runs().size();
    const auto events_before = labels("material:" + scan).size();
    const auto result = ok(photo_input(scan, 3, 10));
    EXPECT_EQ(result.at("text"), c.text);
    // A search that found nothing still reports masked as 0, unlike a page sent with consent,
    // which has no such field.
    EXPECT_EQ(result.at("masked"), c.boxes.size());
    EXPECT_EQ(result.value("restored", 0u), c.restored);
    const auto runs = claude_runs();
    ASSERT_EQ(runs.size(), before + 1);
    const std::string instruction = claude_message(runs.back()).instruction;
    const auto shown = labels("material:" + scan);
    // Two labels are added per call: one while the names are searched for and one while the model
    // reads. The second carries the number of painted places, even when it is 0.
    ASSERT_EQ(shown.size(), events_before + 2);
    EXPECT_EQ(shown[events_before], "이름을 찾아 가리는 중 · 3 / 10쪽");
    EXPECT_EQ(shown[events_before + 1],
              "AI가 읽는 중 · 3 / 10쪽 · 이름 " + std::to_string(c.boxes.size()) + "곳 가림");
    if (c.boxes.empty()) {
      EXPECT_THAT(instruction, ::testing::Not(HasSubstr(kMaskedLine)));
    } else {
      EXPECT_THAT(lines_of(instruction), ::testing::Contains(kMaskedLine));
    }
  }
}

TEST_F(TranscribeTest, ANameSearchThatFailsSendsNothing) {
  const std::string photo = material(MaterialKind::kImage, std::nullopt, std::nullopt);
  install_claude("read-line\n" + claude_answer("글"));
  // An engine that cannot be made may work the next time, so this failure is retryable and its own
  // words go into `detail`. The unreadable photo below would fail in the same way again and is not
  // retryable.
  ocr_ = []() -> Result<bool, std::string> { return fail(std::string("엔진을 만들지 못함")); };
  auto engine = refused(photo_input(photo));
  EXPECT_EQ(engine.at("code"), "DEID_FAILED");
  EXPECT_EQ(engine.at("retryable"), true);
  EXPECT_EQ(engine.at("detail"), "엔진을 만들지 못함");

  ocr_ = []() -> Result<bool, std::string> { return true; };
  prepare_ = [](const std::string&, const std::vector<domain::PagePart>&,
                const deid::PictureMaskTerms*) -> Result<domain::PreparedPictures, ai::AiError> {
    return fail(ai::plain_ai_error(ai::AiErrorCode::kDeidFailed,
                                   "사진에서 글자를 읽지 못해 보내지 않았어요. 똑바로, 또렷하게 찍은 사진으로 다시 넣어 주세요."));
  };
  auto unreadable = refused(photo_input(photo));
  EXPECT_EQ(unreadable.at("code"), "DEID_FAILED");
  EXPECT_EQ(unreadable.at("retryable"), false);
  EXPECT_THAT(claude_runs(), IsEmpty());
  EXPECT_THAT(log_lines(), IsEmpty());

  // A stop while the page is prepared ends the call at once.
  std::promise<void> entered;
  std::promise<void> leave;
  // A shared future can be copied along with the lambda, while a plain one can only be moved.
  auto left = leave.get_future().share();
  prepare_ = [&entered, left](const std::string&, const std::vector<domain::PagePart>&,
                              const deid::PictureMaskTerms*) -> Result<domain::PreparedPictures, ai::AiError> {
    entered.set_value();
    left.wait();
    return domain::PreparedPictures{};
  };
  auto running = start(photo_input(photo));
  entered.get_future().wait();
  EXPECT_TRUE(harness_->invoke("main", "chat_cancel", {{"targetKey", "material:" + photo}}).ok());
  // The reply is awaited while the preparation is still blocked, because `leave` is set only
  // afterwards. If the call waited for the preparation to end, the test would hang here.
  const dispatch::CommandReply stopped = running.get();
  leave.set_value();
  ASSERT_FALSE(stopped.ok());
  const json value = json::parse(stopped.json());
  EXPECT_EQ(value.at("code"), "CANCELLED");
  EXPECT_EQ(value.at("message"), "취소했습니다.");
  EXPECT_EQ(value.at("retryable"), true);
  EXPECT_THAT(claude_runs(), IsEmpty());
}

TEST(TranscriptionLabelTest, TheEstimateComesOnceEnoughPagesAreDone) {
  using std::chrono::seconds;
  // The estimate needs at least as many finished pages as are read at once, and at least one page
  // left. It takes the mean time per finished page: 540 s for 6 pages is 90 s each, so 4 more need
  // 360 s, or 6 minutes. With no time elapsed the result is raised to 1 minute.
  struct Case {
    std::uint32_t done, pages, concurrency;
    std::chrono::nanoseconds elapsed;
    std::string label;
  } const kCases[] = {
      {0, 10, 6, seconds(0), "AI가 읽는 중 · 0 / 10쪽"},
      {5, 10, 6, seconds(300), "AI가 읽는 중 · 5 / 10쪽"},
      {6, 10, 6, seconds(0), "AI가 읽는 중 · 6 / 10쪽 · 약 1분 남음"},
      {6, 10, 6, seconds(540), "AI가 읽는 중 · 6 / 10쪽 · 약 6분 남음"},
      // 4 × 45 s ÷ 60 = 3 minutes; 7 × 45 ÷ 60 = 5.25 → 5; halves round up: 1 × 150 ÷ 60 = 2.5 → 3.
      {6, 10, 6, seconds(270), "AI가 읽는 중 · 6 / 10쪽 · 약 3분 남음"},
      {3, 10, 3, seconds(135), "AI가 읽는 중 · 3 / 10쪽 · 약 5분 남음"},
      {9, 10, 3, seconds(1350), "AI가 읽는 중 · 9 / 10쪽 · 약 3분 남음"},
      {10, 10, 6, seconds(600), "AI가 읽는 중 · 10 / 10쪽"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(transcription_eta_label(c.done, c.pages, c.concurrency, c.elapsed), c.label);
  }
}

TEST(TranscriptionPromptTest, BoxesCountOnceForEveryPartTheyTouch) {
  const std::vector<domain::PagePart> parts{{0, 1272}, {1128, 2400}};
  // Rows 1200 to 1220 lie in both parts because of the overlap, so one box is seen twice and the
  // model may write two marks for it.
  EXPECT_EQ(box_appearances(parts, {{1200, 20, {}}}), 2u);
  // Each of these boxes lies in one part, the first above the overlap and the second below it, so
  // the sum is again 2.
  EXPECT_EQ(box_appearances(parts, {{100, 20, {}}, {2000, 20, {}}}), 2u);
  // The end of a part is not included: a box that begins at 2400, where the last part stops,
  // touches nothing.
  EXPECT_EQ(box_appearances(parts, {{2400, 10, {}}}), 0u);
  EXPECT_TRUE(is_base64_jpeg("/9j/"));
  // All four characters of the beginning are needed, so a text one short of them is refused just
  // like one that begins differently.
  EXPECT_FALSE(is_base64_jpeg("/9j"));
  EXPECT_FALSE(is_base64_jpeg("iVBORw0KGgo="));
}

}  // namespace
}  // namespace mireudam::chat::test

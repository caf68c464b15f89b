// material_transcribe over a confirmed page batch, with a stand-in page store giving real small
// JPEG pages: the bound on pages in flight, the batch label and its estimate, saving in page
// order, the page owner and the stamped labels put back, the one retry, the stop on the first
// error in page order, a failed save, a stop from the page, the model fallback, the text cap, and
// that no roster name reaches either fake.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat/transcribe_fixture.h"
#include "storage/material_files.h"
#include "support/fake_tool_calls.h"
#include "support/fault_injecting_file_system.h"
#include "support/roster_leak_check.h"

namespace mireudam::chat::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using storage::MaterialKind;
using storage::ScanKind;
namespace fs = std::filesystem;

// A page of the batch as the page store keeps it: one part, no owner.
domain::ScannedPage plain_page() {
  domain::ScannedPage page;
  page.jpeg = jpeg_bytes(200, 300);
  // The one part runs over the full 300 rows of the picture, so a page built here goes out as one
  // picture.
  page.parts = {{0, 300}};
  return page;
}

// Counts from 1 to n with n included, in rising order; the page check refuses a list with a repeat
// or a step back. one_to(0) gives an empty list.
std::vector<std::uint32_t> one_to(std::uint32_t n) {
  std::vector<std::uint32_t> pages;
  for (std::uint32_t p = 1; p <= n; ++p) pages.push_back(p);
  return pages;
}

// The most runs alive at once, from a file each run appends its pid to when it starts and ends.
int most_at_once(const fs::path& pidfile) {
  std::ifstream in(pidfile);
  std::set<std::string> alive;
  int most = 0;
  for (std::string line; std::getline(in, line);) {
    const std::string pid = line.substr(0, line.find(' '));
    if (!alive.erase(pid)) alive.insert(pid);
    most = std::max(most, static_cast<int>(alive.size()));
  }
  return most;
}

std::size_t lines_in(const fs::path& file) {
  // A file that does not exist yet gives a stream that reads nothing, so the count is 0. The
  // polling loop below depends on that, since it starts before the first run has written its pid.
  std::ifstream in(file);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

// The page number a request's instruction names ("학교 문서 {n}쪽").
int page_of(const std::string& body) {
  const std::string mark = "학교 문서 ";
  const std::size_t at = body.find(mark);
  if (at == std::string::npos) return 0;
  // atoi stops at the first character that is not a digit, so "3쪽" gives 3. The instruction for a
  // lone photo has a word after the mark instead of a number and also gives 0. The search is over
  // the raw request body, before any JSON parsing.
  return std::atoi(body.c_str() + at + mark.size());
}

std::string arg_after(const json& call, const std::string& flag) {
  const auto args = testing::call_args(call);
  const auto at = std::find(args.begin(), args.end(), flag);
  // A flag that is absent and a flag that stands last both give an empty string. The order of the
  // two tests matters: at + 1 may be formed only once `at` is known not to be the end.
  return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
}

std::string openai_text_body(const std::string& text) {
  return testing::openai_answer_body(text, "vision-model");
}

TEST_F(TranscribeTest, ClaudeCodeReadsSixPagesAtOnceAndTheLabelEstimatesTheRest) {
  scanned_ = [](std::uint32_t) -> Result<domain::ScannedPage, std::string> { return plain_page(); };
  const fs::path pids = tools() / "pids";
  const fs::path release = tools() / "release";
  // Each run writes its pid, waits for the release file, then writes its pid again and answers.
  // Holding the runs there makes the overlap visible however fast the machine is. The answer
  // repeats one line on purpose; the saved text below has it once.
  install_claude("read-line\npidfile " + pids.string() + "\nwait-file " + release.string() +
                 "\npidfile " + pids.string() + "\n" + claude_answer("쪽 글\n쪽 글"));
  const std::string scan = material(MaterialKind::kPdf, ScanKind::kScan, false);
  auto running = start(batch_input(scan, one_to(10), 10));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // No run can end before the release file exists, so six lines mean six runs alive together. The
  // deadline keeps a batch that starts fewer from hanging the test: the runs are released anyway
  // and the count of 6 below fails.
  while (lines_in(pids) < 6 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ofstream(release) << "go";
  const dispatch::CommandReply reply = running.get();
  ASSERT_TRUE(reply.ok()) << reply.json();
  const auto result = testing::reply_value(reply);
  EXPECT_EQ(most_at_once(pids), 6);

  std::string joined;
  std::string stored;
  // Two texts are expected from the same answers: the reply joins the pages with a blank line
  // alone, while the stored text also puts a "[n쪽]" heading over each page.
  for (int page = 1; page <= 10; ++page) {
    joined += std::string(page > 1 ? "\n\n" : "") + "쪽 글";
    stored += std::string(page > 1 ? "\n\n" : "") + "[" + std::to_string(page) + "쪽]\n쪽 글";
  }
  EXPECT_EQ(result.at("text"), joined);
  EXPECT_EQ(text_of(scan), stored);
  EXPECT_EQ(result.at("masked"), 0);
  EXPECT_FALSE(result.contains("restored"));
  EXPECT_FALSE(result.contains("warnings"));
  EXPECT_EQ(result.at("material").at("readUpTo"), 10);

  std::vector<std::string> expected{"AI가 읽는 중 · 0 / 10쪽"};
  for (int done = 1; done <= 10; ++done) {
    std::string label = "AI가 읽는 중 · " + std::to_string(done) + " / 10쪽";
    // The estimate shows from 6 finished pages, the number read at once, and goes away at the
    // tenth, when nothing is left. The pages take so little time here that it stays at its least
    // value, one minute.
    if (done >= 6 && done < 10) label += " · 약 1분 남음";
    expected.push_back(label);
  }
  EXPECT_EQ(labels("material:" + scan), expected);
  // Ten pages leave two lines each: one when the request is prepared and one when it is closed.
  EXPECT_EQ(log_lines().size(), 20u);
}

TEST_F(TranscribeTest, AnotherProviderReadsThreeAtOnceAndPagesAreSavedInOrder) {
  use_openai();
  scanned_ = [](std::uint32_t) -> Result<domain::ScannedPage, std::string> { return plain_page(); };
  std::mutex mu;
  std::condition_variable answered;
  bool second_answered = false;
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  server_.respond(testing::FakeRoute::kGenerate, [&](const testing::RecordedRequest& request) {
    const int now = ++in_flight;
    // Raises the recorded peak without a lock. When another thread changes `most` first, the
    // failed exchange loads the new value into `seen`, and the loop ends as soon as the peak is at
    // least `now`.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
    const int page = page_of(request.body);
    if (page <= 3) {  // the first three wait until all three are on their way
      std::unique_lock lock(mu);
      // The peak is raised before the lock is taken, and the notice is sent under it. A page
      // already waiting is therefore woken to look again, and one that comes later sees the new
      // peak in its first check, so no arrival is missed.
      answered.notify_all();
      answered.wait_for(lock, std::chrono::seconds(20), [&] { return most.load() >= 3; });
    }
    if (page == 1) {  // the first page answers only after the second
      std::unique_lock lock(mu);
      answered.wait_for(lock, std::chrono::seconds(20), [&] { return second_answered; });
    }
    testing::FakeAnswer answer = testing::reply(200, openai_text_body(std::to_string(page) + "쪽 글"));
    // The count goes down before the answer is returned. Otherwise the client could receive the
    // answer and send its next page while this one was still counted, and the peak could read 4
    // with three pages in flight.
    --in_flight;
    if (page == 2) {
      std::lock_guard lock(mu);
      second_answered = true;
      answered.notify_all();
    }
    return answer;
  });
  const std::string scan = material(MaterialKind::kPdf, ScanKind::kScan, false);
  const auto result = ok(batch_input(scan, one_to(10), 10));
  EXPECT_EQ(most.load(), 3);
  std::string joined;
  for (int page = 1; page <= 10; ++page) {
    joined += std::string(page > 1 ? "\n\n" : "") + std::to_string(page) + "쪽 글";
  }
  // Page 2 was let go before page 1, so joining in order of arrival would put "2쪽 글" first. The
  // result must follow the page numbers.
  EXPECT_EQ(result.at("text"), joined);
  EXPECT_THAT(text_of(scan), ::testing::StartsWith("[1쪽]\n1쪽 글\n\n[2쪽]\n2쪽 글\n\n[3쪽]"));
  const auto shown = labels("material:" + scan);
  ASSERT_EQ(shown.size(), 11u);
  for (int done = 1; done <= 10; ++done) {
    // shown[0] is the label before any page is done, so the index equals the number of finished
    // pages. With three read at once the estimate stands on labels 3 to 9.
    const bool estimate = done >= 3 && done < 10;
    EXPECT_EQ(shown[done].find("남음") != std::string::npos, estimate) << shown[done];
  }
}

TEST_F(TranscribeTest, TheOwnerAndTheStampedLabelsBecomeNamesAndNothingLeaks) {
  scanned_ = [](std::uint32_t) -> Result<domain::ScannedPage, std::string> {
    domain::ScannedPage page = plain_page();
    page.student_id = "s1";
    page.stamped_ids = {"s2", "s3"};
    page.painted = 2;
    return page;
  };
  // 학생12 is also the beginning of 학생12-2. Replacing the short label first would turn the long one
  // into "김민수-2", so this answer holds both, the long one first.
  install_claude("read-line\n" + claude_answer("학생05 답안\n학생12-2와 학생12가 도왔다."));
  const std::string scan = material(MaterialKind::kPdf, ScanKind::kScan, std::nullopt);
  json input = batch_input(scan, {}, 10);
  // The page list is empty, so the page to read comes from `page`; the picture still comes from
  // the page store and not from the input.
  input["page"] = 3;
  const auto result = ok(input);
  // Only the label is exchanged for the name. The particle after it stays as the model wrote it,
  // which is why 최서연 is followed by 와.
  EXPECT_EQ(result.at("text"), "이도윤 답안\n최서연와 김민수가 도왔다.");
  // The two counts have different sources: `masked` is the `painted` number of the prepared page,
  // 2, while `restored` counts the labels exchanged in the answer, one for the owner and two for
  // the stamped pupils.
  EXPECT_EQ(result.at("masked"), 2);
  EXPECT_EQ(result.at("restored"), 3);
  EXPECT_EQ(text_of(scan), "[3쪽 · 이도윤]\n이도윤 답안\n최서연와 김민수가 도왔다.");
  EXPECT_THAT(labels("material:" + scan),
              ElementsAre("가린 쪽을 준비하는 중 · 3 / 10쪽", "AI가 읽는 중 · 3 / 10쪽 · 이름 2곳 가림"));
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::string sent = testing::call_stdin(runs[0]);
  EXPECT_THAT(sent, HasSubstr("- 이 쪽은 학생05이 쓴 답안이다. 학번·이름 칸은 가렸다. 사람을 가리킬 때는 "
                              "학생05로 적는다."));
  EXPECT_THAT(sent, HasSubstr("- 학생 이름은 가리고 그 자리에 학생 호칭(학생01처럼)을 적었다."));
  EXPECT_THAT(sent, HasSubstr("이름·연락처를 가린 자리다"));
  EXPECT_EQ(log_lines().at(0).at("replacementCount"), 2);

  // The same for a single page and the HTTP road: nothing of the roster left the PC.
  ocr_ = []() -> Result<bool, std::string> { return false; };
  json consented = photo_input(material(MaterialKind::kImage, std::nullopt, std::nullopt));
  // With ocr_ answering false the names on this personal photo cannot be hidden, and without
  // consent the call would be refused before anything was sent.
  consented["consentUnmasked"] = true;
  ok(consented);
  use_openai();
  server_.answer(testing::FakeRoute::kGenerate, testing::reply(200, openai_text_body("학생05")));
  EXPECT_EQ(ok(input).at("text"), "이도윤");
  EXPECT_THAT(testing::names_in(everything_sent(), roster_forms()), IsEmpty());
  // The scan does see them where they are.
  EXPECT_THAT(testing::names_in(text_of(scan), roster_forms()), ::testing::Not(IsEmpty()));
}

TEST_F(TranscribeTest, ARetryableFailureRunsOnceMoreThenEndsTheBatchInPageOrder) {
  use_openai();
  // Both flags are shared with the lambda by value, because the lambda is kept in the fixture and
  // lives longer than the locals of this test body.
  auto refuse_second = std::make_shared<std::atomic<bool>>(false);
  auto refusals = std::make_shared<std::atomic<int>>(0);
  scanned_ = [refuse_second, refusals](std::uint32_t page) -> Result<domain::ScannedPage, std::string> {
    if (page == 2 && *refuse_second) {
      ++*refusals;
      return fail(std::string("이 쪽은 보내지 않기로 했어요."));
    }
    return plain_page();
  };
  std::atomic<int> third{0};
  server_.respond(testing::FakeRoute::kGenerate, [&](const testing::RecordedRequest& request) {
    const int page = page_of(request.body);
    if (page == 3) {
      // Counts the attempts at page 3. The connection is closed on each, so the count of 2 below
      // is the first attempt and its one retry.
      ++third;
      return testing::closed_connection();
    }
    return testing::reply(200, openai_text_body(std::to_string(page) + "쪽 글"));
  });
  const std::string scan = material(MaterialKind::kPdf, ScanKind::kScan, false);
  auto failed = refused(batch_input(scan, one_to(6), 6));
  EXPECT_EQ(third.load(), 2);
  EXPECT_EQ(failed.at("retryable"), true);
  EXPECT_EQ(text_of(scan), "[1쪽]\n1쪽 글\n\n[2쪽]\n2쪽 글");
  // Pages 4 to 6 may have been sent, and even answered, before page 3 failed for the second time.
  // They still get no "completed" line, because the batch ends at the first failing page in page
  // order: 1 and 2 are the two counted.
  int completed = 0;
  for (const json& line : log_lines()) completed += line.at("status") == "completed";
  EXPECT_EQ(completed, 2);

  // A page the page store refuses is not tried again, and ends the batch there.
  *refuse_second = true;
  auto left_out = refused(batch_input(scan, {1, 2}, 6));
  // The page store gives a bare sentence. It reaches the caller word for word, under the code
  // DEID_FAILED and marked as not worth retrying.
  EXPECT_EQ(left_out.at("code"), "DEID_FAILED");
  EXPECT_EQ(left_out.at("message"), "이 쪽은 보내지 않기로 했어요.");
  EXPECT_EQ(left_out.at("retryable"), false);
  EXPECT_EQ(refusals->load(), 1);
  EXPECT_EQ(text_of(scan), "[1쪽]\n1쪽 글");  // reading page 1 again started afresh
}

TEST_F(TranscribeTest, APageStillReadingWhenTheBatchEndsKeepsOnlyItsPreparedLine) {
  use_openai();
  scanned_ = [](std::uint32_t) -> Result<domain::ScannedPage, std::string> { return plain_page(); };
  std::mutex mu;
  std::condition_variable changed;
  bool fourth_arrived = false;
  bool released = false;
  server_.respond(testing::FakeRoute::kGenerate, [&](const testing::RecordedRequest& request) {
    const int page = page_of(request.body);
    // The lock is held while a request is handled, but each wait gives it up, so pages 1 and 2 can
    // be answered while 3 and 4 stand waiting.
    std::unique_lock lock(mu);
    if (page == 3) {  // fails, twice, only once page 4 is on its way
      // fourth_arrived stays true once set, so the retry of page 3 fails at once. Page 4 can start
      // only after page 1 or 2 has made room, since three are read at a time.
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return fourth_arrived; });
      return testing::closed_connection();
    }
    if (page == 4) {  // still being read when the batch has ended
      fourth_arrived = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
    }
    return testing::reply(200, openai_text_body(std::to_string(page) + "쪽 글"));
  });
  const std::string scan = material(MaterialKind::kPdf, ScanKind::kScan, false);
  auto failed = refused(batch_input(scan, {1, 2, 3, 4}, 4));
  EXPECT_EQ(failed.at("retryable"), true);
  EXPECT_EQ(text_of(scan), "[1쪽]\n1쪽 글\n\n[2쪽]\n2쪽 글");
  // Page 4's request was built and sent: its prepared line stands and nothing closes it, neither
  // while it is still out nor after its answer came too late.
  const auto closing_lines = [&] {
    std::vector<std::string> closing;
    for (const json& line : log_lines()) {
      if (line.at("status") != "prepared") closing.push_back(line.at("status"));
    }
    return closing;
  };
  // Pages 1 and 2 give the completed lines, and the two attempts at page 3 give the failed ones.
  // The lines come from several threads, so both lists are compared in alphabetical order.
  const std::vector<std::string> expected = {"completed", "completed", "failed", "failed"};
  const auto sorted = [](std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
  };
  // An absent line cannot be waited for, so the test gives a wrong one time to show up. The second
  // pause does the same after page 4 has been allowed to answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sorted(closing_lines()), expected);
  {
    // The flag is set under the lock so that the handler of page 4 cannot check it, find it false
    // and then miss the notice that follows.
    std::lock_guard lock(mu);
    released = true;
  }
  changed.notify_all();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sorted(closing_lines()), expected);
  std::size_t prepared = 0;
  for (const json& line : log_lines()) prepared += line.at("status") == "prepared";
  EXPECT_EQ(prepared, 5u);  // pages 1, 2 and 4, and page 3 twice
  EXPECT_EQ(text_of(scan), "[1쪽]\n1쪽 글\n\n[2쪽]\n2쪽 글");
}

TEST_F(TranscribeTest, AFailedSaveAnswersTheStoresSentence) {
  scanned_ = [](std::uint32_t) -> Result<domain::ScannedPage, std::string> { return plain_page(); };
  install_claude("read-line\n" + claude_answer("글"));
  const std::string scan = material(MaterialKind::kPdf, ScanKind::kScan, false);
  // Every rename is refused until clear(), so the page is read well and then fails when its text
  // is saved.
  harness_->files().inject_failure(platform::FaultInjectingFileSystem::Operation::kRename, EACCES,
                                   platform::FaultInjectingFileSystem::kEveryTime);
  auto failed = refused(batch_input(scan, {1}, 1));
  harness_->files().clear();
  EXPECT_EQ(failed.at("code"), "UNKNOWN");
  EXPECT_THAT(failed.at("message").get<std::string>(), HasSubstr("자료"));
  const auto log = log_lines();
  // Two lines mean one attempt, as a retry would have added another prepared line. The closing
  // line is "failed" although the model answered, so a page counts as completed only after its
  // save.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].at("status"), "failed");
  EXPECT_EQ(log[1].at("errorCode"), "UNKNOWN");
}

TEST_F(TranscribeTest, AStopFromThePageEndsTheBatchAndItsRuns) {
  scanned_ = [](std::uint32_t) -> Result<domain::ScannedPage, std::string> { return plain_page(); };
  // The long sleep keeps the first six runs from finishing, so no place comes free and the stop
  // meets them all at work.
  install_claude("read-line\nlog\nsleep 30000\n" + claude_answer("글"));
  const std::string scan = material(MaterialKind::kPdf, ScanKind::kScan, false);
  auto running = start(batch_input(scan, one_to(10), 10));
  ASSERT_TRUE(wait_for_claude_runs(6));
  EXPECT_TRUE(harness_->invoke("main", "chat_cancel", {{"targetKey", "material:" + scan}}).ok());
  const dispatch::CommandReply reply = running.get();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(json::parse(reply.json()).at("code"), "CANCELLED");
  const auto runs = claude_runs();
  EXPECT_EQ(runs.size(), 6u);  // nothing retried, nothing more started
  // The reply could come back while the programs were still running. This checks that the
  // processes themselves end too.
  EXPECT_TRUE(testing::pids_end_within(runs, 6));
  EXPECT_EQ(text_of(scan), "");
  // The material's key must be free after a stop, or the next read of this scan would be answered
  // as busy.
  EXPECT_FALSE(harness_->state().chat_jobs().running("material:" + scan));
}

TEST_F(TranscribeTest, APickedModelTheAccountRefusesFallsBack) {
  // The first call ends with a refused model and the second answers, which gives the fallback a
  // run to succeed in.
  install_claude("on-call 1\nread-line\nerr model_not_found: x\nexit 1\nend\n"
                 "on-call 2\nread-line\n" + claude_answer("글") + "end\n");
  change_settings([](storage::Settings& settings) {
    if (!settings.workbench) settings.workbench.emplace();
    settings.workbench->picks[storage::ProviderId::kClaudeCli] = {"claude-opus-4-1-20250805", "high", true};
  });
  const std::string photo = material(MaterialKind::kImage, std::nullopt, false);
  const auto result = ok(photo_input(photo));
  ASSERT_TRUE(result.contains("warnings"));
  EXPECT_EQ(result.at("warnings")[0].at("code"), "MODEL_UNAVAILABLE");
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(arg_after(runs[0], "--model"), "claude-opus-4-1-20250805");
  // The second run takes another model and the effort "low", so the "high" that belonged to the
  // refused pick is not carried over.
  EXPECT_NE(arg_after(runs[1], "--model"), arg_after(runs[0], "--model"));
  EXPECT_EQ(arg_after(runs[1], "--effort"), "low");
  EXPECT_EQ(testing::call_stdin(runs[0]), testing::call_stdin(runs[1]));  // the same pictures
  const auto saved = harness_->store().settings_snapshot();
  ASSERT_TRUE(saved.workbench);
  const auto pick = saved.workbench->picks.find(storage::ProviderId::kClaudeCli);
  // The refused pick must not stay in the saved settings. Having it removed or replaced by another
  // model are both accepted.
  EXPECT_TRUE(pick == saved.workbench->picks.end() || pick->second.model != "claude-opus-4-1-20250805");

  // Without a pick of the teacher's the refusal ends the page.
  change_settings([](storage::Settings& settings) {
    if (settings.workbench) settings.workbench->picks.clear();
  });
  install_claude("read-line\nerr model_not_found: x\nexit 1\n");
  auto refused_page = refused(photo_input(photo));
  EXPECT_EQ(refused_page.at("message"), "이 계정에서는 이 모델을 쓸 수 없어요.");
  // The runs add up over the whole test: two from the fallback above and one here. A fourth would
  // mean that a model nobody picked had been swapped as well.
  EXPECT_EQ(claude_runs().size(), 3u);
}

TEST_F(TranscribeTest, APageCutByTheTextLimitIsReported) {
  install_claude("read-line\n" + claude_answer("0123456789"));
  const std::string scan = material(MaterialKind::kPdf, ScanKind::kScan, false);
  {
    // The braces end the write access to the store before the call below, which has to save a page
    // itself.
    auto locked = harness_->store().write();
    // The heading is four characters and a line feed, so 5 + 199,995 fills the 200,000 exactly and
    // leaves no room for page 7. The limit counts characters and not bytes, since 쪽 takes three
    // bytes in UTF-8.
    ASSERT_TRUE(storage::write_material_text(locked.state().context(), scan,
                                             "[6쪽]\n" + std::string(199995, 'x')));
  }
  const auto result = ok(photo_input(scan, 7, 10));
  ASSERT_TRUE(result.contains("warnings"));
  // The call still succeeds: the text left out is told as a warning beside the result, not as an
  // error.
  EXPECT_EQ(result.at("warnings")[0].at("code"), "OTHER");
  EXPECT_EQ(result.at("warnings")[0].at("message"),
            "자료의 글이 200,000자를 넘어 7쪽 글의 일부나 전부를 저장하지 못했어요.");
  EXPECT_EQ(result.at("material").at("textLength"), 200000);
}

}  // namespace
}  // namespace mireudam::chat::test

// The chat send step's own work: a 20,000-character user text and a 3,000-character system text
// naming students of a 35-student roster, sent (a) to an in-process provider that answers at once
// with a sealed 2,000-character JSON answer and (b) through the real Claude Code provider to the
// fake tool answering at once (when MIREUDAM_FAKE_TOOL names it). For each request: the whole
// time, the time inside the provider's run and their difference (masking, sealing, hashing, two
// usage-log appends, reading the envelope and the JSON object).
// Target: the step's own work under 10 ms at the median, and never more than the fake tool's own
// round trip measured in (b).
//   mireudam_chat_send_bench [requests]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "chat/send/internal/chat_send.h"
#include "platform/random.h"
#include "providers/ai_runtime.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/process_runner.h"
#include "providers/launch_policy.h"
#include "providers/program_services.h"
#include "storage/data_paths.h"
#include "storage/record_store_load.h"
#include "support/command_harness.h"
#include "text/utf8.h"
#include "util/clock.h"

namespace {

namespace ai = mireudam::ai;
namespace chat = mireudam::chat;
namespace deid = mireudam::deid;
namespace fs = std::filesystem;
namespace storage = mireudam::storage;
namespace text = mireudam::text;
using Clock = std::chrono::steady_clock;
using mireudam::Result;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The time spent inside the wrapped runner, summed over the runs of one request.
struct RunTimer {
  Clock::duration inside{};
};

class TimedRun final : public ai::SyncRun {
 public:
  TimedRun(const ai::SyncRun& inner, RunTimer& timer) : inner_(inner), timer_(timer) {}
  Result<ai::RunOutput, ai::AiError> run(const ai::RunRequest& request, const ai::RunOptions& options,
                                         std::stop_token stop) const override {
    const auto start = Clock::now();
    auto output = inner_.run(request, options, std::move(stop));
    timer_.inside += Clock::now() - start;
    return output;
  }

 private:
  const ai::SyncRun& inner_;
  RunTimer& timer_;
};

// A JSON object of exactly 2,000 characters: {"say": …} with a Korean reply.
std::string answer_object() {
  std::string say;
  while (text::count_chars(say) < 2000) say += "학생A는 모둠 발표 자료를 꼼꼼히 정리했다. ";
  const std::string wrapper = nlohmann::json{{"say", ""}}.dump();
  say = std::string(text::truncate_chars(say, 2000 - text::count_chars(wrapper)));
  return nlohmann::json{{"say", say}}.dump();
}

// The answer object between the markers of `nonce`.
std::string sealed_answer(const std::string& nonce) {
  static const std::string object = answer_object();
  return "<<<MRD:BEGIN:" + nonce + ">>>\n" + object + "\n<<<MRD:END:" + nonce + ">>>";
}

// Answers at once with the sealed answer object.
class InstantRun final : public ai::SyncRun {
 public:
  Result<ai::RunOutput, ai::AiError> run(const ai::RunRequest& request, const ai::RunOptions&,
                                         std::stop_token) const override {
    return ai::RunOutput{sealed_answer(request.nonce), std::nullopt, 0};
  }
};

// A provider of one id whose runner is timed; the inner runner is the given one or, for a
// command-line tool, the real provider's.
class TimedProvider final : public ai::Provider {
 public:
  TimedProvider(std::unique_ptr<ai::Provider> real, const ai::SyncRun* inner, RunTimer& timer)
      : real_(std::move(real)), timed_(inner ? *inner : *real_->as_sync(), timer) {}
  storage::ProviderId id() const override { return real_->id(); }
  ai::ProviderMode mode() const override { return real_->mode(); }
  ai::ProviderStatus status(bool refresh) const override { return real_->status(refresh); }
  const ai::SyncRun* as_sync() const override { return real_->as_sync() ? &timed_ : nullptr; }
  const ai::Roundtrip* as_roundtrip() const override { return real_->as_roundtrip(); }

 private:
  std::unique_ptr<ai::Provider> real_;
  TimedRun timed_;
};

const char* const kFamily[] = {"김", "이", "박", "최", "정", "강", "조"};
const char* const kGiven[] = {"민준", "서연", "도윤", "하은", "지호"};

deid::StudentMaskTerms roster_terms() {
  deid::StudentMaskTerms terms;
  terms.student = {"s0", "김민준", {}};
  for (int i = 1; i < 35; ++i) {
    const std::string name = std::string(kFamily[i % 7]) + kGiven[(i / 7) % 5];
    terms.other_students.push_back({"s" + std::to_string(i), name, {}});
    if (i < 25) terms.classmate_ids.push_back("s" + std::to_string(i));
  }
  terms.teacher_names = {"한지성"};
  terms.school_name = "새솔고등학교";
  return terms;
}

// Sentences naming the student and, in turn, every other student, cut to `chars` characters.
std::string text_naming(const deid::StudentMaskTerms& terms, std::size_t chars) {
  std::string text;
  std::size_t count = 0;
  for (std::size_t next = 0; count < chars; ++next) {
    const auto& other = terms.other_students[next % terms.other_students.size()];
    const std::string sentence = terms.student.name + "은 " + other.name +
                                 "와 함께 모둠 활동 자료를 정리하고 발표를 준비했다. ";
    text += sentence;
    count += text::count_chars(sentence);
  }
  return std::string(text::truncate_chars(text, chars));
}

// Per request: the whole send, the time inside SyncRun::run, and the difference (the step's own
// work), each as median and worst.
void report(const char* name, const std::vector<double>& whole, const std::vector<double>& inside) {
  std::vector<double> own;
  for (std::size_t i = 0; i < whole.size(); ++i) own.push_back(whole[i] - inside[i]);
  auto median_and_worst = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return std::pair{v[v.size() / 2], v.back()};
  };
  const auto [whole_median, whole_worst] = median_and_worst(whole);
  const auto [inside_median, inside_worst] = median_and_worst(inside);
  const auto [own_median, own_worst] = median_and_worst(own);
  std::printf("%s, %zu requests (median / worst): whole %.2f / %.2f ms, inside SyncRun::run "
              "%.2f / %.2f ms, own work %.2f / %.2f ms\n",
              name, whole.size(), whole_median, whole_worst, inside_median, inside_worst,
              own_median, own_worst);
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  mireudam::testing::TempDir temp;
  const fs::path bin = temp.path() / "bin";
  fs::create_directories(bin);
  fs::create_directories(temp.path() / "home");
  const char* fake_tool = std::getenv("MIREUDAM_FAKE_TOOL");
  if (fake_tool != nullptr) {
    fs::copy_file(fake_tool, bin / "claude");
    // The fake tool answers in the markers of the prompt it read ("@NONCE@").
    std::ofstream(bin / "claude.script")
        << "read-stdin\nout "
        << nlohmann::json{{"result", sealed_answer("@NONCE@")}, {"is_error", false}}.dump() << "\n";
  }
  storage::DataPaths paths = storage::build_data_paths(temp.path() / "root", temp.path(), false, false);
  fs::create_directories(paths.data_dir);
  paths.ai_work_dir = temp.path() / "ai-work";
  fs::create_directories(paths.ai_work_dir);
  fs::permissions(paths.ai_work_dir, fs::perms::owner_all, fs::perm_options::replace);
  auto loaded = storage::load_record_store(paths, {});
  if (!loaded) {
    std::fprintf(stderr, "store: %s\n", loaded.error().c_str());
    return 1;
  }
  std::shared_ptr<storage::RecordStore> store = std::move(*loaded);

  const ai::FixedEnvironment environment(
      ai::ChildEnv{{"PATH", bin.string()}, {"HOME", (temp.path() / "home").string()}});
  const ai::ProcessRunner runner(environment);
  const mireudam::util::SystemClock clock;
  mireudam::platform::SystemRandom random;
  RunTimer timer;
  const InstantRun instant;
  ai::AiRuntimeServices services;
  services.factory = ai::program_provider_factory();
  services.runner = &runner;
  services.factory.cli = [&](const ai::CliManifest& section, const ai::ProviderContext& context)
      -> std::unique_ptr<ai::Provider> {
    ai::CliSetup setup{context.id, section, context.manifest_source};
    const ai::CliServices cli{context.runner, context.work_folder, clock, random, environment};
    auto real = std::make_unique<ai::CliProvider>(std::move(setup), cli, context.override_active);
    // Codex stands for the in-process provider, Claude Code for the real tool.
    const bool in_process = context.id == storage::ProviderId::kCodexCli;
    return std::make_unique<TimedProvider>(std::move(real), in_process ? &instant : nullptr, timer);
  };
  auto runtime = ai::build_ai_runtime(paths, store, services);
  if (!runtime) {
    std::fprintf(stderr, "runtime: %s\n", runtime.error().message.c_str());
    return 1;
  }

  const deid::StudentMaskTerms terms = roster_terms();
  const std::string user = text_naming(terms, 20000);
  const std::string system = text_naming(terms, 3000);
  std::printf("user text %zu characters (%zu bytes), system text %zu characters (%zu bytes)\n",
              text::count_chars(user), user.size(), text::count_chars(system), system.size());
  for (const storage::ProviderId provider :
       {storage::ProviderId::kCodexCli, storage::ProviderId::kClaudeCli}) {
    if (provider == storage::ProviderId::kClaudeCli && fake_tool == nullptr) {
      std::printf("(b) skipped: set MIREUDAM_FAKE_TOOL to the fake tool\n");
      break;
    }
    chat::ChatAiRequest call;
    call.runtime = *runtime;
    call.store = store.get();
    call.plan = std::make_shared<chat::SharedFallbackPlan>();
    call.timeout_sec = 60;
    call.provider = provider;
    std::vector<double> whole;
    std::vector<double> inside;
    for (int i = 0; i < requests; ++i) {
      timer.inside = {};
      chat::ChatSendRequest request{"workbench.interview", system, user, std::nullopt,
                                    "chat", std::nullopt, call, terms, {}};
      const auto start = Clock::now();
      auto answer = chat::send_chat_request(std::move(request));
      whole.push_back(millis(Clock::now() - start));
      inside.push_back(millis(timer.inside));
      if (!answer) {
        std::fprintf(stderr, "request failed: %s\n", answer.error().message.c_str());
        return 1;
      }
    }
    report(provider == storage::ProviderId::kCodexCli ? "(a) in-process provider"
                                                      : "(b) Claude Code fake tool",
           whole, inside);
  }
  return 0;
}

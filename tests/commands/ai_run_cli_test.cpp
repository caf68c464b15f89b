// ai_run through the real Claude Code provider against the fake tool, found on a PATH of the
// test's own: the tool's standard input is the request's sentPrompt byte for byte, no roster
// name reaches the tool, and its scripted answer comes back parsed with the names restored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "commands/ai_prepare_fixture.h"
#include "platform/random.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/process_runner.h"
#include "providers/launch_policy.h"
#include "util/base64.h"

namespace mireudam::commands::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

class AiRunCliTest : public AiCommandTest {
 protected:
  // The base constructor calls this lambda before the members below exist, so it may only store
  // the maker. The maker dereferences runner_ and environment_ when a provider is built, which has
  // to come after the constructor body has filled them.
  AiRunCliTest()
      : AiCommandTest(false, [this](ai::AiRuntimeServices& services) {
          services.factory.cli = [this](const ai::CliManifest& section,
                                        const ai::ProviderContext& context)
              -> std::unique_ptr<ai::Provider> {
            ai::CliSetup setup{context.id, section, context.manifest_source};
            ai::CliServices cli{*runner_, context.work_folder, system_clock_, random_, *environment_};
            return std::make_unique<ai::CliProvider>(std::move(setup), cli, context.override_active);
          };
        }) {
    fs::create_directories(bin_.path() / "home");
    // PATH holds the test's folder alone, so a "claude" installed on the machine cannot be picked
    // up, and HOME points into the same temporary folder.
    environment_ = std::make_unique<ai::FixedEnvironment>(
        ai::ChildEnv{{"PATH", bin_.path().string()}, {"HOME", (bin_.path() / "home").string()}});
    runner_ = std::make_unique<ai::ProcessRunner>(*environment_);
  }

  // Puts the tool where PATH finds it, with its script beside it under the same name plus
  // ".script". It can be called after ai_prepare, which the test needs because the scripted answer
  // contains the nonce.
  void install_claude(const std::string& script) {
    const fs::path program = bin_.path() / "claude";
    fs::copy_file(MIREUDAM_FAKE_TOOL, program, fs::copy_options::overwrite_existing);
    std::ofstream(program.string() + ".script", std::ios::binary) << script;
  }
  // One JSON object per line and per call of the tool. If the tool was not called the file cannot
  // be opened and the list is empty.
  std::vector<json> calls() {
    std::ifstream in(bin_.path() / "claude.calls", std::ios::binary);
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  // Declared in order of dependence: the runner is built over the environment, and both are
  // destroyed before the folder they point into.
  testing::TempDir bin_;
  std::unique_ptr<ai::FixedEnvironment> environment_;
  std::unique_ptr<ai::ProcessRunner> runner_;
  util::SystemClock system_clock_;
  platform::SystemRandom random_;
};

TEST_F(AiRunCliTest, TheToolReadsTheSentPromptAndItsAnswerComesBackParsed) {
  const std::string kim = student("이도윤", 1);
  // The second student is not the subject of the request but is named in its text, so the masking
  // has to cover the whole roster.
  student("김민수", 2);
  json input = {{"studentId", kim},             {"sectionKey", "club"},
                {"templateId", "polish_basic"}, {"noteIds", json::array()},
                {"currentText", "이도윤은 김민수와 부스를 꾸밈."}, {"extraInstruction", ""},
                {"providerId", "claude-cli"}};
  const auto prepared = ok("ai_prepare", {{"input", input}});
  const std::string nonce = prepared.at("nonce");
  // With exactly one pending file, index 0 is surely this request. It is read now because a
  // completed run removes it.
  ASSERT_EQ(pending_files().size(), 1u);
  std::ifstream in(harness_->state().paths().ai_pending_dir / pending_files()[0]);
  const json pending = json::parse(in);
  // dump() escapes the line breaks around the markers, so the answer fits on the single "out" line
  // of the script.
  const std::string answer = json{{"result", "<<<MRD:BEGIN:" + nonce + ">>>\n학생A는 부스를 꾸밈.\n"
                                                 "<<<MRD:END:" + nonce + ">>>"},
                                  {"is_error", false}}
                                 .dump();
  install_claude("read-stdin\nout " + answer + "\n");

  const auto result = ok("ai_run", {{"requestId", prepared.at("requestId")}});
  // The alias is replaced and the particle after it adapted: 학생A는 becomes 이도윤은, since 윤 ends in a
  // consonant.
  EXPECT_EQ(result.at("text"), "이도윤은 부스를 꾸밈.");
  EXPECT_EQ(result.at("providerId"), "claude-cli");
  EXPECT_TRUE(pending_files().empty());

  const auto logged = calls();
  ASSERT_EQ(logged.size(), 1u);
  // The log keeps the input as base64, so the comparison covers the exact bytes. A failed decode
  // gives an empty optional, which is unequal to any text.
  EXPECT_EQ(util::base64_decode(logged[0].at("stdin").get<std::string>()),
            pending.at("sentPrompt").get<std::string>());
  // Everything the tool got: its arguments, environment, input and the run folder's files.
  std::string received = logged[0].dump() + "\n" +
                         util::base64_decode(logged[0].at("stdin").get<std::string>()).value_or("");
  for (const char* listing : {"files", "parentFiles"}) {
    for (const auto& [name, entry] : logged[0].at(listing).items()) {
      if (entry.contains("base64")) {
        received += "\n" + util::base64_decode(entry.at("base64").get<std::string>()).value_or("");
      }
    }
  }
  // The given names are searched for on their own too: masking 이도윤 but leaving a bare 도윤 would
  // still reveal the student.
  for (const char* name : {"이도윤", "김민수", "도윤", "민수"}) {
    EXPECT_EQ(received.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(log_lines().back().at("status"), "completed");
}

}  // namespace
}  // namespace mireudam::commands::test

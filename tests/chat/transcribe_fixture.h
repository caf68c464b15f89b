// A command-test fixture for material_transcribe: the real dispatcher on its pools and the real
// store over the harness's temporary root, the command registered with stand-ins for the OCR
// check, the name-search preparation and the scan page store (a test sets what they do; by
// default the program's own preparation serves pages without a name search), and the real AI
// runtime whose Claude Code runs the fake tool from the fixture's PATH and whose OpenAI-compatible
// provider talks to a loopback fake server. The monotonic clock is moved by hand. The roster:
// 이도윤 (no 5), 김민수 and 최서연 (both no 12) in the homeroom class C1, the teacher 한지성 and the
// school 새솔고등학교.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chat/transcription/material_transcribe.h"
#include "platform/ocr_engine.h"
#include "platform/random.h"
#include "platform/secret_store.h"
#include "providers/ai_runtime.h"
#include "providers/internal/process_runner.h"
#include "providers/launch_policy.h"
#include "storage/records/material_record.h"
#include "storage/settings.h"
#include "support/command_harness.h"
#include "support/fake_ai_server.h"
#include "util/clock.h"

namespace mireudam::chat::test {

using json = nlohmann::json;

// The name forms of the fixture's roster, for the leak scans.
const std::vector<std::string>& roster_forms();

// A JPEG of width × height as standard base64, and its raw bytes.
std::string jpeg_bytes(std::uint32_t width, std::uint32_t height);
std::string jpeg_text(std::uint32_t width, std::uint32_t height);

// A Claude Code stream answering `text`.
std::string claude_answer(const std::string& text);

class TranscribeTest : public ::testing::Test {
 protected:
  // With an engine, the program's own OCR check and preparation read with it (no stand-ins).
  explicit TranscribeTest(platform::OcrEngine* engine = nullptr);

  dispatch::CommandReply invoke(json input);
  std::future<dispatch::CommandReply> start(json input);
  nlohmann::ordered_json ok(json input);
  nlohmann::ordered_json refused(json input);  // the AI error value

  // A material stored directly: kind, scan marker, personal flag, class.
  std::string material(storage::MaterialKind kind, std::optional<storage::ScanKind> scan,
                       std::optional<bool> personal, const std::string& class_id = "C1");
  // A single-page input for `id`: the photo as one part.
  json photo_input(const std::string& id, std::uint32_t page = 1, std::uint32_t total = 1) const;
  // A batch input for `id` naming `pages`.
  static json batch_input(const std::string& id, std::vector<std::uint32_t> pages,
                          std::uint32_t total);

  void change_settings(const std::function<void(storage::Settings&)>& change);
  // The provider that reads the pictures: openai-compat against the fake server with a model
  // listed as reading images, its key stored.
  void use_openai();

  void install_claude(const std::string& script);
  std::vector<json> claude_runs() const;
  bool wait_for_claude_runs(std::size_t count) const;
  std::filesystem::path tools() const { return tools_.path(); }

  // The stored text of a material.
  std::string text_of(const std::string& id);
  // Every usage-log line, in order.
  std::vector<json> log_lines() const;
  // The labels sent as chat:progress for `key`.
  std::vector<std::string> labels(const std::string& key) const;
  // Every byte that reached the fakes: the tool's calls and the server's requests.
  std::string everything_sent() const;

  // The stand-ins; unset, the program's own behaviour (no OCR; the real preparation).
  std::function<Result<bool, std::string>()> ocr_;
  std::function<Result<domain::PreparedPictures, ai::AiError>(
      const std::string&, const std::vector<domain::PagePart>&, const deid::PictureMaskTerms*)>
      prepare_;
  std::function<Result<domain::ScannedPage, std::string>(std::uint32_t page)> scanned_;
  std::atomic<int> ocr_checks_{0};
  std::atomic<int> name_searches_{0};
  std::atomic<int> page_reads_{0};

  testing::TempDir tools_;
  testing::FakeAiServer server_{testing::ApiPersona::kOpenAi};
  std::unique_ptr<ai::FixedEnvironment> environment_;
  std::unique_ptr<ai::ProcessRunner> runner_;
  platform::MemorySecretStore secrets_;
  platform::SystemRandom random_;
  util::SystemClock clock_;
  std::atomic<std::chrono::steady_clock::rep> steady_{0};
  ai::AiRuntimeServices ai_services_;
  std::unique_ptr<testing::CommandHarness> harness_;
};

}  // namespace mireudam::chat::test

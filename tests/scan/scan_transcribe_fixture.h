// The whole scan road to an AI on a temporary data root: the scan command fixture (its class of
// five, the scripted OCR engine) with the program's own transcription services, which read the
// stored pages of a confirmed scan through the scan area, and the real AI runtime whose
// OpenAI-compatible provider talks to a recording loopback fake. One test thread.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/random.h"
#include "platform/secret_store.h"
#include "providers/ai_runtime.h"
#include "providers/internal/process_runner.h"
#include "providers/launch_policy.h"
#include "scan/review_fixture.h"
#include "scan/scan_services.h"
#include "support/fake_ai_server.h"

namespace mireudam::scan::test {

// What the runtime needs, made before the harness that uses it.
struct TranscribeParts {
  TranscribeParts();
  testing::TempDir tools;
  testing::FakeAiServer server{testing::ApiPersona::kOpenAi};
  std::unique_ptr<ai::FixedEnvironment> environment;
  std::unique_ptr<ai::ProcessRunner> runner;
  platform::MemorySecretStore secrets;
  ai::AiRuntimeServices ai_services;
  // The analysis scan_finish runs (the state keeps a copy of the scan services); none: the
  // program's own.
  PageAnalysis analysis;
};

class ScanTranscribeTest : protected TranscribeParts, public ReviewTest {
 protected:
  // `engine` also reads for the transcription's own checks; none: the fixture's scripted one.
  // `form`: how the pages are read (the fixture's default reads nothing but the engine's words).
  explicit ScanTranscribeTest(platform::OcrEngine* engine = nullptr, FormReading form = {});

  // The provider that reads the pictures: openai-compat against the fake server, its key stored;
  // every page answered by `answer` (the page number of the request in place of "{n}").
  void use_openai(const std::string& answer);
  nlohmann::json transcribe_batch(const std::string& id, std::vector<std::uint32_t> pages,
                                  std::uint32_t page, std::uint32_t total);
  // The generate requests the fake received, their bodies.
  std::vector<std::string> sent_bodies() const;
  // Every image of a request body (the base64 text after "data:image/jpeg;base64,").
  static std::vector<std::string> images_of(const std::string& body);
  // The page number a request names ("학교 문서 {n}쪽"); 0 when none.
  static int page_of(const std::string& body);
  // Everything the fake received: bodies and headers.
  std::string everything_sent() const;
};

}  // namespace mireudam::scan::test

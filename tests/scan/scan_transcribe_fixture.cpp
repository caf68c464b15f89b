/*
 * Joins the scan test harness to the real AI runtime, with a recording fake server at the far end.
 * The runtime's parts are built first, and the harness options then point at them. A test calls
 * use_openai before it sends anything, since that scripts the server, stores the key and points
 * the settings at it. The remaining helpers build a batch input or read back what the server
 * recorded.
 */
#include "scan/scan_transcribe_fixture.h"

#include <cstdlib>

#include "commands/all_commands.h"
#include "domain/settings_workers.h"
#include "providers/credential_store.h"
#include "providers/program_services.h"
#include "scan/session/page_analysis.h"
#include "storage/data_paths.h"

namespace mireudam::scan::test {

namespace fs = std::filesystem;
using nlohmann::json;

// The environment comes before the runner built from it, and ai_services keeps plain pointers to
// the runner and the secrets, so these parts must outlive the harness that uses them.
TranscribeParts::TranscribeParts() {
  fs::create_directories(tools.path() / "bin");
  fs::create_directories(tools.path() / "home");
  fs::create_directories(tools.path() / "ProgramData");
  // PATH holds nothing but the empty temporary bin folder, so programs installed on the test
  // machine are not found through it. HOME is temporary as well.
  environment = std::make_unique<ai::FixedEnvironment>(ai::ChildEnv{
      {"PATH", (tools.path() / "bin").string()},
      {"HOME", (tools.path() / "home").string()},
      {"LANG", "ko_KR.UTF-8"},
  });
  runner = std::make_unique<ai::ProcessRunner>(*environment);
  ai_services.factory = ai::program_provider_factory();
  ai_services.runner = runner.get();
  ai_services.secrets = &secrets;
}

// TranscribeParts is the first base and so is complete before ReviewTest receives this lambda,
// which reaches into it through `this`.
ScanTranscribeTest::ScanTranscribeTest(platform::OcrEngine* engine, FormReading form)
    : ReviewTest(std::move(form), [this, engine](testing::HarnessOptions& options) {
        const fs::path program_data = tools.path() / "ProgramData";
        options.paths = [program_data](const fs::path& folder) {
          storage::DataPaths paths = storage::build_data_paths(folder, folder, false, false);
          paths.ai_work_config =
              storage::AiWorkFolderConfig{program_data, folder / "ai-sandbox.txt"};
          return paths;
        };
        options.services.ai_runtime = &ai_services;
        // Looks at `analysis` on each call, not when wired, so a test can set it later even though
        // the state holds a copy of the services.
        services_.analyse = [this](ScanSession& session, const AnalysisInput& input) {
          return analysis ? analysis(session, input) : analyse_pages(session, input);
        };
        if (engine != nullptr) services_.engine = engine;
        options.register_commands = [this, engine](dispatch::CommandRegistry& registry) {
          commands::CommandServices services;
          // The commands get their engine apart from services_, so a given engine has to be set in
          // both places.
          services.ocr_engine = engine != nullptr ? engine : &engine_;
          commands::register_all_commands(registry, services);
        };
      }) {}

// A failed ASSERT ends this helper but not the calling test.
void ScanTranscribeTest::use_openai(const std::string& answer) {
  server.answer(testing::FakeRoute::kModels,
                testing::reply(200, R"({"data":[{"id":"vision-model","architecture":)"
                                    R"({"input_modalities":["text","image"]}}]})"));
  // The handler runs after this function returns, so it holds its own copy of the answer. The
  // first "{n}" is replaced: "p{n}" becomes "p3" for page 3, and "p0" when the request names no
  // page.
  server.respond(testing::FakeRoute::kGenerate, [answer](const testing::RecordedRequest& request) {
    std::string text = answer;
    const auto at = text.find("{n}");
    if (at != std::string::npos) text.replace(at, 3, std::to_string(page_of(request.body)));
    return testing::reply(200, testing::openai_answer_body(text, "vision-model"));
  });
  ASSERT_TRUE(ai::write_secret(secrets, storage::ProviderId::kOpenaiCompat, "sk-test"));
  // Provider, address and model have to agree with the fake: the model name is the one its list
  // offers with image input.
  auto changed = domain::update_settings(harness_->store(), [this](storage::Settings& settings) {
    settings.ai.default_provider = storage::ProviderId::kOpenaiCompat;
    settings.ai.openai_compat_base_url = server.base_url();
    settings.ai.models[storage::ProviderId::kOpenaiCompat] = "vision-model";
    return true;
  });
  ASSERT_TRUE(changed) << changed.error();
}

// `page` and `total` are not checked against `pages`, so a test can send numbers that disagree.
json ScanTranscribeTest::transcribe_batch(const std::string& id, std::vector<std::uint32_t> pages,
                                          std::uint32_t page, std::uint32_t total) {
  return {{"input",
           {{"id", id},
            {"page", page},
            {"total", total},
            {"image", ""},
            {"parts", json::array()},
            {"consentUnmasked", false},
            {"batch", true},
            {"pages", std::move(pages)}}}};
}

// Requests on other routes, such as the model list, are skipped, so the size is the number of
// generate calls.
std::vector<std::string> ScanTranscribeTest::sent_bodies() const {
  std::vector<std::string> bodies;
  for (const testing::RecordedRequest& request : server.requests()) {
    if (request.route == testing::FakeRoute::kGenerate) bodies.push_back(request.body);
  }
  return bodies;
}

std::vector<std::string> ScanTranscribeTest::images_of(const std::string& body) {
  std::vector<std::string> images;
  const std::string mark = "data:image/jpeg;base64,";
  // `at` is moved past the marker before the next search, so the loop advances. Base64 has no
  // quote character, so the next quote ends the image.
  for (std::size_t at = body.find(mark); at != std::string::npos; at = body.find(mark, at)) {
    at += mark.size();
    const std::size_t end = body.find('"', at);
    images.push_back(body.substr(at, end - at));
  }
  return images;
}

int ScanTranscribeTest::page_of(const std::string& body) {
  const std::string mark = "학교 문서 ";
  const std::size_t at = body.find(mark);
  if (at == std::string::npos) return 0;
  return std::atoi(body.c_str() + at + mark.size());
}

// Covers all routes with their paths, queries and headers, so a text that must not leave can be
// searched for in one string. Images appear in it as base64, so words inside a picture are not
// found this way.
std::string ScanTranscribeTest::everything_sent() const {
  std::string all;
  for (const testing::RecordedRequest& request : server.requests()) {
    all += request.method + " " + request.path + "?" + request.query + "\n";
    for (const auto& [name, value] : request.headers) all += name + ": " + value + "\n";
    all += request.body + "\n";
  }
  return all;
}

}  // namespace mireudam::scan::test

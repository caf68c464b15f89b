#include "chat/transcribe_fixture.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "commands/all_commands.h"
#include "domain/settings_workers.h"
#include "ocr/page_sending.h"
#include "ocr/picture_codec.h"
#include "providers/credential_store.h"
#include "providers/internal/cli_provider.h"
#include "providers/program_services.h"
#include "storage/data_paths.h"
#include "storage/material_files.h"
#include "storage/record_files.h"
#include "support/fake_tool_calls.h"
#include "support/store_fixture.h"
#include "util/base64.h"

namespace mireudam::chat::test {

namespace fs = std::filesystem;

// These must follow the names the constructor stores: a leak scan misses a roster name that is
// changed there and not here. Students appear with and without the family name, the school in full
// and short.
const std::vector<std::string>& roster_forms() {
  static const std::vector<std::string> forms{"이도윤", "도윤",   "김민수",       "민수",
                                              "최서연", "서연",   "한지성",       "새솔고등학교",
                                              "새솔고"};
  return forms;
}

// The picture is grey: `i / 3` is the pixel's index, so its three channels get the same value, and
// pixel 20 gets 260 % 256 = 4. If encoding fails, the test is marked failed and an empty string
// comes back.
std::string jpeg_bytes(std::uint32_t width, std::uint32_t height) {
  ocr::RgbPicture page{width, height, {}};
  // Widened before multiplying, so that a large page does not wrap around in 32 bits.
  page.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < page.pixels.size(); ++i) {
    page.pixels[i] = static_cast<std::uint8_t>((i / 3 * 13) % 256);
  }
  auto jpeg = ocr::encode_jpeg(page);
  EXPECT_TRUE(jpeg) << jpeg.error();
  return jpeg ? *jpeg : std::string();
}

std::string jpeg_text(std::uint32_t width, std::uint32_t height) {
  return util::base64_encode(jpeg_bytes(width, height));
}

// One `out` line of the fake tool's script. `dump()` without indentation escapes line breaks
// inside `text`, so an answer of several lines still fits on a single script line.
std::string claude_answer(const std::string& text) {
  return "out " + json{{"type", "result"}, {"is_error", false}, {"result", text}}.dump() + "\n";
}

TranscribeTest::TranscribeTest(platform::OcrEngine* engine) {
  fs::create_directories(tools_.path() / "bin");
  fs::create_directories(tools_.path() / "home");
  fs::create_directories(tools_.path() / "ProgramData");
  // PATH holds nothing but the fixture's own bin folder, so a Claude Code installed on the machine
  // is not found through it; HOME is temporary as well.
  environment_ = std::make_unique<ai::FixedEnvironment>(ai::ChildEnv{
      {"PATH", (tools_.path() / "bin").string()},
      {"HOME", (tools_.path() / "home").string()},
      {"LANG", "ko_KR.UTF-8"},
  });
  runner_ = std::make_unique<ai::ProcessRunner>(*environment_);
  ai_services_.factory = ai::program_provider_factory();
  // Replaces just the CLI part of the program's factory, to hand the provider the fixture's clock,
  // random source and environment.
  ai_services_.factory.cli = [this](const ai::CliManifest& section,
                                    const ai::ProviderContext& context) {
    ai::CliSetup setup{context.id, section, context.manifest_source};
    ai::CliServices services{context.runner, context.work_folder, clock_, random_, *environment_};
    return std::make_unique<ai::CliProvider>(std::move(setup), services, context.override_active);
  };
  ai_services_.runner = runner_.get();
  ai_services_.secrets = &secrets_;
  // The counter is read as raw steady-clock ticks, starting at 0; time stands still until a test
  // raises `steady_`.
  ai_services_.steady_now = [this] {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(steady_.load()));
  };

  testing::HarnessOptions options;
  const fs::path program_data = tools_.path() / "ProgramData";
  // `program_data` is captured by value, since the local variable is gone once the constructor
  // returns. It moves the AI work folder's configuration into the temporary tree too.
  options.paths = [program_data](const fs::path& folder) {
    storage::DataPaths paths = storage::build_data_paths(folder, folder, false, false);
    paths.ai_work_config = storage::AiWorkFolderConfig{program_data, folder / "ai-sandbox.txt"};
    return paths;
  };
  options.services.ai_runtime = &ai_services_;
  options.register_commands = [this, engine](dispatch::CommandRegistry& registry) {
    commands::CommandServices services;
    services.ocr_engine = engine;
    services.transcription.ocr_available = [this]() -> Result<bool, std::string> {
      ++ocr_checks_;
      if (ocr_) return ocr_();
      return false;
    };
    // Non-null `terms` mean that a name search is wanted, and each such call is counted. Without
    // `prepare_` a search fails the test, yet the page is still prepared, without the terms.
    services.transcription.prepare =
        [this](const std::string& image, const std::vector<domain::PagePart>& parts,
               const deid::PictureMaskTerms* terms) -> Result<domain::PreparedPictures, ai::AiError> {
      if (terms != nullptr) ++name_searches_;
      if (prepare_) return prepare_(image, parts, terms);
      EXPECT_EQ(terms, nullptr) << "a name search without a stand-in";
      return ocr::prepare_page_for_sending(image, parts);
    };
    services.transcription.scanned_page =
        [this](const storage::RecordStore&, const storage::Material&,
               std::uint32_t page) -> Result<domain::ScannedPage, std::string> {
      ++page_reads_;
      if (scanned_) return scanned_(page);
      return fail(std::string("이 자료는 PC에서 살펴본 적이 없어요. 다시 읽어 주세요."));
    };
    if (engine != nullptr) {
      services.transcription.ocr_available = {};
      services.transcription.prepare = {};
    }
    commands::register_all_commands(registry, services);
  };
  harness_ = std::make_unique<testing::CommandHarness>(std::move(options));

  // The write lock is held until the constructor returns, and `state` may be used only that long.
  auto locked = harness_->store().write();
  storage::RecordStoreState& state = locked.state();
  const char* const names[] = {"이도윤", "김민수", "최서연"};
  // Two students share number 12 on purpose of the roster, so a number alone does not tell them
  // apart.
  const std::uint32_t numbers[] = {5, 12, 12};
  for (int i = 0; i < 3; ++i) {
    storage::Student student = storage::test::make_student("s" + std::to_string(i + 1), "", 1, 1,
                                                           numbers[i]);
    student.name = names[i];
    student.school_year = 2026;
    EXPECT_TRUE(storage::save_student(state, student, {}));
  }
  EXPECT_TRUE(storage::save_class(state, storage::test::make_class("C1", {"s1", "s2", "s3"}), {}));
  state.settings.profile.teacher_name = "한지성";
  state.settings.profile.school_name = "새솔고등학교";
}

dispatch::CommandReply TranscribeTest::invoke(json input) {
  return harness_->invoke("main", "material_transcribe", {{"input", std::move(input)}});
}

// Returns without waiting for the reply, so a test can act while the command is still running.
std::future<dispatch::CommandReply> TranscribeTest::start(json input) {
  return harness_->start("main", "material_transcribe", {{"input", std::move(input)}});
}

// On a refusal the test is marked failed and null is returned, so a caller that goes on reads null
// rather than a value.
nlohmann::ordered_json TranscribeTest::ok(json input) {
  dispatch::CommandReply reply = invoke(std::move(input));
  EXPECT_TRUE(reply.ok()) << reply.json();
  if (!reply.ok()) return nullptr;
  return testing::reply_value(reply);
}

nlohmann::ordered_json TranscribeTest::refused(json input) {
  dispatch::CommandReply reply = invoke(std::move(input));
  EXPECT_FALSE(reply.ok()) << "answered " << reply.json();
  return nlohmann::ordered_json::parse(reply.json());
}

// The counter is shared by all tests of the process and does not restart, so use the returned id
// rather than expecting "m1".
std::string TranscribeTest::material(storage::MaterialKind kind,
                                     std::optional<storage::ScanKind> scan,
                                     std::optional<bool> personal, const std::string& class_id) {
  static std::atomic<int> made{0};
  const std::string id = "m" + std::to_string(++made);
  storage::Material record;
  record.meta = storage::test::meta_of(id);
  storage::Material& body = record;
  body.class_id = class_id;
  body.name = "자료 " + id;
  body.kind = kind;
  body.scan = scan;
  body.personal = personal;
  body.status = storage::MaterialStatus::kNeedsAi;
  auto locked = harness_->store().write();
  EXPECT_TRUE(storage::save_material(locked.state(), record));
  return id;
}

json TranscribeTest::photo_input(const std::string& id, std::uint32_t page,
                                 std::uint32_t total) const {
  return {{"id", id},         {"page", page},
          {"total", total},   {"image", jpeg_text(1200, 900)},
          {"parts", json::array({{{"top", 0}, {"bottom", 900}}})},
          {"consentUnmasked", false}};
}

// `page` repeats the first of `pages`, or is 1 for an empty list, so a test can send an empty
// batch as well. Picture and parts stay empty.
json TranscribeTest::batch_input(const std::string& id, std::vector<std::uint32_t> pages,
                                 std::uint32_t total) {
  return {{"id", id},       {"page", pages.empty() ? 1 : pages.front()},
          {"total", total}, {"image", ""},
          {"parts", json::array()}, {"consentUnmasked", false},
          {"batch", true},  {"pages", pages}};
}

// A failed ASSERT leaves only this helper, not the test that called it.
void TranscribeTest::change_settings(const std::function<void(storage::Settings&)>& change) {
  auto changed = domain::update_settings(harness_->store(), [&](storage::Settings& settings) {
    change(settings);
    return true;
  });
  ASSERT_TRUE(changed) << changed.error();
}

// The model list has to name "vision-model" with image input, and the settings must choose that
// same id. If storing the key fails, the function returns before the settings change.
void TranscribeTest::use_openai() {
  server_.answer(testing::FakeRoute::kModels,
                 testing::reply(200, R"({"data":[{"id":"vision-model","architecture":)"
                                     R"({"input_modalities":["text","image"]}}]})"));
  ASSERT_TRUE(ai::write_secret(secrets_, storage::ProviderId::kOpenaiCompat, "sk-test"));
  change_settings([this](storage::Settings& settings) {
    settings.ai.default_provider = storage::ProviderId::kOpenaiCompat;
    settings.ai.openai_compat_base_url = server_.base_url();
    settings.ai.models[storage::ProviderId::kOpenaiCompat] = "vision-model";
  });
}

// The script's first case answers the version question, and `case *` takes every other call with
// the test's own lines. A second call replaces both program and script, so a test can change the
// answer midway.
void TranscribeTest::install_claude(const std::string& script) {
  const fs::path program = tools_.path() / "bin" / "claude";
  fs::copy_file(MIREUDAM_FAKE_TOOL, program, fs::copy_options::overwrite_existing);
  std::ofstream(program.string() + ".script", std::ios::binary)
      << "case --version\nout 2.1.0 (Claude Code)\ncase *\n" << script;
}

// Version questions are left out, so the count is that of the runs that do work.
std::vector<json> TranscribeTest::claude_runs() const {
  std::vector<json> runs;
  for (json& call : testing::fake_tool_calls(tools_.path() / "bin" / "claude")) {
    const auto args = testing::call_args(call);
    if (std::find(args.begin(), args.end(), "--version") == args.end()) runs.push_back(std::move(call));
  }
  return runs;
}

// Polls the recorded calls every 10 ms for up to 30 seconds, by the real clock and not by
// `steady_`. More runs than `count` also satisfy it.
bool TranscribeTest::wait_for_claude_runs(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (claude_runs().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Goes through the `material_text` command instead of the store, so it sees what the app would be
// given. A refusal fails the test and gives an empty string.
std::string TranscribeTest::text_of(const std::string& id) {
  dispatch::CommandReply reply = harness_->invoke("main", "material_text", {{"id", id}});
  EXPECT_TRUE(reply.ok()) << reply.json();
  return reply.ok() ? testing::reply_value(reply).get<std::string>() : std::string();
}

// A folder that does not exist yet gives no lines, because the error is swallowed. A line that is
// not JSON throws.
std::vector<json> TranscribeTest::log_lines() const {
  std::vector<json> lines;
  const fs::path folder = harness_->state().paths().ai_log_dir;
  std::error_code ignored;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) files.push_back(entry.path());
  // Directory order is unspecified; sorting by path makes the result repeatable.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(json::parse(line));
    }
  }
  return lines;
}

// The payload is parsed only after the event name matches, as `at` throws where `targetKey` is
// absent. Progress without a label is skipped.
std::vector<std::string> TranscribeTest::labels(const std::string& key) const {
  std::vector<std::string> out;
  for (const auto& event : harness_->events().events()) {
    if (event.event != "chat:progress") continue;
    const json payload = json::parse(event.payload);
    if (payload.at("targetKey") == key && payload.contains("label")) out.push_back(payload.at("label"));
  }
  return out;
}

// Unlike `claude_runs`, this keeps the version calls. Request lines and headers are joined in with
// the bodies, so a name that slipped into an address or a header is found too.
std::string TranscribeTest::everything_sent() const {
  std::string all;
  for (const json& call : testing::fake_tool_calls(tools_.path() / "bin" / "claude")) {
    all += testing::everything_received(call);
  }
  for (const testing::RecordedRequest& request : server_.requests()) {
    all += request.method + " " + request.path + "?" + request.query + "\n";
    for (const auto& [name, value] : request.headers) all += name + ": " + value + "\n";
    all += request.body + "\n";
  }
  return all;
}

}  // namespace mireudam::chat::test

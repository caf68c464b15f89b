/*
 * Builds one AI runtime per fixture, with provider factories that aim at the fake tool and the two
 * loopback servers, and wraps the steps of a transcription test: making a job, running it, storing
 * a key, reading back usage. The runtime is handed pointers to the fixture's own secrets,
 * clipboard and settings, so a key or setting changed by a test shows up in later runs.
 */
#include "picture_fixture.h"

#include "providers/credential_store.h"
#include "storage/data_paths.h"
#include "util/base64.h"

namespace mireudam::ai::testing {

namespace fs = std::filesystem;
using storage::ProviderId;

std::string picture_bytes(int n) {
  std::string bytes = "\xFF\xD8\xFF\xE0";
  // 7 is odd, so 256 steps modulo 256 give every byte value exactly once; n shifts the start (1,
  // 8, 15 for n = 1), which makes neighbouring pictures differ.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>((i * 7 + n) & 0xFF));
  return bytes + "\xFF\xD9";
}

std::vector<std::string> picture_texts(int count) {
  std::vector<std::string> texts;
  for (int n = 1; n <= count; ++n) texts.push_back(util::base64_encode(picture_bytes(n)));
  return texts;
}

PictureFixture::PictureFixture() = default;

AiRuntime& PictureFixture::runtime() {
  // Later calls return the same runtime, so an image-input record written through http() is still
  // there when transcribe() runs.
  if (runtime_) return *runtime_;
  storage::DataPaths paths = storage::build_data_paths(temp_.path() / "data", temp_.path() / "data",
                                                       false, false);
  paths.ai_work_dir = temp_.path() / "runtime-work";
  EXPECT_TRUE(storage::create_data_folders(paths));
  AiRuntimeServices services;
  services.secrets = &secrets_;
  services.clipboard = &clipboard_;
  services.factory.cli = [this](const CliManifest& section,
                                const ProviderContext& context) -> std::unique_ptr<Provider> {
    if (context.id == ProviderId::kCodexCli && codex_section_) {
      return provider(context.id, codex_section_);
    }
    return provider(context.id, section);
  };
  services.factory.http = [this](const HttpManifest& builtin,
                                 const ProviderContext& context) -> std::unique_ptr<Provider> {
    // The built-in section is const; a copy lets the base URL be replaced while the rest stays as
    // built in.
    HttpManifest section = builtin;
    const bool gemini = context.id == ProviderId::kGeminiApi;
    section.default_base_url = gemini ? gemini_.base_url() : openai_.base_url();
    HttpProviderSetup setup;
    setup.id = context.id;
    setup.style = gemini ? ApiStyle::kGemini : ApiStyle::kOpenAiCompatible;
    setup.key_source = context.key_source;
    setup.records = &context.records;
    return build_http_provider(section, std::move(setup));
  };
  // settings_ is a member of the fixture, so the deleter does nothing; a default one would call
  // delete on it.
  std::shared_ptr<const storage::RecordStoreRead> records(&settings_,
                                                          [](const storage::RecordStoreRead*) {});
  auto built = build_ai_runtime(paths, records, std::move(services));
  EXPECT_TRUE(built) << (built ? "" : built.error().message);
  runtime_ = *built;
  return *runtime_;
}

HttpProvider& PictureFixture::http(ProviderId id) { return *runtime().provider_as<HttpProvider>(id); }

PictureJob PictureFixture::job(ProviderId id, std::vector<std::string> pictures,
                               std::string instruction) const {
  PictureJob job;
  job.provider = id;
  job.pictures = std::move(pictures);
  job.instruction = std::move(instruction);
  job.request_id = "01JPICTURE0000000000000000";
  job.options.work_folder = work_folder();
  job.options.timeout = std::chrono::seconds(30);
  return job;
}

Result<std::string, AiError> PictureFixture::transcribe(const PictureJob& job,
                                                        std::stop_token stop) {
  return transcribe_pictures(runtime(), job, std::move(stop));
}

// ASSERT_TRUE returns from the enclosing function, so it needs a void helper like this one and
// cannot stand directly in a constructor; a failure here does not stop the caller.
void PictureFixture::store_key(ProviderId id) { ASSERT_TRUE(write_secret(secrets_, id, "sk-test")); }

std::optional<ProviderUsage> PictureFixture::recorded_usage(ProviderId id) {
  const KnownUsageMap known = runtime().usage_store().snapshot();
  const auto found = known.find(id);
  if (found == known.end()) return std::nullopt;
  return found->second.usage;
}

}  // namespace mireudam::ai::testing

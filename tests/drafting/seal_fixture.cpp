/*
 * Sets up and drives the sealing tests: it fills a record store with students, a class and a
 * profile, lists the providers, and wraps the sealing call. A test shapes a request with input()
 * and passes it to seal(), which collects the store, clock, random source, providers and log
 * callback and runs the real sealing code. Pending requests go to pending_ and to a folder under
 * the data root, and restart() opens a second store over that folder to show what survived on
 * disk.
 */
#include "seal_fixture.h"

#include <algorithm>

#include "storage/record_files.h"

namespace mireudam::ai::pipeline::test {

using storage::ProviderId;

void SealFixture::SetUp() {
  store_ = load();
  {
    auto locked = store_->write();
    storage::RecordStoreState& s = locked.state();
    struct Seed {
      const char* id;
      const char* name;
      std::uint32_t no;
    };
    for (const Seed& seed : {Seed{"S1", "김민준", 7}, Seed{"S2", "이서연", 8},
                             Seed{"S3", "김보람", 9}, Seed{"S4", "박가을", 10},
                             Seed{"S5", "최하늘", 11}}) {
      storage::Student student = storage::test::make_student(seed.id, "", 2, 3, seed.no);
      student.name = seed.name;
      ASSERT_TRUE(save_student(s, student, {}));
    }
    ASSERT_TRUE(save_class(s, storage::test::make_class("H1", {"S1", "S2", "S3", "S4"}), {}));
    s.settings.profile.teacher_name = "홍길동";
    // The spaces around the name are deliberate: tests expect the trimmed name to be masked and
    // derived from.
    s.settings.profile.school_name = " 미르고등학교 ";
  }
  // Gemini must stay last, because a test drops it with pop_back() to get an unknown provider. The
  // bool says whether the provider takes a system prompt, and the text is its data-use notice.
  providers_ = {
      {ProviderId::kClipboard, RequestMode::kRoundtrip, false, std::nullopt},
      {ProviderId::kClaudeCli, RequestMode::kSync, true, std::nullopt},
      {ProviderId::kCodexCli, RequestMode::kSync, false, std::nullopt},
      {ProviderId::kOpenaiCompat, RequestMode::kSync, false,
       std::string("무료 모델은 보낸 글을 학습에 쓸 수 있습니다.")},
      {ProviderId::kGeminiApi, RequestMode::kSync, false,
       std::string("무료 등급은 보낸 글을 학습에 쓸 수 있습니다.")},
  };
  pending_ = std::make_unique<PendingStore>(pending_dir(), clock_, files_, sleeper_);
}

// Shares clock and file system with pending_ but nothing held in memory, so what it finds was read
// from disk.
std::unique_ptr<PendingStore> SealFixture::restart() {
  auto store = std::make_unique<PendingStore>(pending_dir(), clock_, files_, sleeper_);
  EXPECT_TRUE(store->load());
  return store;
}

// The student is always S1 and the section "behavior"; fields not set here keep their defaults,
// which some tests depend on.
SealInput SealFixture::input(std::string body, std::optional<std::string> system,
                             ProviderId provider) const {
  SealInput in;
  in.prompt = {std::move(body), std::move(system)};
  in.student = *store_->get_student("S1");
  in.section_key = "behavior";
  in.prompt_template.id = "behavior.draft";
  in.provider_id = provider;
  return in;
}

Result<PreparedRequest, AiError> SealFixture::seal(SealInput in) {
  return seal(std::move(in), *pending_);
}

// Services are gathered on each call, so a change a test makes to providers_ counts from the next
// seal.
Result<PreparedRequest, AiError> SealFixture::seal(SealInput in, PendingStore& store) {
  SealServices services{store, *store_, clock_, random_, providers_,
                        [this](const PendingRequest& request) {
                          // Seals may run on several threads at once, and they all append to this
                          // one vector.
                          std::lock_guard lock(logged_mu_);
                          logged_.push_back(request.request_id);
                        }};
  return seal_pending_request(services, std::move(in));
}

void SealFixture::add_student(const std::string& id, const std::string& name) {
  auto locked = store_->write();
  storage::Student student = storage::test::make_student(id, "", 2, 3, 20);
  student.name = name;
  ASSERT_TRUE(save_student(locked.state(), student, {}));
}

// Marks the record as deleted and saves it again instead of removing it. The id must exist, as the
// lookup is dereferenced directly.
void SealFixture::delete_student(const std::string& id) {
  storage::Student student = *get_student(*store_, id);
  auto locked = store_->write();
  student.meta.deleted_at = "2025-03-01T00:00:00.000Z";
  ASSERT_TRUE(save_student(locked.state(), student, {}));
}

std::vector<std::string> SealFixture::files_in_pending() const {
  std::vector<std::string> names;
  // The folder may not exist yet, and directory_iterator would throw on a missing one.
  if (!std::filesystem::exists(pending_dir())) return names;
  for (const auto& entry : std::filesystem::directory_iterator(pending_dir())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted to make comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace mireudam::ai::pipeline::test

// A data root with five students for the sealing and pending-request tests: 김민준 (S1, the
// student of every request, grade 2 class 3 number 7), his classmates 이서연, 김보람 and 박가을
// in class H1, and 최하늘 in no class; teacher 홍길동 at " 미르고등학교 ". The providers are
// those the built-in manifest describes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "drafting/seal.h"
#include "providers/pending_store.h"
#include "support/store_fixture.h"

namespace mireudam::ai::pipeline::test {

class SealFixture : public storage::test::StoreFixture {
 protected:
  void SetUp() override;

  std::filesystem::path pending_dir() const { return data_dir() / "ai-pending"; }
  // A fresh pending store over the same folder, as after a restart, loaded.
  std::unique_ptr<PendingStore> restart();

  SealInput input(std::string body, std::optional<std::string> system = std::nullopt,
                  storage::ProviderId provider = storage::ProviderId::kClipboard) const;
  Result<PreparedRequest, AiError> seal(SealInput in);
  Result<PreparedRequest, AiError> seal(SealInput in, PendingStore& store);

  void add_student(const std::string& id, const std::string& name);
  void delete_student(const std::string& id);

  std::vector<std::string> files_in_pending() const;

  std::unique_ptr<storage::RecordStore> store_;
  std::unique_ptr<PendingStore> pending_;
  std::vector<OfferedProvider> providers_;
  std::vector<std::string> logged_;  // request ids of the prepared lines
  std::mutex logged_mu_;
};

}  // namespace mireudam::ai::pipeline::test

// The AI work folder: the private folder outside the data root (under the ProgramData base,
// normally /var/tmp) in which every run of an AI tool gets a fresh "run-<ULID>" folder. Its path
// reaches the AI tool, so the folder must be closed to every other account and its path must
// carry no Hangul and no name that de-identification would mask. Here: the choice of the folder
// at start, the check that it still is private, the sweep of left-over runs, the shared state
// with its re-pick, the check before a tool run and the run folders.
// Thread rule: the free functions take no lock; AiWorkFolderState is thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "providers/ai_error.h"
#include "storage/data_paths.h"
#include "storage/settings_enums.h"
#include "util/clock.h"
#include "util/random_source.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStoreRead;
}

namespace mireudam::ai {

// Nothing when `folder` is fit for AI runs: a real folder (not a link) owned by this account,
// closed to all others, in a parent that others cannot rearrange. Otherwise the sentence why:
// "AI 작업 폴더가 없습니다" for an empty path, "AI 작업 폴더를 열 수 없습니다: {path} ({error})",
// "AI 작업 폴더가 다른 곳으로 이어진 연결(심볼릭 링크)입니다: {path}", "AI 작업 폴더가 폴더가
// 아닙니다: {path}", "AI 작업 폴더를 확인할 수 없습니다: {path}", or one of the ownership and
// access texts followed by ": {path}".
Result<void> verify_ai_work_folder(const std::filesystem::path& folder);

// Chooses the folder: the one the marker names when it verifies, else up to three fresh
// "Mireudam-ai-<32 lower hex>" folders under the base (the marker rewritten after a verified
// creation). Gives the folder or the last attempt's reason. Abandoned folders are left alone.
Result<std::filesystem::path> choose_ai_work_folder(const storage::AiWorkFolderConfig& config,
                                                    util::RandomSource& random);

// Checks the folder, then removes every entry whose name begins with "run-" (folders with their
// contents, files, links themselves and never their targets); other entries stay. An empty path
// or a folder that does not exist yet has nothing to clear and succeeds. Fails with the check's
// sentence (touching nothing), "AI 작업 폴더를 읽을 수 없습니다: {error}" when the folder cannot
// be listed, or "AI 작업 폴더 안의 항목 {n}개를 지우지 못했습니다." when n entries could not be
// removed.
Result<void> clear_ai_work_folder(const std::filesystem::path& folder);

// The fixed configuration and the current folder behind one mutex. The current path is empty
// when no folder could be chosen at start.
class AiWorkFolderState {
 public:
  AiWorkFolderState(std::optional<storage::AiWorkFolderConfig> config,
                    std::filesystem::path current, util::RandomSource& random);

  // A copy of the current path, unchecked (waits for a re-pick in progress).
  std::filesystem::path current() const;
  // The current path when it verifies; else (with a configuration) a freshly chosen folder,
  // which becomes the current one. Holds the mutex for its whole length.
  Result<std::filesystem::path> repick();
  const std::optional<storage::AiWorkFolderConfig>& config() const { return config_; }

 private:
  const std::optional<storage::AiWorkFolderConfig> config_;
  util::RandomSource& random_;
  mutable std::mutex mu_;
  std::filesystem::path current_;  // guarded by mu_
};

// "AI 작업 폴더({base} 아래)를 이 Linux 계정만 쓰는 폴더로 만들지 못해 …": the sentence of a
// work folder that could not be had, naming the base folder in use.
std::string ai_work_folder_private_sentence(const AiWorkFolderState& state);

inline std::filesystem::path ai_work_folder_state(const AiWorkFolderState& state) {
  return state.current();
}
inline Result<std::filesystem::path> repick_ai_work_folder(AiWorkFolderState& state) {
  return state.repick();
}

// The folder a run of `provider` may use. Providers without a tool get the current path
// unchecked; the Claude Code and Codex tools re-pick and then need a path of valid ASCII whose
// base part holds no masking term of the store (students' names and former names, the teacher's
// and school's names, the extra terms) as a whole word.
Result<std::filesystem::path, AiError> ensure_ai_work_folder(AiWorkFolderState& state,
                                                             const storage::RecordStoreRead& store,
                                                             storage::ProviderId provider);

struct AiRunFolder {
  std::filesystem::path run;   // <work folder>/run-<ULID>
  std::filesystem::path work;  // <run>/work, empty, the tool's working folder
};

// Makes the folders of one tool run inside the verified work folder (relative to the folder as
// opened, so a swap of its path cannot redirect the creation). Nothing is ever deleted.
Result<AiRunFolder, AiError> make_ai_run_folder(const std::filesystem::path& work_folder,
                                                const util::Clock& clock,
                                                util::RandomSource& random);

}  // namespace mireudam::ai

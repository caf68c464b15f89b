/*
 * Makes the trial's folder ready at start: it keeps a tree that is already seeded, or wipes the
 * old one and seeds it anew. Two marker files steer this: trial.txt in the base folder allows the
 * wipe, and seeded.txt in the trial root says that seeding was finished. Overlap with the real
 * data root is ruled out before anything is deleted, and the order in which markers are removed
 * and written lets a start that broke off be repeated.
 */
#include "trial/trial_start.h"

#include <fmt/format.h>

#include <utility>

#include "base/atomic_writer.h"
#include "base/log.h"
#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "platform/file_system.h"
#include "platform/path_compare.h"
#include "platform/path_removal.h"
#include "storage/record_store.h"
#include "trial/carry.h"
#include "trial/seed.h"
#include "trial/trial_folders.h"

namespace mireudam::trial {
namespace {

constexpr std::string_view kTarget = "mireudam::trial";
constexpr const char* kOverlap = "체험 폴더가 실제 자료 폴더와 겹쳐서 체험 모드를 열 수 없어요.";
constexpr const char* kForeign = "체험 폴더 표시가 없고 파일이 들어 있어 지우지 않았습니다.";

Unexpected<std::string> wipe_failed(const platform::OsError& error) {
  return fail(fmt::format("체험 자료를 지우지 못했습니다: {}", error.describe()));
}

// Whether `folder` holds nothing but folders, at any depth; a link, a file, anything else or an
// entry that cannot be looked at counts as a file. Nothing there passes.
bool holds_no_files(const std::filesystem::path& folder) {
  auto type = platform::entry_type(folder);
  if (!type) return platform::is_not_found_error(type.error());
  // A link returns here before any listing, so the recursion does not follow it out of the folder
  // or round in a loop.
  if (*type != platform::EntryType::kFolder) return false;
  auto entries = platform::list_directory(folder);
  if (!entries) return false;
  for (const platform::DirectoryEntry& entry : *entries) {
    if (!holds_no_files(entry.path)) return false;
  }
  return true;
}

// The seed marker goes first: once it is gone, a wipe that breaks off halfway leaves a tree the
// next start treats as unseeded. A target that is missing, or vanishes before its removal, counts
// as done.
Result<void> wipe(const storage::DataPaths& paths, const std::filesystem::path& base,
                  const std::filesystem::path& real_root) {
  (void)platform::local_file_system().remove_file(paths.root / kSeedMarkerFile);
  for (const std::filesystem::path& target : trial_clear_targets(paths, base)) {
    auto type = platform::entry_type(target);
    if (!type) {
      if (platform::is_not_found_error(type.error())) continue;
      return wipe_failed(type.error());
    }
    // A link is removed as a link and the loop moves on, so remove_tree is not called on it.
    if (*type == platform::EntryType::kLink) {
      if (auto removed = platform::remove_link(target);
          !removed && !platform::is_not_found_error(removed.error())) {
        return wipe_failed(removed.error());
      }
      continue;
    }
    // Checked for each target right before its tree is deleted, on top of the overlap test in
    // prepare_trial_folder, which does not look at the exports and samples folders one by one.
    if (!platform::path_lies_wholly_in(target, base) ||
        platform::paths_overlap(target, real_root)) {
      return fail("체험 폴더 밖은 지우지 않습니다.");
    }
    if (auto removed = platform::remove_tree(target);
        !removed && !platform::is_not_found_error(removed.error())) {
      return wipe_failed(removed.error());
    }
  }
  return {};
}

// Loads the trial store privately, runs `work` on it and releases it.
Result<void> with_private_store(const storage::DataPaths& paths,
                                const storage::StoreServices& services,
                                const std::function<Result<void>(storage::RecordStore&)>& work) {
  auto store = storage::load_record_store(paths, services);
  if (!store) return fail(std::move(store).error());
  // The store lives only until this returns, so `work` must not keep the reference.
  return work(**store);
}

}  // namespace

// Both the test for foreign files and the wipe use this list, so what is tested is what gets
// deleted. The base folder's trial.txt is not in it, so a wiped tree stays marked.
std::vector<std::filesystem::path> trial_clear_targets(const storage::DataPaths& paths,
                                                       const std::filesystem::path& base_folder) {
  return {paths.data_dir, paths.backups_dir, base_folder / kTrialExportsFolder,
          base_folder / kTrialSamplesFolder};
}

Result<void> prepare_trial_folder(const storage::DataPaths& paths,
                                  const std::filesystem::path& real_root, bool reset,
                                  const storage::StoreServices& services) {
  auto found = trial_base_folder(paths);
  if (!found) return fail(std::move(found).error());
  const std::filesystem::path base = *std::move(found);
  if (platform::paths_overlap(base, real_root) || platform::paths_overlap(paths.root, real_root) ||
      platform::paths_overlap(paths.data_dir, real_root) ||
      platform::paths_overlap(paths.backups_dir, real_root) ||
      !platform::path_is_within(paths.root, base)) {
    return fail(kOverlap);
  }
  // Read before the branches because both need it: a kept tree gets the settings applied, a new
  // one is seeded with them.
  const Carry carry = read_carry_file(base);

  // The seeded data is kept, and the store is loaded only if there are settings to apply.
  if (!reset && platform::path_exists(paths.root / kSeedMarkerFile)) {
    if (carry.empty()) return {};
    return with_private_store(paths, services, [&](storage::RecordStore& store) -> Result<void> {
      apply_carried_settings(store, carry);
      return {};
    });
  }

  // Without trial.txt the targets may hold nothing but folders. A single file in the exports
  // folder, say, stops the start before anything is deleted.
  const bool marked = platform::path_exists(base / kTrialMarkerFile);
  if (!marked) {
    for (const std::filesystem::path& target : trial_clear_targets(paths, base)) {
      if (!holds_no_files(target)) return fail(kForeign);
    }
  }
  if (auto wiped = wipe(paths, base, real_root); !wiped) return wiped;
  if (auto made = platform::local_file_system().create_directories(base); !made) {
    return fail(fmt::format("체험 폴더를 만들 수 없습니다: {}", made.error().describe()));
  }
  // Written before seeding, so if seeding fails the next start finds the tree marked and may wipe
  // the half-made files instead of refusing them as foreign.
  if (!platform::path_exists(base / kTrialMarkerFile)) {
    if (auto written = base::atomic_write(base / kTrialMarkerFile, kTrialMarkerText); !written) {
      return fail(fmt::format("체험 폴더를 만들 수 없습니다: {}", written.error().describe()));
    }
  }
  if (auto folders = storage::create_data_folders(paths); !folders) return folders;
  auto seeded =
      with_private_store(paths, services, [&](storage::RecordStore& store) -> Result<void> {
        auto seed = seed_trial_data(store, carry, base);
        if (!seed) return fail(std::move(seed).error());
        return {};
      });
  if (!seeded) return seeded;
  // Written last, after the store is released. If seeding or this write fails, the marker is
  // absent and the next start wipes and seeds again.
  if (auto written = base::atomic_write(paths.root / kSeedMarkerFile, kSeedMarkerText); !written) {
    return fail(fmt::format("체험 자료 표시를 쓰지 못했습니다: {}", written.error().describe()));
  }
  log::info(kTarget, "체험 자료를 만들었습니다", {{"reset", reset}});
  return {};
}

}  // namespace mireudam::trial

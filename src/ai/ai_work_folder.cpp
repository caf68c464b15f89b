/*
 * Checks the AI work folder and sweeps old runs out of it. Both entry points rest on the same
 * platform check and turn its failure into a Korean sentence through one shared helper. The sweep
 * lists and deletes only after that check has passed, so a link or another account's folder is
 * refused before anything in it is touched.
 */
#include "ai/ai_work_folder.h"

#include <fmt/format.h>

#include <cerrno>
#include <string_view>

#include "platform/directory_listing.h"
#include "platform/path_removal.h"
#include "platform/private_folder.h"

namespace mireudam::ai {
namespace {

std::string problem_sentence(const platform::PrivateFolderError& error,
                             const std::filesystem::path& folder) {
  using Problem = platform::PrivateFolderProblem;
  const std::string path = folder.string();
  switch (error.problem) {
    case Problem::kMissing:
      // This case names ENOENT itself instead of reading `error.os`, so the sentence still ends
      // with a cause.
      return fmt::format("AI 작업 폴더를 열 수 없습니다: {} ({})", path,
                         platform::os_error_from_errno(ENOENT).describe());
    case Problem::kUnreadable:
      return fmt::format("AI 작업 폴더를 열 수 없습니다: {} ({})", path, error.os.describe());
    case Problem::kLink:
      return fmt::format("AI 작업 폴더가 다른 곳으로 이어진 연결(심볼릭 링크)입니다: {}", path);
    case Problem::kNotAFolder:
      return fmt::format("AI 작업 폴더가 폴더가 아닙니다: {}", path);
    case Problem::kForeignOwner:
      return fmt::format("AI 작업 폴더의 주인이 이 Linux 계정이 아닙니다: {}", path);
    case Problem::kOpenToOthers:
      return fmt::format("AI 작업 폴더를 다른 계정도 열 수 있습니다: {}", path);
  }
  // Reached only by a problem value that no case above handles.
  return fmt::format("AI 작업 폴더를 확인할 수 없습니다: {}", path);
}

}  // namespace

Result<void> verify_ai_work_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return fail("AI 작업 폴더가 없습니다");
  auto checked = platform::verify_private_folder(folder);
  if (!checked) return fail(problem_sentence(checked.error(), folder));
  return {};
}

Result<void> clear_ai_work_folder(const std::filesystem::path& folder) {
  // No folder, or none made yet (the first start): nothing is left over, so nothing to clear.
  if (folder.empty()) return {};
  auto checked = platform::verify_private_folder(folder);
  // A missing folder is success here but a failure in verify_ai_work_folder, so the platform check
  // is called directly to keep the problem kind.
  if (!checked && checked.error().problem == platform::PrivateFolderProblem::kMissing) return {};
  if (!checked) return fail(problem_sentence(checked.error(), folder));
  auto entries = platform::list_directory(folder);
  if (!entries) {
    return fail(fmt::format("AI 작업 폴더를 읽을 수 없습니다: {}", entries.error().describe()));
  }
  // Failures are counted, not returned at once, so one stuck entry does not keep later ones from
  // being removed.
  int failures = 0;
  for (const platform::DirectoryEntry& entry : *entries) {
    if (!std::string_view(entry.name).starts_with("run-")) continue;
    if (!platform::remove_tree(entry.path)) ++failures;
  }
  if (failures > 0) {
    return fail(fmt::format("AI 작업 폴더 안의 항목 {}개를 지우지 못했습니다.", failures));
  }
  return {};
}

}  // namespace mireudam::ai

// The AI work folder: the private folder outside the data root in which every run of an AI tool
// gets a fresh "run-<id>" folder. Its path reaches the AI tool, and the folder must be closed to
// every other account. Here: the check that it still is, and the start-up sweep of left-over
// runs. Thread rule: any thread; nothing here takes a lock.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace mireudam::ai {

// Nothing when `folder` is fit for AI runs: a real folder (not a link) owned by this account
// and closed to all others. Otherwise the sentence why: "AI 작업 폴더가 없습니다" for an empty
// path, "AI 작업 폴더를 열 수 없습니다: {path} ({error})", "AI 작업 폴더가 다른 곳으로 이어진
// 연결(심볼릭 링크)입니다: {path}", "AI 작업 폴더가 폴더가 아닙니다: {path}", "AI 작업 폴더의
// 주인이 이 Linux 계정이 아닙니다: {path}" or "AI 작업 폴더를 다른 계정도 열 수 있습니다: {path}".
Result<void> verify_ai_work_folder(const std::filesystem::path& folder);

// Checks the folder, then removes every entry whose name begins with "run-" (folders with their
// contents, files, links themselves and never their targets); other entries stay. An empty path
// or a folder that does not exist yet has nothing to clear and succeeds. Fails with
// the check's sentence (touching nothing), "AI 작업 폴더를 읽을 수 없습니다: {error}" when the
// folder cannot be listed, or "AI 작업 폴더 안의 항목 {n}개를 지우지 못했습니다." when n entries
// could not be removed.
Result<void> clear_ai_work_folder(const std::filesystem::path& folder);

}  // namespace mireudam::ai

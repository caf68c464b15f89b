/*
 * Keeps the command names in one constant table and turns a name into its position there. A lookup
 * is a binary search over the table, and the yes/no test is the same lookup with the position
 * dropped. The search is right only while the table is in byte order, so compile-time checks stop
 * the build when the order or a name's length is wrong.
 */
#include "dispatch/command_names.h"

#include <algorithm>
#include <array>

namespace mireudam::dispatch {
namespace {

// Sorted by bytes, so a name's index is found by binary search and the checks below can run at
// compile time.
// clang-format off
constexpr std::array<std::string_view, kCommandCount> kNames{
    "ai_cancel", "ai_check", "ai_clipboard_paste", "ai_clipboard_send", "ai_connect",
    "ai_connect_plan", "ai_critique_prepare", "ai_draft_plan", "ai_draft_prepare", "ai_log_list",
    "ai_prepare", "ai_provider_status", "ai_revise_prepare", "ai_run", "ai_set_secret",
    "ai_setup_cancel", "ai_setup_send", "ai_setup_start", "ai_shorten_prepare",
    "ai_usage_check_claude", "ai_usage_refresh", "ai_windows_info", "app_info", "backup_list",
    "backup_now", "chat_agent", "chat_attach", "chat_cancel", "chat_compact", "chat_delete",
    "chat_get", "chat_list", "chat_memory", "chat_rules_save", "chat_save", "chat_turn",
    "chat_update", "class_delete", "class_get", "class_levels_set", "class_list", "class_report",
    "class_save", "desktop_status", "draft_finalize", "draft_get", "draft_lint", "draft_list",
    "draft_restore_version", "draft_save", "draft_write", "export_zip", "file_export",
    "file_from_text", "file_list", "file_move", "file_open", "file_rename", "file_restore",
    "file_set_personal", "files_pick", "import_zip", "interview_get", "lint_rules", "log_frontend",
    "material_add", "material_delete", "material_list", "material_original", "material_preview",
    "material_range", "material_text", "material_transcribe", "memo_close", "neis_fill",
    "neis_read", "note_delete", "note_list", "note_save", "ocr_available", "open_path",
    "roster_import_rows", "save_text_file", "scan_choose", "scan_confirm", "scan_finish",
    "scan_mark", "scan_page", "scan_preview", "scan_result", "scan_start", "scan_status",
    "scan_stop", "sections_list", "settings_get", "settings_set", "student_delete", "student_get",
    "student_list", "student_save", "taxonomy_get", "templates_list", "trial_leave", "trial_open",
    "trial_reset", "update_check", "update_install", "update_status", "upload_begin",
    "upload_chunk", "upload_discard", "upload_range", "window_control"
};
// clang-format on

constexpr bool sorted_and_unique() {
  // Strict < between neighbours proves order and uniqueness in one pass. An initialiser with too
  // few names fails as well: the unfilled entries are empty views, which sort before the last real
  // name.
  for (std::size_t i = 1; i < kNames.size(); ++i) {
    if (!(kNames[i - 1] < kNames[i])) return false;
  }
  return true;
}

constexpr bool lengths_in_range() {
  // Both bounds are inclusive. The registry turns away names outside them before it searches, so a
  // listed name beyond them could never be found there.
  return std::all_of(kNames.begin(), kNames.end(), [](std::string_view name) {
    return name.size() >= kShortestCommandName && name.size() <= kLongestCommandName;
  });
}

static_assert(sorted_and_unique(), "command names must be sorted and unique");
static_assert(lengths_in_range(), "command names must be 6 to 21 bytes long");

}  // namespace

std::span<const std::string_view> command_names() { return kNames; }

std::optional<std::size_t> command_index(std::string_view name) {
  auto found = std::lower_bound(kNames.begin(), kNames.end(), name);
  // lower_bound gives the first name not less than the one sought, so "ai_rum" lands on "ai_run"
  // and needs the equality test. A name past the last entry gives end(), which must be ruled out
  // before it is dereferenced.
  if (found == kNames.end() || *found != name) return std::nullopt;
  return static_cast<std::size_t>(found - kNames.begin());
}

bool is_command_name(std::string_view name) { return command_index(name).has_value(); }

}  // namespace mireudam::dispatch

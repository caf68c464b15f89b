// The commands the page calls, by the names the core registers them under. A test checks every
// one against the core's own list.

export const PAGE_COMMANDS = [
  // no arguments
  'settings_get', 'class_list', 'sections_list', 'lint_rules', 'ai_usage_refresh',
  'ai_usage_check_claude', 'ai_windows_info', 'backup_now', 'app_info', 'update_check',
  'update_status', 'update_install', 'upload_begin', 'files_pick', 'file_list', 'ocr_available',
  'scan_status', 'desktop_status', 'trial_open', 'trial_leave', 'trial_reset',
  // one `input` record
  'class_save', 'student_save', 'roster_import_rows', 'note_save', 'draft_save',
  'draft_restore_version', 'export_zip', 'import_zip', 'neis_fill', 'chat_save', 'chat_turn',
  'draft_write', 'chat_update', 'chat_delete', 'chat_rules_save', 'chat_agent',
  'material_transcribe', 'file_move', 'file_rename', 'file_restore', 'file_export',
  'file_from_text', 'scan_start', 'scan_page', 'scan_finish', 'scan_choose', 'scan_mark',
  'scan_preview', 'scan_confirm', 'window_control',
  // a record id
  'class_get', 'class_delete', 'student_get', 'student_delete', 'note_delete', 'file_open',
  'material_text', 'material_delete', 'scan_result', 'scan_stop',
  // an optional filter
  'student_list', 'note_list', 'draft_list', 'ai_log_list',
  // the rest, each with arguments of its own
  'draft_get', 'chat_get', 'chat_compact', 'chat_memory', 'open_path', 'settings_set',
  'log_frontend', 'neis_read', 'chat_list', 'material_list', 'chat_cancel', 'class_levels_set',
  'ai_provider_status', 'ai_set_secret', 'ai_setup_start', 'ai_setup_cancel', 'ai_setup_send',
  'memo_close', 'material_add', 'upload_discard', 'upload_range', 'material_range',
  'file_set_personal', 'material_preview', 'upload_chunk',
] as const;

export type CommandName = (typeof PAGE_COMMANDS)[number];

export const PAGE_EVENTS = {
  chatProgress: 'chat:progress',
  aiConnectDone: 'ai:connect-done',
  aiSetup: 'ai:setup',
  memoSaved: 'memo:saved',
  memoShown: 'memo:shown',
  settingsChanged: 'settings:changed',
  quitRequested: 'app:quit-requested',
  updateReady: 'update:ready',
} as const;

/*
 * Fills one command registry by calling the register function of each area in turn. Most areas
 * take just the registry; chat, drafting, transcription, OCR and updates also get their part of
 * CommandServices. program_chat_bodies builds the chat bodies a caller can put into those services
 * before registering.
 */
#include "commands/all_commands.h"

#include "chat/agent/agent_turn.h"
#include "chat/drafting/draft_write.h"
#include "chat/turns/interviewer_turn.h"

namespace mireudam::commands {

void register_all_commands(dispatch::CommandRegistry& registry, const CommandServices& services) {
  // Each area adds its call here as it lands.
  register_ai_commands(registry);
  register_app_commands(registry);
  register_backup_commands(registry);
  register_class_commands(registry);
  register_chat_commands(registry, services.chat_bodies);
  register_desktop_commands(registry);
  // draft_write belongs to this area, so the draft body comes here, while the chat area uses turn
  // and agent.
  register_draft_commands(registry, services.chat_bodies.draft);
  register_export_commands(registry);
  register_file_commands(registry);
  register_files_commands(registry);
  register_import_commands(registry);
  register_interview_commands(registry);
  register_lint_commands(registry);
  register_log_commands(registry);
  register_material_commands(registry);
  register_material_transcribe_command(registry, services.transcription, services.ocr_engine);
  register_memo_commands(registry);
  register_neis_commands(registry);
  register_note_commands(registry);
  register_ocr_commands(registry, ocr_check_of(services.ocr_engine));
  register_open_commands(registry);
  register_roster_commands(registry);
  register_save_commands(registry);
  register_scan_commands(registry);
  register_sections_commands(registry);
  register_settings_commands(registry);
  register_student_commands(registry);
  register_taxonomy_commands(registry);
  register_templates_commands(registry);
  register_trial_commands(registry);
  register_update_commands(registry, services.updater);
  register_upload_commands(registry);
  register_window_commands(registry);
}

chat::ChatBodies program_chat_bodies() {
  chat::ChatBodies bodies;
  // A body left unset stays empty and its command is not registered: without bodies.agent the
  // registry gets no chat_agent.
  bodies.turn = chat::chat_turn_body;
  bodies.draft = chat::draft_write_worker;
  bodies.agent = chat::agent::agent_turn_body;
  return bodies;
}

}  // namespace mireudam::commands

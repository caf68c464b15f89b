// Registration of every command area. src/commands/<prefix>.cpp registers exactly the commands
// whose names start with "<prefix>_" through its register_<prefix>_commands; register_all_commands
// calls them all and is what start-up and the test harness use. Called once, on one thread,
// before the dispatcher starts.
#pragma once

#include <functional>
#include <string>

#include "chat/chat_entry.h"
#include "chat/transcription/material_transcribe.h"
#include "dispatch/command_registry.h"
#include "util/result.h"

namespace mireudam::update {
class Updater;
}
namespace mireudam::platform {
class OcrEngine;
}

namespace mireudam::commands {

// What commands use besides the application state: parts that live for the whole process, also
// when start-up failed and there is no state. Whatever is handed in must outlive the registry and
// every dispatcher built from it.
struct CommandServices {
  update::Updater* updater = nullptr;  // none: the update commands answer that it is not there
  // The chat workspace's AI bodies; chat_turn, chat_agent and draft_write exist only once their
  // body is given.
  chat::ChatBodies chat_bodies;
  // The picture services of material_transcribe; members left empty take the program's own.
  chat::TranscriptionServices transcription;
  // The OCR engine of ocr_available and of the transcription's reading; none: the platform's.
  platform::OcrEngine* ocr_engine = nullptr;
};

void register_all_commands(dispatch::CommandRegistry& registry,
                           const CommandServices& services = {});

// The chat bodies the program runs: the interviewer turn, the agent turn and the drafting body.
chat::ChatBodies program_chat_bodies();

void register_ai_commands(dispatch::CommandRegistry& registry);
void register_app_commands(dispatch::CommandRegistry& registry);
void register_backup_commands(dispatch::CommandRegistry& registry);
void register_chat_commands(dispatch::CommandRegistry& registry,
                            const chat::ChatBodies& bodies = {});
void register_class_commands(dispatch::CommandRegistry& registry);
void register_desktop_commands(dispatch::CommandRegistry& registry);
void register_draft_commands(dispatch::CommandRegistry& registry,
                             const chat::DraftWriteBody& write = {});
void register_export_commands(dispatch::CommandRegistry& registry);
void register_file_commands(dispatch::CommandRegistry& registry);
void register_files_commands(dispatch::CommandRegistry& registry);
void register_import_commands(dispatch::CommandRegistry& registry);
void register_interview_commands(dispatch::CommandRegistry& registry);
void register_lint_commands(dispatch::CommandRegistry& registry);
void register_log_commands(dispatch::CommandRegistry& registry);
void register_material_commands(dispatch::CommandRegistry& registry);
// The services' members left empty read and check with `ocr_engine` (none: the platform's).
void register_material_transcribe_command(dispatch::CommandRegistry& registry,
                                          const chat::TranscriptionServices& services = {},
                                          platform::OcrEngine* ocr_engine = nullptr);
void register_memo_commands(dispatch::CommandRegistry& registry);
void register_neis_commands(dispatch::CommandRegistry& registry);
void register_note_commands(dispatch::CommandRegistry& registry);
// The Korean OCR check ocr_available asks; none: the platform's engine.
using OcrCheck = std::function<Result<bool, std::string>()>;
void register_ocr_commands(dispatch::CommandRegistry& registry, OcrCheck check = {});
// The check of `engine` (none: the platform's engine), the one the transcription asks too.
OcrCheck ocr_check_of(platform::OcrEngine* engine);
void register_open_commands(dispatch::CommandRegistry& registry);
void register_roster_commands(dispatch::CommandRegistry& registry);
void register_save_commands(dispatch::CommandRegistry& registry);
void register_scan_commands(dispatch::CommandRegistry& registry);
void register_sections_commands(dispatch::CommandRegistry& registry);
void register_settings_commands(dispatch::CommandRegistry& registry);
void register_student_commands(dispatch::CommandRegistry& registry);
void register_taxonomy_commands(dispatch::CommandRegistry& registry);
void register_templates_commands(dispatch::CommandRegistry& registry);
void register_trial_commands(dispatch::CommandRegistry& registry);
void register_update_commands(dispatch::CommandRegistry& registry, update::Updater* updater);
void register_upload_commands(dispatch::CommandRegistry& registry);
void register_window_commands(dispatch::CommandRegistry& registry);

}  // namespace mireudam::commands

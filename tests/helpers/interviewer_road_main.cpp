// The real program with every chat body but the agent's: `chat_agent` is not registered, so the
// page sends a connected AI's messages through the interviewer turn. The browser tests of that
// road start it in place of the program.
#include "app/program_main.h"
#include "commands/all_commands.h"
#include "shell/internal/close_and_quit.h"

int main(int argc, char** argv) {
  mireudam::chat::ChatBodies bodies = mireudam::commands::program_chat_bodies();
  bodies.agent = {};
  mireudam::app::ProgramHooks hooks;
  hooks.on_loop_end = [](int exit_code) { mireudam::shell::start_forced_end_thread(exit_code); };
  return mireudam::app::program_main(argc, argv, std::move(bodies), hooks);
}

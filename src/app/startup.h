// Start-up: the order in which the program comes up, from the command line to the event loop.
//
//   options → (--after: wait up to 20 s, before anything else) → folders → log → start line →
//   shell services → [lock → trial preparation → application state] → registrations →
//   setup step and handlers → configuration (on a thread with an 8 MiB stack) → run
//
// Start-up does not stop at its own failures: the first error of the folders or of the
// bracketed chain is held, the rest of the chain is skipped, and the event loop runs anyway so
// that the setup step can report it and end the program with exit code 1. Exit codes: 0 (quit,
// restart, handover to a running copy), 1 (reported start-up failure), 101 (no configuration,
// or the shell could not build the application).
// One thread: the main thread, from the first instruction to the end of the process.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "storage/data_paths.h"
#include "app/setup_step.h"
#include "shell/app_shell.h"
#include "util/result.h"

namespace mireudam::app {

// The steps of start-up that other parts of the program provide. An empty one is skipped;
// an empty open_app_state is the program's own.
struct StartupServices {
  // Where the process's folders come from; empty: the real process and environment.
  std::function<storage::PathInputs()> path_inputs;
  storage::AiWorkFolderChooser choose_ai_work_folder;
  // Trial mode: prepares the trial root, given its record, the real data root and the reset flag.
  std::function<Result<void>(const storage::DataPaths&, const std::filesystem::path&, bool)>
      prepare_trial_folder;
  std::function<Result<std::shared_ptr<state::AppState>>(storage::DataPaths, dispatch::EventSink&)> open_app_state;
  // The handler of the page's commands, given the state (null after a failed start).
  std::function<shell::InvokeHandler(state::AppState*)> command_handler;
  shell::WindowEventHandler on_window_event;
  std::function<void(shell::AppHandle&)> show_main;  // a later start was handed over to us
  std::function<void(shell::AppHandle&)> open_memo;  // the quick-note shortcut was pressed
  // Builds the application configuration; empty: the built-in one (one window, "main").
  std::function<Result<shell::ShellConfiguration>()> generate_context;
  // The update state registered with the shell; empty: a fresh one.
  std::shared_ptr<update::UpdateState> update_state;
  SetupServices setup;
  // Given to the shell: runs once its event loop has ended, before everything winds down.
  std::function<void(int exit_code)> on_loop_end;
};

inline constexpr std::size_t kConfigurationStackBytes = 8 * 1024 * 1024;

// Runs the program with `arguments` (without the program path) on `shell`; returns the exit code
// with which the process ends. "--help" and "--version" print to stdout and return 0 at once;
// each unknown option is named on stderr first.
int run_app(std::span<const std::string> arguments, shell::Shell& shell, const StartupServices& services);

// The configuration used when no generator is given.
shell::ShellConfiguration builtin_configuration();

}  // namespace mireudam::app

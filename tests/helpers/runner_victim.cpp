// Runs one tool through the process runner and waits for it, so that a test can kill this
// program while the tool runs. Usage: runner_victim <tool> <work folder>
#include <chrono>
#include <cstdio>
#include <stop_token>

#include "providers/internal/process_runner.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: runner_victim <tool> <work folder>\n");
    return 2;
  }
  mireudam::ai::ProcessRequest request;
  request.program = argv[1];
  request.work_dir = argv[2];
  request.timeout = std::chrono::minutes(10);
  std::stop_source never;
  auto output = mireudam::ai::ProcessRunner().run(request, never.get_token());
  return output ? 0 : 1;
}

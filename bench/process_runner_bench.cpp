// Throughput of an AI tool run, printed: the fake tool (its path is the first argument, built by
// the tests as mireudam_fake_tool) prints 256 MiB in 100-byte lines, once through
// ProcessRunner::run_streaming with a listener that counts lines and once through a bare read
// loop over the same tool's pipe. Target: the runner reaches at least half of the bare loop.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "providers/internal/process_runner.h"

namespace {

namespace fs = std::filesystem;
constexpr long long kBytes = 256LL << 20;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time this process (every thread of it, not the tool) has used so far: on a busy
// machine the wall times swing with the tool's turns, this much less.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <path of mireudam_fake_tool>\n", argv[0]);
    return 2;
  }
  mireudam::platform::ignore_broken_pipes();
  char pattern[] = "/tmp/mireudam-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  const fs::path program = root / "claude";
  fs::create_symlink(fs::absolute(argv[1]), program);
  std::ofstream(program.string() + ".script") << "spam " << kBytes << "\n";
  fs::create_directories(root / "work");

  // Through the runner.
  auto [sender, receiver] = mireudam::ai::text_channel();
  long long lines = 0;
  std::thread listener([&lines, r = std::move(receiver)]() mutable {
    while (r.receive()) ++lines;
  });
  mireudam::ai::ProcessRequest request;
  request.program = program;
  request.work_dir = root / "work";
  request.timeout = std::chrono::minutes(10);
  double cpu_start = cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  auto output = mireudam::ai::ProcessRunner().run_streaming(request, {}, std::move(sender));
  listener.join();
  const double runner = seconds_since(start);
  const double runner_cpu = cpu_seconds() - cpu_start;
  if (!output) {
    std::fprintf(stderr, "run failed: %s\n", output.error().message.c_str());
    return 1;
  }

  // A bare read loop over the same tool's pipe.
  mireudam::platform::ChildLaunch setup;
  setup.program = program;
  setup.work_dir = root / "work";
  cpu_start = cpu_seconds();
  start = std::chrono::steady_clock::now();
  auto child = mireudam::platform::start_child(setup);
  if (!child) return 1;
  long long bare_lines = 0;
  char buffer[8192];
  for (ssize_t got; (got = ::read(child->stdout_pipe().get(), buffer, sizeof buffer)) > 0;) {
    for (ssize_t i = 0; i < got; ++i) bare_lines += buffer[i] == '\n';
  }
  child->end_tree();
  const double bare = seconds_since(start);
  const double bare_cpu = cpu_seconds() - cpu_start;

  const double mib = static_cast<double>(kBytes) / (1 << 20);
  std::printf("runner: %lld lines, %.0f MiB/s\nbare:   %lld lines, %.0f MiB/s\nratio:  %.2f (target >= 0.50)\n",
              lines, mib / runner, bare_lines, mib / bare, bare / runner);
  std::printf("processor time of this side: runner %.0f ms, bare %.0f ms\n", runner_cpu * 1e3,
              bare_cpu * 1e3);
  fs::remove_all(root);
  return bare / runner >= 0.5 ? 0 : 1;
}

/*
 * Starts programs from bytes in memory and checks that a script receives its arguments and its own
 * text unchanged, and that bytes the system cannot run give an error.
 */
#include "platform/program_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/command_harness.h"

namespace mireudam::platform {
namespace {

// The program runs on its own, so its output is polled, for about 10 seconds at most. Waiting for
// the last line avoids reading a half-written file; the script's own text holds "end;" and cannot
// match early. A timeout gives an empty string.
std::string wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (text.find("end\n") != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

TEST(ProgramStartTest, RunsTheGivenBytesWithTheArguments) {
  testing::TempDir dir;
  const auto out = dir.path() / "out.txt";
  // The script reports its arguments and its own text, as the system handed it over.
  const std::string script = "#!/bin/sh\n{ printf '%s\\n' \"$@\"; cat \"$0\"; echo end; } > '" +
                             out.string() + "'\n";
  // The space inside the second argument shows that it arrives as one argument, not two.
  const std::vector<std::string> arguments{"--passive", "두 낱말"};
  ASSERT_TRUE(start_program_from_bytes(script, arguments, "setup"));
  EXPECT_EQ(wait_for_file(out), "--passive\n두 낱말\n" + script + "end\n");
}

TEST(ProgramStartTest, BytesThatCannotRunAreAnError) {
  const std::vector<std::string> none;
  auto started = start_program_from_bytes("not a program", none, "setup");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, ENOEXEC);
}

}  // namespace
}  // namespace mireudam::platform

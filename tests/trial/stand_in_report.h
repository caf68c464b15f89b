// What the stand-in restart target (fake_target/) wrote, once it has: its report appears whole,
// by a rename, so any text read is complete. Waits 10 s at most; empty when nothing came.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/env_guard.h"

namespace mireudam::trial {

inline std::string wait_for_report(const std::filesystem::path& path) {
  for (int i = 0; i < 200; ++i) {
    if (std::filesystem::exists(path)) return testing::read_bytes(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

}  // namespace mireudam::trial

// The review tests' set-up over the scan command fixture: a finished scan as the review finds it
// (a scan state waiting for review and a page store holding the kept result and the pages), the
// groups of a report, and short ways to call a command and read its answer. One test thread.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scan/scan_command_fixture.h"
#include "scan/service/kept_result.h"
#include "storage/records/material_record.h"

namespace mireudam::scan::test {

inline constexpr std::string_view kNoResult =
    "살펴본 결과가 없어요. 「다시 읽기」로 다시 살펴봐 주세요.";
inline constexpr std::string_view kStartedAt = "2026-12-18T01:00:00.000Z";

ScanGroup group(std::uint32_t index, std::vector<std::uint32_t> pages, ScanGroupStatus status,
                std::optional<std::string> student = std::nullopt);

// A RelBox as the marks are given.
nlohmann::json box_json(float x, float y, float w, float h);

class ReviewTest : public ScanCommandTest {
 protected:
  using ScanCommandTest::ScanCommandTest;
  ReviewTest() = default;

  // A scanned PDF of `pages` pages whose scan waits for review, with `kept` as entry 0 and the
  // given page pictures.
  std::string finished_scan(const Kept& kept,
                            const std::vector<std::pair<std::uint32_t, std::string>>& pages = {},
                            std::uint32_t page_count = 4);
  // Writes a new page store for the material.
  void write_store(const storage::Material& material,
                   const std::vector<std::pair<std::uint32_t, std::string>>& entries);
  // The waiting state the finished scan starts with.
  static storage::ScanState waiting_state();
  // Changes the stored scan state of the material.
  void change_state(const std::string& id, const std::function<void(storage::ScanState&)>& change);

  // The answer of a command expected to succeed, and the sentence of one expected to fail.
  nlohmann::ordered_json ok(std::string_view name, nlohmann::json args);
  std::string refused(std::string_view name, nlohmann::json args);
};

}  // namespace mireudam::scan::test

// The scan command tests' set-up: the command harness over a fresh data root with a fake clock,
// the scripted OCR engine behind the scan services, a homeroom class of five students (김민준,
// 김민지, 이서연, 박지호, 최수아, numbers 1 to 5) and helpers that add materials and read them
// back. The page analysis, the handwriting model and the page renderer are the program's own
// unless a test sets analyse_, hand_model_ or render_. One test thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "scan/scan_services.h"
#include "scan/session/form_reading.h"
#include "scan/session/page_analysis.h"
#include "scan/session/scan_session.h"
#include "storage/records/material_record.h"
#include "support/command_harness.h"
#include "support/scripted_ocr_engine.h"
#include "util/clock.h"

namespace mireudam::scan::test {

inline constexpr std::string_view kMaterialMissing =
    "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.";
inline constexpr std::string_view kNotPagePictures = "사진이나 스캔본만 살펴볼 수 있어요.";

class ScanCommandTest : public ::testing::Test {
 protected:
  // `form`: how the pages are read; by default they read as nothing (the engine's words only).
  explicit ScanCommandTest(FormReading form = {});
  // The same with the harness's options changed first (other services, other commands).
  ScanCommandTest(FormReading form, const std::function<void(testing::HarnessOptions&)>& adjust);

  // Adds a material through material_add; `scan` "scan" or "image", or none.
  std::string add_material(std::string_view name, std::string_view kind,
                           std::optional<std::string_view> scan, std::uint32_t pages,
                           std::string_view class_id = "c1");
  storage::Material material(const std::string& id);
  // Saves the material with `state` (none: without a scan state) and a batch when asked.
  void set_scan_state(const std::string& id, std::optional<storage::ScanState> state,
                      bool with_batch = false);
  // Adds students s6, s7, ... to the class until it holds `count`.
  void grow_class(std::uint32_t count);
  void remove_class_members();

  dispatch::CommandReply call(std::string_view name, nlohmann::json args);

  util::FakeClock clock_;
  mireudam::test::ScriptedOcrEngine engine_;
  bool hand_ = false;
  bool hand_throws_ = false;  // the handwriting check throws
  PageAnalysis analyse_;
  std::function<Result<handocr::SharedHandwritingModel>()> hand_model_;
  PageRenderer render_;
  ScanServices services_;
  std::unique_ptr<testing::CommandHarness> harness_;
};

}  // namespace mireudam::scan::test

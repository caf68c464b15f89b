// The runner every scan command's body goes through (all but scan_status): whatever the body
// throws is caught here, logged with the command and where it was registered (never the
// exception's text, which may carry record contents), and answered "작업이 멈췄습니다: {}" with
// that text (invalid UTF-8 replaced; "알 수 없는 오류" when the exception carries none), so a
// scan command never answers the dispatcher's catch-all sentence. The body's own result passes
// through unchanged. Thread rule: any thread; the body runs on the calling one.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "util/result.h"

namespace mireudam::scan {

// "작업이 멈췄습니다: {what}", after logging the failure of `command` registered at `location`.
// `what` is null for an exception that is no std::exception.
std::string stopped_sentence(std::string_view command, std::string_view location, const char* what);

// Runs body() (which returns a Result whose error is one sentence) and turns anything it throws
// into that Result's failure.
template <class Body>
auto run_scan_body(std::string_view command, std::string_view location, Body&& body)
    -> std::invoke_result_t<Body&> {
  try {
    return body();
  } catch (const std::exception& failure) {
    return fail(stopped_sentence(command, location, failure.what()));
  } catch (...) {
    return fail(stopped_sentence(command, location, nullptr));
  }
}

}  // namespace mireudam::scan

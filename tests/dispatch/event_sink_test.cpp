/*
 * Sends events through a recording sink and reads back what arrived, then makes the sink's sends
 * fail and reads the captured log instead.
 */
#include "dispatch/event_sink.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/log_capture.h"
#include "support/recording_event_sink.h"

namespace mireudam::dispatch {
namespace {

TEST(EventSinkTest, SendsCompactPayloadsToAllOrOneWindow) {
  testing::RecordingEventSink sink;
  emit(sink, "chat:progress", nlohmann::ordered_json{{"key", "k1"}, {"stage", "생각 중"}});
  dispatch::emit_to(sink, "main", "settings:changed", nullptr);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  // An event meant for every window carries no window name; emit_to is what fills that field.
  EXPECT_FALSE(events[0].window.has_value());
  EXPECT_EQ(events[0].event, "chat:progress");
  EXPECT_EQ(events[0].payload, R"({"key":"k1","stage":"생각 중"})");
  EXPECT_EQ(events[1].window, "main");
  EXPECT_EQ(events[1].payload, "null");
}

TEST(EventSinkTest, AFailedEmitIsLoggedAndGoesNoFurther) {
  testing::RecordingEventSink sink;
  sink.fail_sends("창이 닫혔습니다");
  log::ScopedCapture log;
  // The call returns normally although the send fails, and the failure shows up as a warning with
  // the event name and reason.
  emit(sink, "ai:progress", nlohmann::ordered_json::object());
  EXPECT_TRUE(sink.events().empty());
  EXPECT_TRUE(log.contains(
      R"(WARN mireudam::app::event_sink: 이벤트를 보내지 못했습니다 event="ai:progress" )"
      R"(reason="창이 닫혔습니다")"));
}

}  // namespace
}  // namespace mireudam::dispatch

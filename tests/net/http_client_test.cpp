// The HTTP client against loopback servers: stopping a call while the server is silent, the
// deadline and what counts as a time-out, and the per-request redirect switch.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/fake_ai_server.h"
#include "support/test_ca.h"

namespace mireudam::net {
namespace {

using namespace std::chrono_literals;
using testing::ApiPersona;
using testing::FakeAiServer;
using testing::FakeRoute;
using Clock = std::chrono::steady_clock;

Request models_request(const FakeAiServer& server) {
  Request request;
  request.url = server.base_url() + "/models";
  return request;
}

TEST(HttpClientTest, AStopRequestEndsACallAtOnceWhileTheServerIsSilent) {
  FakeAiServer server(ApiPersona::kOpenAi);
  server.answer(FakeRoute::kModels, testing::reply(200, "{}").held_for(5s));
  std::stop_source stop;
  Request request = models_request(server);
  request.stop = stop.get_token();
  std::atomic<Clock::rep> stopped_at{0};
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stopped_at = Clock::now().time_since_epoch().count();
    stop.request_stop();
  });
  auto response = Client().send(request);
  const auto ended = Clock::now();
  stopper.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, ErrorKind::kCancelled);
  EXPECT_LT(ended - Clock::time_point(Clock::duration(stopped_at.load())), 100ms);
  for (int i = 0; i < 100 && !server.saw_dropped_connection(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(server.saw_dropped_connection());
}

TEST(HttpClientTest, TheDeadlineEndsASlowExchangeAsATimeOut) {
  FakeAiServer server(ApiPersona::kOpenAi);
  server.answer(FakeRoute::kModels, testing::reply(200, "{}").held_for(3s));
  Request request = models_request(server);
  request.deadline = 300ms;
  const auto start = Clock::now();
  auto response = Client().send(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, ErrorKind::kTimeout);
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST(HttpClientTest, ADeadlineTooLargeToAddToNowMeansNoBound) {
  FakeAiServer server(ApiPersona::kOpenAi);
  server.answer(FakeRoute::kModels, testing::reply(200, R"({"data":[]})"));
  for (auto bound : {std::chrono::milliseconds::max(),
                     std::chrono::duration_cast<std::chrono::milliseconds>(
                         Clock::duration::max()) - 1ms}) {
    Request request = models_request(server);
    request.deadline = bound;
    auto response = Client().send(request);
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->body, R"({"data":[]})");
  }
}

TEST(HttpClientTest, ARefusedConnectionIsAConnectFailureNotATimeOut) {
  Request request;
  request.url = "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/v1";
  auto response = Client().send(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, ErrorKind::kConnect);
  EXPECT_TRUE(response.error().unreachable);
}

TEST(HttpClientTest, ARedirectIsTheAnswerWhenTheRequestDoesNotFollowOne) {
  FakeAiServer target(ApiPersona::kOpenAi, /*tls=*/true);
  target.answer(FakeRoute::kModels, testing::reply(200, "moved here"));
  FakeAiServer server(ApiPersona::kOpenAi, /*tls=*/true);
  server.answer(FakeRoute::kModels,
                testing::reply(302, "").with_header("Location", target.base_url() + "/models"));
  const Client client(ClientOptions{testing::test_ca().ca_file()});

  Request request = models_request(server);
  request.follow_redirects = false;
  request.headers = {{"x-goog-api-key", "secret"}};
  auto held = client.send(request);
  ASSERT_TRUE(held) << held.error().text;
  EXPECT_EQ(held->status, 302);
  EXPECT_EQ(target.request_count(), 0u);

  request.follow_redirects = true;  // what the update check keeps doing
  auto followed = client.send(request);
  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_EQ(followed->body, "moved here");
}

TEST(HttpClientTest, ABodyCutOffBeforeItsLengthIsATransportFailure) {
  FakeAiServer server(ApiPersona::kOpenAi);
  server.answer(FakeRoute::kModels, testing::reply(200, R"({"data":)").cut_off_at(200));
  auto response = Client().send(models_request(server));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, ErrorKind::kTransport);
}

}  // namespace
}  // namespace mireudam::net

#include "aisetup/openrouter_login.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "aisetup/internal/openrouter_callback.h"
#include "base/log_capture.h"
#include "platform/loopback_listener.h"
#include "support/test_ca.h"

namespace mireudam::ai::setup {
namespace {

using namespace std::chrono_literals;

std::string query_value(const std::string& url, const std::string& key) {
  const std::string marker = key + "=";
  std::size_t at = url.find("?" + marker);
  if (at == std::string::npos) at = url.find("&" + marker);
  if (at == std::string::npos) return {};
  at += marker.size() + 1;
  const std::string raw = url.substr(at, url.find('&', at) - at);
  return httplib::detail::decode_url(raw, true);
}

// OpenRouter's key exchange over loopback HTTPS: it checks the verifier against the challenge
// the fake browser handed it, and answers a scripted status and body.
class FakeKeyServer {
 public:
  FakeKeyServer()
      : server_(testing::test_ca().server_certificate().c_str(),
                testing::test_ca().server_key().c_str()) {
    server_.Post("/api/v1/auth/keys", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mu_);
      ++exchanges;
      const auto body = nlohmann::json::parse(request.body, nullptr, false);
      verifier_matched = body.is_object() && body.value("code_challenge_method", "") == "S256" &&
                         pkce_challenge(body.value("code_verifier", "")) == challenge;
      code = body.is_object() ? body.value("code", "") : "";
      body_text = request.body;
      response.status = status;
      response.set_content(answer, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~FakeKeyServer() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }

  std::mutex mu_;
  std::string challenge;
  int status = 200;
  std::string answer = R"({"key":" sk-or-x "})";
  int exchanges = 0;
  bool verifier_matched = false;
  std::string code;
  std::string body_text;

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

struct BrowserVisit {
  std::string target;  // path and query sent to the callback's port
  bool post = false;
  bool ipv6 = false;      // to [::1] instead of 127.0.0.1
  bool as_nobody = false;  // from a child process running as another account
};

// Sends `request` to 127.0.0.1:`port` from a forked child that first drops to the account
// "nobody"; answers how many bytes came back (-1 when the child could not connect).
long bytes_answered_to_nobody(int port, const std::string& request) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -2;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    long got = -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket belongs to the account that makes it, so drop first.
    const int fd = ::setuid(65534) == 0 ? ::socket(AF_INET, SOCK_STREAM, 0) : -1;
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      (void)::send(fd, request.data(), request.size(), 0);
      char buffer[512];
      got = 0;
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) got += n;
    }
    (void)::write(pipe_fds[1], &got, sizeof(got));
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  long got = -3;
  (void)::read(pipe_fds[0], &got, sizeof(got));
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return got;
}

class OpenRouterLoginTest : public ::testing::Test {
 protected:
  OpenRouterLoginTest() {
    config_.authorize_page = "https://openrouter.test/auth";
    config_.api_base = keys_.base() + "/";
    config_.ca_file = testing::test_ca().ca_file();
    host_.emit = [this](const SetupEvent& event) {
      std::lock_guard lock(mu_);
      events_.push_back(event);
    };
    host_.open_in_browser = [this](const std::string& url) -> std::optional<std::string> {
      if (opener_failure_) return opener_failure_;
      authorize_urls_.push_back(url);
      {
        std::lock_guard lock(keys_.mu_);
        keys_.challenge = query_value(url, "code_challenge");
      }
      const std::string callback = query_value(url, "callback_url");
      browser_ = std::thread([this, callback] { visit(callback); });
      return std::nullopt;
    };
    host_.store_key = [this](const std::string& key) -> Result<void, AiError> {
      stored_keys_.push_back(key);
      if (store_failure_) return fail(*store_failure_);
      return {};
    };
    host_.set_base_address = [this](const std::string& base) -> Result<void> {
      saved_bases_.push_back(base);
      return {};
    };
    host_.forget_status = [this] { ++forgets_; };
    host_.random = &random_;
  }
  ~OpenRouterLoginTest() override {
    if (browser_.joinable()) browser_.join();
  }

  // The browser's visits to the callback's origin, each answered before the next.
  void visit(const std::string& callback) {
    const std::size_t slash = callback.find('/', std::string("http://localhost:").size());
    const std::string origin = "http://127.0.0.1:" + callback.substr(17, slash - 17);
    const std::string path = callback.substr(slash);
    const std::string port = callback.substr(17, slash - 17);
    httplib::Client client(origin);
    httplib::Client client6("http://[::1]:" + port);
    for (const BrowserVisit& visit : visits_) {
      std::string target = visit.target;
      if (target.starts_with("?")) target = path + target;
      if (visit.as_nobody) {
        const long got = bytes_answered_to_nobody(std::stoi(port), "GET " + target + " HTTP/1.1\r\n\r\n");
        std::lock_guard lock(mu_);
        answers_.push_back("nobody " + std::to_string(got));
        continue;
      }
      if (visit.ipv6) {
        auto answer = client6.Get(target);
        std::lock_guard lock(mu_);
        answers_.push_back(answer ? std::to_string(answer->status) + " ipv6" : "none");
        continue;
      }
      auto answer = visit.post ? client.Post(target, "", "text/plain") : client.Get(target);
      std::lock_guard lock(mu_);
      answers_.push_back(answer ? std::to_string(answer->status) + " " + answer->body : "none");
    }
  }
  SetupEvent last_event() {
    std::lock_guard lock(mu_);
    return events_.back();
  }

  FakeKeyServer keys_;
  OpenRouterLoginConfig config_;
  OpenRouterLoginHost host_;
  util::FakeRandom random_;
  std::mutex mu_;
  std::vector<SetupEvent> events_;
  std::vector<std::string> answers_;
  std::vector<std::string> authorize_urls_;
  std::vector<BrowserVisit> visits_;
  std::vector<std::string> stored_keys_;
  std::vector<std::string> saved_bases_;
  std::optional<std::string> opener_failure_;
  std::optional<AiError> store_failure_;
  std::thread browser_;
  int forgets_ = 0;
};

TEST_F(OpenRouterLoginTest, AKeyIsStoredAfterTheCallbackAndTheExchange) {
  visits_ = {{"/favicon.ico"}, {"?code=abc", true}, {"?code=abc"}};
  log::ScopedCapture capture;
  run_openrouter_login(config_, host_, {});
  browser_.join();
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_.front().stage, SetupStage::kLoginOpened);
  EXPECT_EQ(answers_, (std::vector<std::string>{"404 ", "404 ", "200 " + std::string(kLoginDonePage)}));
  EXPECT_TRUE(keys_.verifier_matched);
  EXPECT_EQ(keys_.code, "abc");
  EXPECT_TRUE(keys_.body_text.starts_with(R"({"code":"abc","code_challenge_method":"S256","code_verifier":")"));
  EXPECT_EQ(stored_keys_, std::vector<std::string>{"sk-or-x"});
  EXPECT_EQ(saved_bases_, std::vector<std::string>{config_.api_base});
  EXPECT_EQ(setup_event_json(last_event()).dump(),
            R"({"provider":"openai-compat","stage":"done","message":"OpenRouter와 연결됐어요."})");
  EXPECT_EQ(forgets_, 1);
  EXPECT_TRUE(capture.contains("OpenRouter 연결 끝"));
  ASSERT_EQ(authorize_urls_.size(), 1u);
  EXPECT_TRUE(authorize_urls_[0].ends_with("&code_challenge_method=S256"));
  EXPECT_TRUE(query_value(authorize_urls_[0], "callback_url").starts_with("http://localhost:"));
}

TEST_F(OpenRouterLoginTest, FailuresWriteNothing) {
  const struct {
    const char* name;
    std::vector<BrowserVisit> visits;
    int status;
    std::string answer;
    std::string failure;
    std::string message;
    std::optional<std::string> detail;
  } kCases[] = {
      {"denied", {{"?error=access_denied"}}, 200, "", "loginFailed",
       "OpenRouter 로그인이 취소됐어요. 다시 해 주세요.", "access_denied"},
      {"empty code", {{"?code="}}, 200, "", "loginFailed",
       "OpenRouter 로그인이 취소됐어요. 다시 해 주세요.", "code 없음"},
      {"401", {{"?code=abc"}}, 401, R"({"key":"sk"})", "loginFailed",
       "OpenRouter가 키를 내주지 않았어요. 다시 로그인해 주세요.", "HTTP 401"},
      {"blank key", {{"?code=abc"}}, 200, R"({"key":"   "})", "loginFailed",
       "OpenRouter가 키를 내주지 않았어요. 다시 로그인해 주세요.", "HTTP 200"},
      {"not JSON", {{"?code=abc"}}, 200, "key", "loginFailed",
       "OpenRouter가 키를 내주지 않았어요. 다시 로그인해 주세요.", "HTTP 200"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    visits_ = c.visits;
    keys_.status = c.status;
    keys_.answer = c.answer;
    run_openrouter_login(config_, host_, {});
    browser_.join();
    const auto json = setup_event_json(last_event());
    EXPECT_EQ(json["stage"], "failed");
    EXPECT_EQ(json["failure"], c.failure);
    EXPECT_EQ(json["message"], c.message);
    EXPECT_EQ(json.contains("detail") ? std::optional<std::string>(json["detail"]) : std::nullopt, c.detail);
    EXPECT_FALSE(json.contains("domains"));
  }
  EXPECT_EQ(answers_.front(), "200 " + std::string(kLoginDeniedPage));
  EXPECT_TRUE(stored_keys_.empty());
  EXPECT_TRUE(saved_bases_.empty());
}

TEST_F(OpenRouterLoginTest, AnExchangeServerThatIsDownIsANetworkBlock) {
  visits_ = {{"?code=abc"}};
  config_.api_base = "https://127.0.0.1:1/api/v1";
  run_openrouter_login(config_, host_, {});
  browser_.join();
  const SetupEvent event = last_event();
  EXPECT_EQ(event.failure, SetupFailure::kNetworkBlocked);
  EXPECT_TRUE(event.message.starts_with("학교 인터넷에서 OpenRouter 주소에 연결하지 못했어요."));
  EXPECT_EQ(event.domains, std::vector<std::string>{"openrouter.ai"});
  EXPECT_TRUE(stored_keys_.empty());
}

TEST_F(OpenRouterLoginTest, TimeOutCancelAndAFailingKeyring) {
  config_.limit = 300ms;
  run_openrouter_login(config_, host_, {});
  browser_.join();
  EXPECT_EQ(last_event().failure, SetupFailure::kTimeout);
  EXPECT_EQ(last_event().message, "5분 동안 로그인이 끝나지 않아 멈췄어요. 다시 해 주세요.");

  config_.limit = 20s;
  std::stop_source stop;
  std::thread canceller([&stop] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  run_openrouter_login(config_, host_, stop.get_token());
  canceller.join();
  browser_.join();
  EXPECT_EQ(setup_event_json(last_event()).dump(),
            R"({"provider":"openai-compat","stage":"cancelled","message":"연결을 그만뒀어요."})");

  visits_ = {{"?code=abc"}};
  store_failure_ = plain_ai_error(AiErrorCode::kUnknown, "자격 증명 저장소 오류");
  store_failure_->detail = "keyring locked";
  run_openrouter_login(config_, host_, {});
  browser_.join();
  EXPECT_EQ(last_event().failure, SetupFailure::kLoginFailed);
  EXPECT_EQ(last_event().message, "키를 키링(암호 보관함)에 저장하지 못했어요.");
  EXPECT_EQ(last_event().detail, "keyring locked");
  EXPECT_TRUE(saved_bases_.empty());

  opener_failure_ = "no handler";
  run_openrouter_login(config_, host_, {});
  EXPECT_EQ(last_event().message, "브라우저를 열지 못했어요.");
  EXPECT_EQ(last_event().detail, "no handler");
}

TEST_F(OpenRouterLoginTest, EachRunHasItsOwnPathAndNoListenerOutlivesIt) {
  visits_ = {{"?code=abc"}};
  run_openrouter_login(config_, host_, {});
  browser_.join();
  run_openrouter_login(config_, host_, {});
  browser_.join();
  ASSERT_EQ(authorize_urls_.size(), 2u);
  const std::string first = query_value(authorize_urls_[0], "callback_url");
  EXPECT_NE(first, query_value(authorize_urls_[1], "callback_url"));
  const std::size_t slash = first.find('/', 17);
  httplib::Client late("http://127.0.0.1:" + first.substr(17, slash - 17));
  late.set_connection_timeout(1s);
  EXPECT_FALSE(late.Get(first.substr(slash)));
}

TEST_F(OpenRouterLoginTest, AnotherAccountsRequestIsDroppedUnanswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another account";
  visits_ = {{"?code=stolen", false, false, true}, {"?code=abc"}};
  run_openrouter_login(config_, host_, {});
  browser_.join();
  ASSERT_EQ(answers_.size(), 2u);
  EXPECT_EQ(answers_[0], "nobody 0");
  EXPECT_EQ(keys_.code, "abc");
  EXPECT_EQ(last_event().stage, SetupStage::kDone);
}

TEST_F(OpenRouterLoginTest, TheCallbackAlsoArrivesOverIpv6) {
  auto probe = platform::LoopbackListener::open();
  ASSERT_TRUE(probe);
  if (!probe->has_ipv6()) GTEST_SKIP() << "::1 cannot be bound here";
  visits_ = {{"?code=abc", false, true}};
  run_openrouter_login(config_, host_, {});
  browser_.join();
  EXPECT_EQ(answers_, std::vector<std::string>{"200 ipv6"});
  EXPECT_EQ(last_event().stage, SetupStage::kDone);
}

TEST(OpenRouterBase, IsSetOnceAndSpacesDoNotCount) {
  storage::Settings settings;
  settings.ai.openai_compat_base_url = "https://other.example/v1";
  EXPECT_TRUE(set_openrouter_base(settings, "https://openrouter.ai/api/v1"));
  EXPECT_EQ(settings.ai.openai_compat_base_url, "https://openrouter.ai/api/v1");
  settings.ai.openai_compat_base_url = "  https://openrouter.ai/api/v1 ";
  EXPECT_FALSE(set_openrouter_base(settings, "https://openrouter.ai/api/v1"));
}

}  // namespace
}  // namespace mireudam::ai::setup

// A loopback stand-in for the tools' download servers, for the install tests: HTTPS on 127.0.0.1
// with the test CA's certificate (or plain HTTP, for the redirect case), answering each path from
// a script: a status with headers and a body, sent with its length, chunked without one, cut off
// after a share of it, or held after a share until the test lets it go. Every request's path is
// recorded.
// Thread rule: thread-safe; the server answers on its own threads until it is destroyed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mireudam::testing {

struct ReleaseAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;            // no length, sent in pieces
  double cut_at = 1.0;             // share of the body sent before the connection is dropped
  bool hold_after_cut = false;     // hold (instead of dropping) after the share until release()
  std::string redirect_to;         // a 302 to this address when not empty

  static ReleaseAnswer with(int status, std::string body,
                            std::vector<std::pair<std::string, std::string>> headers = {}) {
    ReleaseAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
  }
  static ReleaseAnswer ok(std::string body) { return with(200, std::move(body)); }
  static ReleaseAnswer chunked_ok(std::string body) {
    ReleaseAnswer answer = ok(std::move(body));
    answer.chunked = true;
    return answer;
  }
  // The first `share` of `body`, then the connection dropped (or held until release()).
  static ReleaseAnswer cut(std::string body, double share, bool hold = false) {
    ReleaseAnswer answer = ok(std::move(body));
    answer.cut_at = share;
    answer.hold_after_cut = hold;
    return answer;
  }
  static ReleaseAnswer redirect(std::string to) {
    ReleaseAnswer answer = with(302, "");
    answer.redirect_to = std::move(to);
    return answer;
  }
};

class FakeReleaseServer {
 public:
  enum class Scheme { kHttps, kHttp };
  explicit FakeReleaseServer(Scheme scheme = Scheme::kHttps);
  ~FakeReleaseServer();
  FakeReleaseServer(const FakeReleaseServer&) = delete;
  FakeReleaseServer& operator=(const FakeReleaseServer&) = delete;

  // "https://127.0.0.1:<port><path>".
  std::string url(const std::string& path) const;
  void answer(const std::string& path, ReleaseAnswer answer);
  // Lets held answers go on (they then drop the connection).
  void release();
  // The paths asked for, in order.
  std::vector<std::string> requested() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace mireudam::testing

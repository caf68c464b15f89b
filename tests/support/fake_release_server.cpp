/*
 * Serves scripted answers by exact path from a listener thread, while the test adds answers and
 * reads the recorded paths through the same mutex-guarded state. A request is recorded first, then
 * its answer is copied out, so the body is sent without the lock. The shape of the answer is
 * decided in order: redirect, chunked, whole, cut off. A cut-off answer may wait on the condition
 * variable until the test, or the destructor, releases it.
 */
#include "support/fake_release_server.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "support/test_ca.h"

namespace mireudam::testing {

struct FakeReleaseServer::State {
  std::unique_ptr<httplib::Server> server;
  std::string scheme;
  int port = 0;
  std::thread thread;
  mutable std::mutex mu;
  std::condition_variable released_cv;
  bool released = false;                        // guarded by mu
  std::map<std::string, ReleaseAnswer> answers;  // guarded by mu
  std::vector<std::string> requested;            // guarded by mu

  void serve(const httplib::Request& request, httplib::Response& response) {
    ReleaseAnswer answer;
    {
      std::lock_guard lock(mu);
      requested.push_back(request.path);
      const auto found = answers.find(request.path);
      // The path is already recorded here, so requested() also lists the paths that got a 404.
      if (found == answers.end()) {
        response.status = 404;
        return;
      }
      answer = found->second;
    }
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    if (!answer.redirect_to.empty()) {
      response.set_redirect(answer.redirect_to, 302);
      return;
    }
    if (answer.chunked) {
      // The library calls the provider after serve() has returned, so the body is held by a shared
      // pointer that the lambda captures. A body of 10000 bytes goes out as 4096, 4096 and 1808,
      // then done() ends the chunks.
      auto body = std::make_shared<std::string>(answer.body);
      response.set_chunked_content_provider(
          "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
              sink.done();
              return true;
            }
            const std::size_t n = std::min<std::size_t>(4096, body->size() - offset);
            sink.write(body->data() + offset, n);
            return true;
          });
      return;
    }
    // A full share ends here, so hold_after_cut has an effect only with cut_at below 1.0.
    if (answer.cut_at >= 1.0) {
      response.set_content(answer.body, "application/octet-stream");
      return;
    }
    auto body = std::make_shared<std::string>(answer.body);
    // Rounded down: 10 bytes with a share of 0.25 send 2, though the announced length stays 10.
    const auto sent = static_cast<std::size_t>(static_cast<double>(body->size()) * answer.cut_at);
    const bool hold = answer.hold_after_cut;
    response.set_content_provider(
        body->size(), "application/octet-stream",
        [this, body, sent, hold](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset < sent) {
            sink.write(body->data() + offset, std::min<std::size_t>(4096, sent - offset));
            return true;
          }
          if (hold) {
            std::unique_lock lock(mu);
            // The wait gives up the lock, so other requests are still answered meanwhile. released
            // is never set back, so answers held after release() do not wait at all.
            released_cv.wait_for(lock, std::chrono::seconds(20), [this] { return released; });
          }
          return false;  // drops the connection before the announced length
        });
  }
};

FakeReleaseServer::FakeReleaseServer(Scheme scheme) : state_(std::make_shared<State>()) {
  if (scheme == Scheme::kHttps) {
    state_->server = std::make_unique<httplib::SSLServer>(
        test_ca().server_certificate().c_str(), test_ca().server_key().c_str());
    state_->scheme = "https";
  } else {
    state_->server = std::make_unique<httplib::Server>();
    state_->scheme = "http";
  }
  State* state = state_.get();
  state_->server->Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
    state->serve(request, response);
  });
  // Binding before the thread starts means url() has its port as soon as the constructor returns.
  state_->port = state_->server->bind_to_any_port("127.0.0.1");
  state_->thread = std::thread([state] { state->server->listen_after_bind(); });
}

FakeReleaseServer::~FakeReleaseServer() {
  // Held answers are let go first; otherwise the join could wait for them until their 20 seconds
  // run out.
  release();
  state_->server->stop();
  state_->thread.join();
}

std::string FakeReleaseServer::url(const std::string& path) const {
  return state_->scheme + "://127.0.0.1:" + std::to_string(state_->port) + path;
}

void FakeReleaseServer::answer(const std::string& path, ReleaseAnswer answer) {
  std::lock_guard lock(state_->mu);
  state_->answers[path] = std::move(answer);
}

void FakeReleaseServer::release() {
  {
    std::lock_guard lock(state_->mu);
    state_->released = true;
  }
  state_->released_cv.notify_all();
}

std::vector<std::string> FakeReleaseServer::requested() const {
  std::lock_guard lock(state_->mu);
  return state_->requested;
}

}  // namespace mireudam::testing

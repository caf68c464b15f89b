/*
 * Speaks HTTP over a bare loopback socket, so that a test controls the exact bytes sent and sees
 * the exact bytes and closes that come back. Received bytes collect in pending_, from which
 * read_answer() cuts one answer at a time and leaves the rest for the next call. Each wait in
 * read_answer() and closed_within() runs against a single deadline, through read_some().
 * post_bytes() and bare_bytes() build requests to pass to send().
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace mireudam::testing {
namespace {

using Clock = std::chrono::steady_clock;

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads what is there within the time left: the bytes read, 0 at a close, -1 at the deadline.
long read_some(int fd, std::string& into, Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  // Less than a whole millisecond left counts as the deadline.
  if (left.count() <= 0) return -1;
  pollfd ready{fd, POLLIN, 0};
  const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
  if (polled == 0) return -1;
  // A signal only interrupts the wait, so it resumes with the same deadline; another poll error is
  // reported like a close.
  if (polled < 0) return errno == EINTR ? read_some(fd, into, until) : 0;
  char buffer[65536];
  const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
  // A reset connection is treated as a close too.
  if (got <= 0) return 0;
  into.append(buffer, static_cast<std::size_t>(got));
  return got;
}

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

std::optional<std::string> RawAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Header names are compared without regard to case; the first match wins when a name is
    // repeated.
    if (lower(key) == lower(name)) return value;
  }
  return std::nullopt;
}

// A failed connection leaves -1 here, and send() then returns false.
RawHttp::RawHttp(std::uint16_t port) : fd_(connect_to(port)) {}

RawHttp::~RawHttp() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawHttp::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and
    // end the test process.
    const ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    // The socket may take only part of the bytes; the loop goes on with the remainder.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

RawAnswer RawHttp::read_answer(std::chrono::milliseconds patience) {
  const auto until = Clock::now() + patience;
  RawAnswer answer;
  std::size_t head_end;
  // Searches before reading, as an earlier read may already have brought in this whole answer.
  while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
    const long got = read_some(fd_, pending_, until);
    if (got <= 0) {
      (got == 0 ? answer.closed : answer.timed_out) = true;
      answer.received = std::move(pending_);
      // A moved-from string has no specified content, so it is emptied explicitly.
      pending_.clear();
      return answer;
    }
  }
  const std::string head = pending_.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  answer.status_line = head.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code starts at offset 9 and its three digits end at 12, hence the
  // least length.
  if (answer.status_line.size() >= 12) answer.status = std::atoi(answer.status_line.c_str() + 9);
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    // The last header line has no line break after it within `head`, so it runs to the end and the
    // loop stops.
    const std::string line =
        head.substr(start, line_end == std::string::npos ? line_end : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    answer.headers.emplace_back(line.substr(0, colon), value);
  }
  const auto length_text = answer.header("content-length");
  // Without a content-length the body is taken as empty, and whatever follows the head stays
  // pending.
  const std::size_t length = length_text ? std::strtoull(length_text->c_str(), nullptr, 10) : 0;
  // The 4 is the blank line's "\r\n\r\n". With head_end 40 and length 5, the answer is complete at
  // 49 bytes.
  while (pending_.size() < head_end + 4 + length) {
    const long got = read_some(fd_, pending_, until);
    if (got <= 0) {
      (got == 0 ? answer.closed : answer.timed_out) = true;
      break;
    }
  }
  // An early close or timeout leaves fewer bytes than announced; the partial body is still
  // returned, with the flag set above.
  const std::size_t total = std::min(pending_.size(), head_end + 4 + length);
  answer.body = pending_.substr(head_end + 4, total - head_end - 4);
  answer.received = pending_.substr(0, total);
  pending_.erase(0, total);
  return answer;
}

bool RawHttp::closed_within(std::chrono::milliseconds patience, std::string* got) {
  const auto until = Clock::now() + patience;
  for (;;) {
    // Data arriving before the close is not a failure; it is kept in pending_ and handed out
    // through `got`.
    const long read = read_some(fd_, pending_, until);
    if (read == 0) break;
    if (read < 0) return false;
  }
  if (got) *got = pending_;
  return true;
}

bool RawHttp::quiet_for(std::chrono::milliseconds patience) {
  pollfd ready{fd_, POLLIN, 0};
  // A close by the peer also wakes poll, so it counts as not quiet, just like data.
  return pending_.empty() && ::poll(&ready, 1, static_cast<int>(patience.count())) == 0;
}

// Each header line in `extra` must end with "\r\n", because the blank line that ends the head
// follows directly.
std::string post_bytes(std::string_view target, std::string_view body, std::string_view extra) {
  std::string bytes = "POST ";
  bytes += target;
  bytes += " HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-type: application/json\r\ncontent-length: ";
  bytes += std::to_string(body.size());
  bytes += "\r\n";
  bytes += extra;
  bytes += "\r\n";
  bytes += body;
  return bytes;
}

std::string bare_bytes(std::string_view method, std::string_view target, std::string_view extra) {
  std::string bytes(method);
  bytes += " ";
  bytes += target;
  bytes += " HTTP/1.1\r\nhost: 127.0.0.1\r\n";
  bytes += extra;
  bytes += "\r\n";
  return bytes;
}

bool connection_refused(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int done = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // Saved at once, since close() may change errno.
  const int error = errno;
  ::close(fd);
  // Other connect errors don't count as a refusal.
  return done != 0 && error == ECONNREFUSED;
}

}  // namespace mireudam::testing

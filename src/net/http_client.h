// The program's HTTP client, on libcurl: one request per call, with a deadline for the exchange,
// cancellation through a stop token (a stop request ends a call at once, even while the server
// is silent), redirects followed only to https and only when the request allows it, header
// values refused when they hold CR, LF or NUL, and the answer's body either collected (up to a
// limit) or handed over piece by piece as it arrives. Used by the update check and the AI
// providers.
//
// Thread-safe: a Client may serve calls from many threads at once (each call has its own
// handle); a call blocks its thread until it ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace mireudam::net {

struct Header {
  std::string name;
  std::string value;
};

struct Response;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;  // sent when not empty, or always for POST
  // The whole exchange, from the start of the call to the last byte of the body; a bound too
  // large to add to the current time means no bound. An answer complete when it passes counts.
  std::chrono::milliseconds deadline{60'000};
  // A connection that cannot be made within this is a kConnect failure, not a kTimeout.
  std::chrono::milliseconds connect_timeout{15'000};
  // A stop request ends the call with kCancelled; it wins over an answer ready at that moment.
  std::stop_token stop;
  // Whether a redirect (to https only) is followed. When false a 3xx is the response: requests
  // that carry a key never repeat their headers to another host.
  bool follow_redirects = true;
  // When set, each piece of the body goes here instead of being collected; returning false
  // ends the call with kCancelled.
  std::function<bool(std::string_view)> on_body;
  // When set, called once with the final answer's status and headers just before its first body
  // byte (never for the bodies of followed redirects; not at all when the body is empty).
  // Returning false ends the transfer there: the call then answers that status and those
  // headers with an empty body, and no byte reached on_body.
  std::function<bool(const Response&)> on_head;
  std::size_t max_body_bytes = std::size_t{1} << 30;  // a collected body beyond this: kTooLarge
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the last answer when redirects were followed
  std::string body;             // empty when the request streamed it

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class ErrorKind {
  kInvalidRequest,  // a header with CR/LF, an address curl refuses
  kTimeout,
  kCancelled,
  kConnect,  // name resolution or connection
  kTls,      // certificate or handshake
  kTooLarge,
  kTransport,  // any other failure while sending or receiving
};

struct Error {
  ErrorKind kind = ErrorKind::kTransport;
  std::string text;
  // The host's name did not resolve or the connection was refused: no answer can come from that
  // network, by any road, until it changes. A time-out or a proxy failure is not this.
  bool unreachable = false;
};

struct ClientOptions {
  // Trusted certificate authorities in place of the system's (tests use their own).
  std::optional<std::filesystem::path> ca_file;
  std::string user_agent = "Mireudam";
};

class Client {
 public:
  explicit Client(ClientOptions options = {});

  // Any HTTP status is a response; only a failure to get one is an Error.
  Result<Response, Error> send(const Request& request) const;

 private:
  ClientOptions options_;
};

}  // namespace mireudam::net

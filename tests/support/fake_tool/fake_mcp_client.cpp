/*
 * Takes the server's URL and the allowed tools from command-line arguments, in either of two
 * configuration styles, and talks to that server in plain HTTP over a raw socket. Each request
 * opens its own connection, and its exchange is logged whether or not an answer came. initialize()
 * should run before the other requests, because it stores the session id that send() then adds to
 * their headers. The log is guarded by the mutex, but the session id is not, so initialize() must
 * have finished before other threads send.
 */
#include "fake_mcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fake_tool {
namespace {

// Collects bits and emits a digit for every six. "Hi" gives S and G, then the 4 bits left over are
// shifted up by 2 to make k, and one = pads the result to "SGk=". Older bits that overflow out of
// value have already been emitted.
std::string base64(const std::string& bytes) {
  static const char* const kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const char c : bytes) {
    value = (value << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kDigits[(value >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(kDigits[(value << (6 - bits)) & 63]);
  while (out.size() % 4 != 0) out.push_back('=');
  return out;
}

// The code point's size picks one to four bytes, with six bits in each continuation byte. 0xE9
// becomes 0xC3 0xA9.
void put_utf8(std::string& out, unsigned long c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A TOML basic string starting at `at` (its opening quote); `at` ends past the closing one.
std::optional<std::string> toml_basic_string(const std::string& text, std::size_t& at) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string out;
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      return out;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++at >= text.size()) return std::nullopt;
    switch (text[at]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'u':
      case 'U': {
        const std::size_t digits = text[at] == 'u' ? 4 : 8;
        // All digits must be there before they are read. Afterwards `at` rests on the last digit,
        // since the loop's own step moves past it.
        if (at + digits >= text.size()) return std::nullopt;
        put_utf8(out, std::strtoul(text.substr(at + 1, digits).c_str(), nullptr, 16));
        at += digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // The text ended before a closing quote.
  return std::nullopt;
}

// Reads the compact form only: ["a","b"] gives two items, but a space after the comma is no
// opening quote and gives nullopt. An empty array gives an empty list, which offers() treats
// differently from nullopt.
std::optional<std::vector<std::string>> toml_string_array(const std::string& text) {
  std::size_t at = 0;
  if (text.empty() || text[at++] != '[') return std::nullopt;
  std::vector<std::string> items;
  while (at < text.size() && text[at] != ']') {
    auto item = toml_basic_string(text, at);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
    if (at < text.size() && text[at] == ',') ++at;
  }
  return items;
}

std::string url_from_claude_config(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, a parse error yields a discarded value that is not an object. A file that
  // can't be read gives empty text and ends the same way, with an empty URL.
  const auto config = nlohmann::json::parse(text.str(), nullptr, false);
  if (!config.is_object()) return {};
  const auto servers = config.find("mcpServers");
  if (servers == config.end() || !servers->is_object() || !servers->contains("mrd")) return {};
  const auto& server = (*servers)["mrd"];
  if (!server.is_object() || server.value("type", "") != "http") return {};
  return server.value("url", "");
}

// Reads "http://HOST:PORT/PATH".
bool split_url(const std::string& url, std::string& host, int& port, std::string& path) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) return false;
  const std::size_t colon = url.find(':', scheme.size());
  const std::size_t slash = url.find('/', scheme.size());
  if (colon == std::string::npos || slash == std::string::npos || colon > slash) return false;
  host = url.substr(scheme.size(), colon - scheme.size());
  port = std::atoi(url.substr(colon + 1, slash - colon - 1).c_str());
  path = url.substr(slash);
  // atoi gives 0 for a port that is empty or not a number, so those are refused here.
  return port > 0;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a connection closed
    // by the peer an error return instead of a SIGPIPE that would end the process.
    const ssize_t put = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (put <= 0) return false;
    at += static_cast<std::size_t>(put);
  }
  return true;
}

nlohmann::json header_list(const std::vector<std::pair<std::string, std::string>>& headers) {
  nlohmann::json list = nlohmann::json::array();
  // Each header becomes a two-element array, so order and repeated names survive, which a JSON
  // object would not keep.
  for (const auto& [name, value] : headers) list.push_back({name, value});
  return list;
}

}  // namespace

FakeMcpClient::FakeMcpClient(const std::vector<std::string>& args) {
  std::string url;
  // Stops one short of the end because each option needs a value after it. When several arguments
  // set the URL, the last one wins.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--mcp-config") url = url_from_claude_config(args[i + 1]);
    if (args[i] != "-c") continue;
    const std::string& setting = args[i + 1];
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = setting.substr(0, equals);
    const std::string value = setting.substr(equals + 1);
    if (key == "mcp_servers.mrd.url") {
      std::size_t at = 0;
      // The quoted string must fill the whole value; text after the closing quote leaves the URL
      // as it was.
      if (auto text = toml_basic_string(value, at); text && at == value.size()) url = *text;
    } else if (key == "mcp_servers.mrd.enabled_tools") {
      enabled_tools_ = toml_string_array(value);
    }
  }
  // split_url may already have stored a negative port when it refuses, so port_ is set to 0 for
  // every unusable URL.
  if (!split_url(url, host_, port_, path_)) port_ = 0;
}

bool FakeMcpClient::offers(const std::string& name) const {
  // No list means no restriction, while an empty list offers nothing.
  if (!enabled_tools_) return true;
  for (const auto& tool : *enabled_tools_) {
    if (tool == name) return true;
  }
  return false;
}

void FakeMcpClient::initialize() {
  const nlohmann::json request = {
      {"jsonrpc", "2.0"},
      {"id", 0},
      {"method", "initialize"},
      {"params",
       {{"protocolVersion", "2025-06-18"},
        {"capabilities", nlohmann::json::object()},
        {"clientInfo", {{"name", "fake-tool"}, {"version", "1.0.0"}}}}}};
  const McpExchange answer = post(request.dump());
  for (const auto& [name, value] : answer.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Header names ignore case, so the comparison uses a lowered copy. The id must be stored
    // before the notification below, which has to carry it.
    if (lower == "mcp-session-id") session_ = value;
  }
  post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
}

McpExchange FakeMcpClient::post(const std::string& body) {
  McpExchange exchange;
  exchange.method = "POST";
  exchange.request_body = body;
  return send(std::move(exchange));
}

// session_ is left as it is, so requests sent after this still carry the same id.
McpExchange FakeMcpClient::remove() {
  McpExchange exchange;
  exchange.method = "DELETE";
  return send(std::move(exchange));
}

McpExchange FakeMcpClient::send(McpExchange exchange) {
  exchange.target = path_;
  exchange.request_headers = {{"host", host_ + ":" + std::to_string(port_)},
                              {"accept", "application/json, text/event-stream"}};
  if (exchange.method == "POST")
    exchange.request_headers.emplace_back("content-type", "application/json");
  if (!session_.empty()) {
    exchange.request_headers.emplace_back("mcp-session-id", session_);
    exchange.request_headers.emplace_back("mcp-protocol-version", "2025-06-18");
  }
  // Written for an empty body too, as 0, so the server knows where the request ends.
  exchange.request_headers.emplace_back("content-length",
                                        std::to_string(exchange.request_body.size()));
  std::string bytes = exchange.method + " " + exchange.target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : exchange.request_headers) bytes += name + ": " + value + "\r\n";
  bytes += "\r\n" + exchange.request_body;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  ::inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
  std::string received;
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      write_all(fd, bytes)) {
    char buffer[65536];
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    for (;;) {
      // Checked before each read, so a complete answer is not held up by a server that keeps the
      // connection open. With the blank line found at 100 and a length of 20, reading stops at 124
      // bytes. Without a content-length header the length stays 0 and the body is taken as empty.
      if (head_end != std::string::npos && received.size() >= head_end + 4 + length) break;
      const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
      // The whole buffer is searched after each read, because the blank line may arrive split over
      // two reads.
      if (head_end == std::string::npos &&
          (head_end = received.find("\r\n\r\n")) != std::string::npos) {
        std::istringstream head(received.substr(0, head_end));
        std::string line;
        std::getline(head, line);
        // In "HTTP/1.1 200" the status starts at index 9, and 12 characters are the least that
        // hold it.
        if (line.size() >= 12) exchange.status = std::atoi(line.c_str() + 9);
        while (std::getline(head, line)) {
          // getline stops at the newline and leaves the carriage return. The last header has none,
          // since the head was cut before it.
          if (!line.empty() && line.back() == '\r') line.pop_back();
          const std::size_t colon = line.find(':');
          if (colon == std::string::npos) continue;
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          std::string name = line.substr(0, colon);
          std::string lower = name;
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (lower == "content-length") length = std::strtoull(value.c_str(), nullptr, 10);
          exchange.headers.emplace_back(std::move(name), std::move(value));
        }
      }
    }
    // An answer cut off in its body keeps the status and headers already read, but answered and
    // body are not set. Bytes beyond the announced length are dropped.
    if (head_end != std::string::npos && received.size() >= head_end + 4 + length) {
      exchange.answered = true;
      exchange.body = received.substr(head_end + 4, length);
    }
  }
  if (fd >= 0) ::close(fd);
  // Locked only for the append, so requests from several threads can be under way at once; the
  // log's order is that in which they finished.
  std::lock_guard lock(mu_);
  log_.push_back(exchange);
  return exchange;
}

nlohmann::json FakeMcpClient::log() const {
  std::lock_guard lock(mu_);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& exchange : log_) {
    // Bodies may hold arbitrary bytes, while JSON strings must be valid UTF-8, so both are written
    // in base64.
    list.push_back({{"method", exchange.method},
                    {"target", exchange.target},
                    {"requestHeaders", header_list(exchange.request_headers)},
                    {"requestBody", base64(exchange.request_body)},
                    {"answered", exchange.answered},
                    {"status", exchange.status},
                    {"headers", header_list(exchange.headers)},
                    {"body", base64(exchange.body)}});
  }
  return list;
}

}  // namespace fake_tool

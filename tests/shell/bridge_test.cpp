/*
 * Drives a running bridge over real loopback connections and checks what comes back: pages and
 * files with their headers, refusals by host, origin, token and grant, command answers, uploads
 * and event streams. Most requests go through the fixture's HTTP client; where exact bytes,
 * repeated headers or many open connections matter, plain sockets are used instead. A refusal is
 * checked twice where that is possible, by its status and by the absence of an effect, such as a
 * counter, a recorded address or an empty file. Tests that depend on server threads first poll a
 * counter with a time limit and only then assert. The last test builds bridges directly, because
 * it needs several of them on one port file.
 */
#include "shell/internal/bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge_fixture.h"

namespace mireudam::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps the bytes comparable with a response body. A file that cannot be opened reads
// as an empty string.
std::string fixture_bytes(const std::string& relative) {
  std::ifstream in(fs::path(MIREUDAM_FIXTURES) / "page" / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the source expression that a Content-Security-Policy uses for a script: the base64 of its
// SHA-256 in single quotes.
std::string policy_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // 32 digest bytes become 44 base64 characters, and EVP_EncodeBlock adds a terminating zero, so
  // 45 of the 64 bytes are used. The returned length leaves the zero out.
  unsigned char base64[64] = {};
  const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

// The sources of one directive of a policy header, in order.
std::vector<std::string> directive(const std::string& policy, const std::string& name) {
  std::vector<std::string> sources;
  // The prefix lets the first directive match the same pattern as the later ones. It also shifts
  // the positions by 2, the length of "; ", so the match position in the longer string is where
  // the name starts in `policy` itself.
  std::size_t at = ("; " + policy).find("; " + name + " ");
  if (at == std::string::npos) return sources;
  std::string rest = policy.substr(at + name.size() + 1);
  rest = rest.substr(0, rest.find(';'));
  std::size_t start = 0;
  while (start < rest.size()) {
    const std::size_t end = rest.find(' ', start);
    // For the last source `end` is npos, and substr cuts the huge length down to what is left.
    sources.push_back(rest.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return sources;
}

// Sends `request` byte for byte over a fresh connection (an HTTP client would merge repeated
// headers) and returns the status of the answer; 0 when none came.
int raw_status(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // Limits each read to 10 seconds, so a server that never answers gives 0 instead of a hanging
  // test.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[512];
    ssize_t got = 0;
    // Reads up to the end of the status line only; headers and body are not needed.
    while (answer.find("\r\n") == std::string::npos &&
           (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  // "HTTP/1.1 200 OK"
  if (answer.size() < 12 || !answer.starts_with("HTTP/1.")) return 0;
  return std::stoi(answer.substr(9, 3));
}

class BridgeTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture object for each test, so every test has its own
  // bridge, tokens, data root and counters.
  BridgeFixture bridge_;
};

TEST_F(BridgeTest, ServesOnePageWithAFreshNonceAndTheHashOfEveryServedScript) {
  const std::string stored = fixture_bytes("index.html");
  std::vector<std::string> nonces;
  // Three different addresses, one with a query, have to give the same stored page.
  for (const char* path : {"/", "/settings", "/index.html?window=memo"}) {
    SCOPED_TRACE(path);
    auto response = bridge_.get(path);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const std::string policy = response->get_header_value("Content-Security-Policy");
    std::vector<std::string> nonce_sources;
    for (const std::string& source : directive(policy, "style-src")) {
      if (source.starts_with("'nonce-")) nonce_sources.push_back(source);
    }
    // One nonce exactly, otherwise the comparison of the body below could use the wrong one.
    ASSERT_EQ(nonce_sources.size(), 1u) << policy;
    // Cuts off the 7 characters of "'nonce-" in front and the closing quote at the end, 8 in all.
    const std::string nonce = nonce_sources[0].substr(7, nonce_sources[0].size() - 8);
    nonces.push_back(nonce);
    // The body is the stored page with the nonce in place of every placeholder.
    std::string body = response->body;
    // Undoes the substitution instead of repeating it, so a nonce left out at one place or any
    // other change to the page shows up as a difference from the stored file.
    for (std::size_t at; (at = body.find(nonce)) != std::string::npos;) {
      body.replace(at, nonce.size(), "__MRD_STYLE_NONCE__");
    }
    EXPECT_EQ(body, stored);
    EXPECT_EQ(directive(policy, "connect-src"), std::vector<std::string>{"'self'"});

    std::vector<std::string> expected_scripts = {"'self'"};
    std::vector<std::string> hashes;
    for (const char* script : {"/boot.js", "/assets/app.mjs"}) {
      auto served = bridge_.get(script);
      ASSERT_TRUE(served);
      // Hashes the bytes as served, since that is what a browser hashes before it runs a script.
      hashes.push_back(policy_hash(served->body));
    }
    // The header lists the hashes in sorted order, not in the order of the scripts, and the
    // comparison below includes the order.
    std::sort(hashes.begin(), hashes.end());
    expected_scripts.insert(expected_scripts.end(), hashes.begin(), hashes.end());
    expected_scripts.push_back("'wasm-unsafe-eval'");
    EXPECT_EQ(directive(policy, "script-src"), expected_scripts);
  }
  // A nonce repeated between two answers could be predicted by a page that has seen the first one.
  EXPECT_NE(nonces[0], nonces[1]);
  EXPECT_NE(nonces[1], nonces[2]);
}

// The connections the bridge accepted on `port` in this process, by whether they send without
// delay.
std::vector<bool> accepted_no_delay(int port) {
  std::vector<bool> found;
  // Linux lists the open descriptors of the process here. Client and server share this process, so
  // both ends of a connection turn up and have to be told apart.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{};
    socklen_t length = sizeof local;
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    // Other kinds of descriptor fail the first call, and the listening socket, having no peer,
    // fails the second. The client's end has the bridge's port as its peer, not as its local port,
    // and is dropped by the last comparison.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port) {
      continue;
    }
    int on = 0;
    socklen_t size = sizeof on;
    ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size);
    found.push_back(on != 0);
  }
  return found;
}

TEST_F(BridgeTest, KeptAliveConnectionsSendWithoutDelay) {
  // Without it, each answer after the first on a kept-alive connection waits for the page's
  // delayed acknowledgement.
  httplib::Client client("127.0.0.1", bridge_.port());
  // Keeps the three calls below on one connection, which is the case where the delay would appear.
  client.set_keep_alive(true);
  const httplib::Headers headers = {{std::string(kWindowTokenHeader), bridge_.token("main")}};
  for (int call = 0; call < 3; ++call) {
    const auto answer = client.Post("/invoke/class_list", headers, "{}", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  const std::vector<bool> accepted = accepted_no_delay(bridge_.port());
  // Exactly one accepted connection proves that it was reused; with a new connection for each call
  // the test would not cover the kept-alive case.
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_TRUE(accepted[0]);
}

TEST_F(BridgeTest, FilesComeBackAsStoredWithTheirTypes) {
  auto font = bridge_.get("/assets/font.woff2");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->body, fixture_bytes("assets/font.woff2"));
  EXPECT_EQ(font->get_header_value("Content-Type"), "font/woff2");
  // The policy belongs to the page, so a plain file goes without it.
  EXPECT_FALSE(font->has_header("Content-Security-Policy"));
  auto module = bridge_.get("/assets/app.mjs");
  ASSERT_TRUE(module);
  EXPECT_EQ(module->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(BridgeTest, AnswersGoOutUncompressedWhateverTheClientAccepts) {
  // Compressing on the fly (Brotli at its slowest) cost the page seconds at every start.
  const httplib::Headers accepts = {{"Accept-Encoding", "gzip, deflate, br"}};
  auto module = bridge_.get("/assets/app.mjs", accepts);
  ASSERT_TRUE(module);
  EXPECT_FALSE(module->has_header("Content-Encoding"));
  EXPECT_EQ(module->body, fixture_bytes("assets/app.mjs"));
  // The length announced must be that of the file itself, with no encoding in between.
  EXPECT_EQ(module->get_header_value("Content-Length"), std::to_string(module->body.size()));
  auto page = bridge_.get("/index.html", accepts);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has_header("Content-Encoding"));
  EXPECT_NE(page->body.find("<html"), std::string::npos);
  auto answer = bridge_.invoke("main", "class_list", "{}", accepts);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_FALSE(answer->has_header("Content-Encoding"));
  EXPECT_TRUE(nlohmann::json::accept(answer->body)) << answer->body;
}

TEST_F(BridgeTest, RefusesForeignHostsOriginsAndMissingTokens) {
  const std::string port = std::to_string(bridge_.port());
  struct Case {
    const char* name;
    std::string window;
    httplib::Headers headers;
    int status;
  };
  // A wrong host or origin gives 403 even with a valid token, and a missing or wrong token gives
  // 401. The name localhost reaches the same machine but is refused, as the numeric form is the
  // one accepted. The token cases pass an empty window so that the fixture adds no valid token of
  // its own.
  const Case kCases[] = {
      {"foreign host", "main", {{"Host", "evil.test:" + port}}, 403},
      {"localhost by name", "main", {{"Host", "localhost:" + port}}, 403},
      {"foreign origin", "main", {{"Origin", "http://evil.test"}}, 403},
      {"no token", "", {}, 401},
      {"wrong token", "", {{"x-window-token", std::string(64, 'a')}}, 401},
      {"the upload token header is not a window token",
       "",
       {{"x-token", bridge_.token("main")}},
       401},
      {"own origin", "main", {{"Origin", "http://127.0.0.1:" + port}}, 200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto response = bridge_.invoke(c.window, "class_list", "{}", c.headers);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status) << response->body;
  }
  // The host check covers the page itself too, not only the commands.
  auto page = bridge_.get("/", {{"Host", "evil.test:" + port}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  auto unauthorised = bridge_.invoke("", "class_list");
  ASSERT_TRUE(unauthorised);
  // The body is a JSON string, so it is parsed before the comparison.
  EXPECT_EQ(json::parse(unauthorised->body), "창을 확인하지 못했어요. 미르담을 다시 열어 주세요.");
}

// Every Host and Origin line counts, not only the first: ours followed by another is refused.
TEST_F(BridgeTest, RepeatedOrEmptyHostAndOriginAreRefused) {
  const std::string ours = "127.0.0.1:" + std::to_string(bridge_.port());
  struct Case {
    const char* name;
    std::string headers;  // the Host and Origin lines
    int status;
  };
  // A repeated Host is answered 400 even when both lines are equal, so the repetition itself is
  // refused, unlike the single foreign host with its 403. A second Origin that is foreign gives
  // 403 although the first one is ours.
  const Case kCases[] = {
      {"ours alone", "Host: " + ours + "\r\nOrigin: http://" + ours + "\r\n", 200},
      {"a second host", "Host: " + ours + "\r\nHost: evil.example\r\n", 400},
      {"the same host twice", "Host: " + ours + "\r\nHost: " + ours + "\r\n", 400},
      {"a second origin",
       "Host: " + ours + "\r\nOrigin: http://" + ours + "\r\nOrigin: http://evil.example\r\n", 403},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The token is valid in each case, so the status depends on the Host and Origin lines alone.
    // The Content-Length of 2 matches the body {}.
    const std::string request = "POST /invoke/class_list HTTP/1.1\r\n" + c.headers +
                                std::string(kWindowTokenHeader) + ": " + bridge_.token("main") +
                                "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                "Connection: close\r\n\r\n{}";
    EXPECT_EQ(raw_status(bridge_.port(), request), c.status);
  }
}

TEST_F(BridgeTest, EachWindowCallsOnlyWhatItsGrantAdmits) {
  struct Case {
    const char* window;
    const char* name;
    const char* body;
    int status;
  };
  // The same command can differ by window: chat_turn is refused to memo and runs for main. An
  // unknown name gets the same 403 as a known one without a grant. Some plugin calls are closed to
  // main as well, which shows that its grant is a list and not a general permission.
  const Case kCases[] = {
      {"memo", "class_list", "{}", 200},
      {"memo", "student_list", "{}", 200},
      {"memo", "chat_turn", "{}", 403},
      {"memo", "settings_get", "{}", 403},
      {"main", "no_such_command", "{}", 403},
      {"main", "chat_turn", "{}", 200},
      {"memo", "plugin:opener|open_url", R"({"url":"https://example.org/"})", 403},
      {"memo", "plugin:window|start_dragging", "{}", 403},
      {"memo", "plugin:window|close", "{}", 403},
      {"main", "plugin:event|emit", R"({"event":"settings:changed"})", 403},
      {"main", "plugin:updater|check", "{}", 403},
      {"main", "plugin:global-shortcut|register", "{}", 403},
      {"main", "plugin:dialog|message", "{}", 403},
      {"main", "plugin:dialog|open", "{}", 200},
      {"main", "plugin:window|toggle_maximize", "{}", 200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.name);
    auto response = bridge_.invoke(c.window, c.name, c.body);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status) << response->body;
    if (c.status == 403) {
      // The refusal names the command as it was asked for, also when no such command exists.
      EXPECT_EQ(json::parse(response->body),
                "Command " + std::string(c.name) + " not allowed by ACL");
    }
  }
  // Only main's own call ran; the refused one reached no handler.
  EXPECT_EQ(bridge_.stand_ins().chat_turn_runs.load(), 1);
}

TEST_F(BridgeTest, OpenerTakesOnlyHttpsAddresses) {
  const char* const kRefused[] = {"http://example.org/", "mailto:t@example.org", "tel:010",
                                  "javascript:alert(1)"};
  for (const char* url : kRefused) {
    SCOPED_TRACE(url);
    // Built through the JSON library so that the address is quoted correctly whatever it contains.
    auto response = bridge_.invoke("main", "plugin:opener|open_url", json{{"url", url}}.dump());
    ASSERT_TRUE(response);
    // 400 and not 403: main may call this command, and it is the argument that is refused.
    EXPECT_EQ(response->status, 400);
  }
  auto opened =
      bridge_.invoke("main", "plugin:opener|open_url", R"({"url":"https://example.org/a"})");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 200);
  // Comparing the whole list also proves that none of the refused addresses reached the shell
  // function.
  EXPECT_EQ(bridge_.functions().opened(), std::vector<std::string>{"https://example.org/a"});
}

TEST_F(BridgeTest, BadArgumentsGetTheArgumentErrorAndChangeNothing) {
  // The object is cut off in the middle, so parsing fails before the command could see an
  // argument.
  auto unparsable = bridge_.invoke("main", "class_save", "{\"input\": ");
  ASSERT_TRUE(unparsable);
  EXPECT_EQ(unparsable->status, 400);
  EXPECT_TRUE(json::parse(unparsable->body)
                  .get<std::string>()
                  .starts_with("invalid args for command `class_save`"))
      << unparsable->body;
  // A key given twice is refused as well. A parser that keeps one of the two values would save a
  // class under a name picked by chance.
  auto twice = bridge_.invoke("main", "class_save", R"({"input": {"name": "1반", "name": "2반"}})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->status, 400);
  EXPECT_TRUE(json::parse(twice->body)
                  .get<std::string>()
                  .starts_with("invalid args for command `class_save`"))
      << twice->body;
  // Valid JSON without the key is a different error with its own sentence, so the caller can tell
  // the two apart.
  auto missing = bridge_.invoke("main", "class_save", "{}");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(json::parse(missing->body), "command class_save missing required key input");
  // The list is still empty after three refused saves.
  auto classes = bridge_.invoke("main", "class_list");
  ASSERT_TRUE(classes);
  EXPECT_EQ(json::parse(classes->body), json::array());
}

TEST_F(BridgeTest, MemoSavedGoesToTheMainWindowOnly) {
  const std::string saved = R"({"saved":{"classId":"c1","studentIds":["s1","s2"]}})";
  // No stream is open yet, so there is no one to tell, and the command reports that as an error
  // instead of succeeding with the event lost.
  auto unheard = bridge_.invoke("memo", "memo_close", saved);
  ASSERT_TRUE(unheard);
  EXPECT_EQ(unheard->status, 400);
  EXPECT_EQ(json::parse(unheard->body),
            "메모를 저장했다고 본 창에 알리지 못했어요: 「main」 창이 알림을 받고 있지 않아요.");

  StreamReader main(bridge_.port(), bridge_.token("main"));
  StreamReader memo(bridge_.port(), bridge_.token("memo"));
  // The readers connect on their own threads. Waits up to 10 seconds (1000 times 10 ms) until both
  // windows are registered, because an event sent earlier would again find no listener.
  for (int i = 0; i < 1000 && (bridge_.streams().open_count("main") == 0 ||
                               bridge_.streams().open_count("memo") == 0);
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto heard = bridge_.invoke("memo", "memo_close", saved);
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->status, 200) << heard->body;
  // An empty line ends an event in the stream format, so after this the whole event has arrived
  // and can be compared exactly.
  ASSERT_TRUE(main.wait_for("\n\n"));
  EXPECT_EQ(main.text(),
            "event: memo:saved\ndata: {\"classId\":\"c1\",\"studentIds\":[\"s1\",\"s2\"]}\n\n");
  // Nothing reached the memo window; a null save only hides.
  auto closed = bridge_.invoke("memo", "memo_close", R"({"saved":null})");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->status, 200);
  // Checked last, so it covers both calls of memo_close.
  EXPECT_EQ(memo.text(), "");
}

TEST_F(BridgeTest, UploadChunksTravelAsRawBytesInOrder) {
  auto begun = bridge_.invoke("main", "upload_begin");
  ASSERT_TRUE(begun);
  ASSERT_EQ(begun->status, 200) << begun->body;
  const std::string token = json::parse(begun->body).get<std::string>();
  std::string chunk(8 * 1024 * 1024, '\0');
  // 7 is odd, so each run of 256 bytes holds every byte value once, including zero, line ends and
  // values that are not valid UTF-8. Handling the body as text would show when the bytes are read
  // back.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7);
  auto send = [&](std::uint64_t offset, const std::string& bytes,
                  std::string content_type = "application/octet-stream") {
    // The offset travels in a header because the body is the raw chunk itself.
    return bridge_.invoke("main", "upload_chunk", bytes,
                          {{"x-token", token}, {"x-offset", std::to_string(offset)}},
                          std::move(content_type));
  };
  auto first = send(0, chunk);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << first->body;
  // The answer is the number of bytes received so far, 8 * 1024 * 1024, which is also the offset
  // the next chunk has to carry.
  EXPECT_EQ(first->body, "8388608");
  auto second = send(chunk.size(), chunk);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200) << second->body;
  EXPECT_EQ(second->body, "16777216");
  // Sent again at offset 0 while 16777216 is expected. The refusal names both numbers, and the
  // chunk is not taken a second time.
  auto repeated = send(0, chunk);
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->status, 400);
  EXPECT_EQ(json::parse(repeated->body),
            "파일을 받다가 순서가 어긋났어요(16777216 ≠ 0). 다시 넣어 주세요.");
  // The offset is the right one here, so the content type alone is the reason for the refusal.
  auto as_json = send(2 * chunk.size(), "{}", "application/json");
  ASSERT_TRUE(as_json);
  EXPECT_EQ(as_json->status, 400);
  EXPECT_EQ(json::parse(as_json->body), "파일 조각이 올바르지 않아요.");

  auto range = bridge_.invoke(
      "main", "upload_range",
      json::object({{"token", token}, {"offset", chunk.size() - 100}, {"length", 300}}).dump());
  ASSERT_TRUE(range);
  EXPECT_EQ(range->status, 200);
  EXPECT_EQ(range->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(range->body, chunk.substr(chunk.size() - 100) + chunk.substr(0, 200));
}

// The bridge answers before reading the rest, so the client may see the refusal or only the
// closed connection while it is still sending; either way nothing reaches a command.
TEST_F(BridgeTest, OversizedBodiesAreRefused) {
  auto begun = bridge_.invoke("main", "upload_begin");
  ASSERT_TRUE(begun);
  const std::string token = json::parse(begun->body).get<std::string>();
  auto chunk =
      bridge_.invoke("main", "upload_chunk", std::string(kChunkBodyLimit + 1, 'x'),
                     {{"x-token", token}, {"x-offset", "0"}}, "application/octet-stream");
  // Without a response there is no status to check; the file size below still tells whether
  // anything was taken.
  if (chunk) {
    EXPECT_EQ(chunk->status, 413);
  }
  auto arguments =
      bridge_.invoke("main", "note_save", "\"" + std::string(kJsonBodyLimit, 'x') + "\"");
  if (arguments) {
    EXPECT_EQ(arguments->status, 413);
  }
  // upload_begin has already created the file, so a size of 0 means that no part of the refused
  // chunk was written.
  EXPECT_EQ(std::filesystem::file_size(bridge_.harness().root() / "uploads" / (token + ".bin")),
            0u);
  // A later call of normal size must still get through, so the refusals have not left the bridge
  // stuck.
  auto notes = bridge_.invoke("main", "note_list", R"({"studentId":"none"})");
  ASSERT_TRUE(notes);
  EXPECT_NE(notes->status, 413);
}

TEST_F(BridgeTest, ShortCallsAnswerWhileManyLongCallsStayOpen) {
  constexpr int kLongCalls = 12;
  std::vector<std::future<httplib::Result>> long_calls;
  for (int i = 0; i < kLongCalls; ++i) {
    // Each of these calls blocks until the release, so each needs a thread of its own.
    long_calls.push_back(
        std::async(std::launch::async, [this] { return bridge_.invoke("main", "ai_run", "{}"); }));
  }
  // Waits up to 30 seconds until all 12 calls are inside the handler. Short calls sent earlier
  // might be answered while threads are still free and would prove nothing.
  for (int i = 0; i < 3000 && bridge_.stand_ins().long_calls_started < kLongCalls; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(bridge_.stand_ins().long_calls_started.load(), kLongCalls);
  for (int i = 0; i < 20; ++i) {
    // Sent one after the other while the 12 calls are held, so a shared pool used up by long calls
    // would leave the first of them without an answer.
    auto response = bridge_.invoke("memo", "class_list");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
  }
  bridge_.stand_ins().release_long_calls();
  // After the release the held calls must finish normally, not be dropped.
  for (auto& call : long_calls) {
    auto response = call.get();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
  }
}

// Streams held open never starve the commands: a window keeps one stream, its newer one ends the
// older, and a flood of them (both windows' tokens) leaves the command threads free.
TEST_F(BridgeTest, AWindowsNewStreamEndsItsOlderOneAndCommandsStillAnswer) {
  constexpr int kStreams = 200;
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < kStreams; ++i) {
    // Held by pointer because a raw connection cannot be copied or moved. The vector keeps all 200
    // open until the test ends.
    streams.push_back(std::make_unique<RawConnection>(bridge_.port()));
    const std::string_view window = i % 2 == 0 ? "main" : "memo";
    // Only sends and does not wait for the answer, so many streams are requested before the server
    // has handled the first ones.
    ASSERT_TRUE(streams.back()->send(events_request(bridge_.port(), bridge_.token(window))));
  }
  auto classes =
      std::async(std::launch::async, [this] { return bridge_.invoke("main", "class_list"); });
  // Bounded at 5 seconds, far below the client's own timeout, so a command waiting behind the
  // streams fails the test.
  ASSERT_EQ(classes.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto answer = classes.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);

  // Which of a window's streams opened last depends on the server's threads; once every stream
  // has been handled, all but one of each window have been closed.
  std::vector<bool> closed(kStreams, false);
  int closed_count = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Two streams remain, one for each window, so 198 of the 200 have to close. The deadline ends
  // the loop when fewer do, and the count below then reports it.
  while (closed_count < kStreams - 2 && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < kStreams; ++i) {
      // With 1 ms for each stream, a pass over the open ones stays short. A stream not closed yet
      // is tried again in the next pass, and the bytes it has already received are read and
      // dropped.
      if (closed[i] || !streams[i]->closes_within(std::chrono::milliseconds(1))) continue;
      closed[i] = true;
      ++closed_count;
    }
  }
  EXPECT_EQ(closed_count, kStreams - 2);
  // The server's own count has to agree with what the clients see on their connections.
  EXPECT_EQ(bridge_.streams().open_count("main"), 1u);
  EXPECT_EQ(bridge_.streams().open_count("memo"), 1u);
  for (int i = 0; i < kStreams; ++i) {
    if (closed[i]) continue;
    SCOPED_TRACE(i);
    // The one stream left of each window stays open.
    EXPECT_FALSE(streams[i]->closes_within(std::chrono::milliseconds(200)));
  }
}

TEST(BridgePortTest, KeepsItsPortAcrossStartsAndMovesWhenItIsTaken) {
  testing::TempDir root;
  EventStreams streams;
  RecordingFunctions functions;
  platform::SystemRandom random;
  BridgeOptions options;
  // All three bridges share this file, through which the port is carried from one start to the
  // next.
  options.port_file = bridge_port_file(root.path());
  options.page = &test_page();
  int first_port = 0;
  {
    // The handler may be empty, as no command is called in this test.
    Bridge first({}, streams, functions, random, options);
    ASSERT_TRUE(first.start());
    // Copied out because the bridge is destroyed at the end of the block, which also frees the
    // port for the second one.
    first_port = first.port();
  }
  Bridge second({}, streams, functions, random, options);
  ASSERT_TRUE(second.start());
  EXPECT_EQ(second.port(), first_port);

  Bridge third({}, streams, functions, random, options);  // the port is held by `second`
  ASSERT_TRUE(third.start());
  // A taken port must not make the start fail; another one is chosen.
  EXPECT_NE(third.port(), first_port);
  std::ifstream kept(options.port_file);
  int kept_port = 0;
  kept >> kept_port;
  // The file follows the latest start, so it now names the third bridge's port although the second
  // one is still running.
  EXPECT_EQ(kept_port, third.port());
  // The mask leaves the read, write and execute bits of owner, group and others. What remains must
  // be mode 0600, so other users cannot read the port.
  EXPECT_EQ(fs::status(options.port_file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace mireudam::shell

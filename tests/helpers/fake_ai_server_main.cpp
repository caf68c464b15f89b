// fake_ai_server: the loopback AI service stand-in as a program of its own, for tests that run
// the real program (the page's browser tests).
//
//   fake_ai_server <script.json> <requests file>
//
// The script names the persona and the answers of each route, taken in turn (the last one
// repeats):
//   {"persona": "openai" | "gemini",
//    "generate": [{"text": "…", "delayMs": 20000}, {"status": 429, "body": "{…}"}],
//    "models": [...], "key": [...],
//    "generateIf": [{"contains": "…", "answers": [...]}]}
// With "generate" listed, a "generate" request whose body holds the text of a `generateIf` rule
// among its JSON strings (the first such rule) takes that rule's answers in turn instead, so that
// requests of one kind (a drafting request, a memory fold) keep their own order whatever else comes
// between. An answer is a status (200 unless given) with either `body` as sent or `text`, the
// persona's answer body around that text; `delayMs` holds it back before the headers (a client that
// goes away meanwhile gets nothing). It listens on 127.0.0.1, writes "port\n" as its first line of
// output, and appends every request to the requests file as one JSON line {"route", "method",
// "path", "body"} when it arrives. It runs until SIGTERM or SIGINT.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fake_ai_server.h"

namespace {

using mireudam::testing::ApiPersona;
using mireudam::testing::FakeAiServer;
using mireudam::testing::FakeAnswer;
using mireudam::testing::FakeRoute;
using mireudam::testing::RecordedRequest;

const char* route_name(FakeRoute route) {
  switch (route) {
    case FakeRoute::kGenerate:
      return "generate";
    case FakeRoute::kModels:
      return "models";
    case FakeRoute::kKey:
      return "key";
  }
  return "generate";
}

FakeAnswer answer_of(const nlohmann::json& entry, ApiPersona persona) {
  FakeAnswer answer;
  answer.status = entry.value("status", 200);
  if (entry.contains("text")) {
    const std::string text = entry.at("text").get<std::string>();
    answer.body = persona == ApiPersona::kOpenAi ? mireudam::testing::openai_answer_body(text)
                                                 : mireudam::testing::gemini_answer_body(text);
  } else {
    answer.body = entry.value("body", std::string("{}"));
  }
  answer.delay = std::chrono::milliseconds(entry.value("delayMs", 0));
  return answer;
}

// Every string of a JSON document, in document order, one a line.
void collect_strings(const nlohmann::json& value, std::string& out) {
  if (value.is_string()) {
    out += value.get<std::string>();
    out += '\n';
  } else if (value.is_structured()) {
    for (const auto& item : value) collect_strings(item, out);
  }
}

// Answers taken in turn; the last one repeats.
struct Answers {
  std::vector<nlohmann::json> list;
  std::size_t served = 0;

  const nlohmann::json& next() { return list[std::min(served++, list.size() - 1)]; }
};

struct ContentRule {
  std::string contains;
  Answers answers;
};

// The answers of each route in turn, recording each request first.
struct Script {
  ApiPersona persona = ApiPersona::kOpenAi;
  std::string requests_path;
  std::mutex mu;
  // Guarded by mu
  std::map<FakeRoute, Answers> routes;
  std::vector<ContentRule> generate_rules;

  FakeAnswer next(FakeRoute route, const RecordedRequest& request) {
    std::lock_guard lock(mu);
    record(route, request);
    if (route == FakeRoute::kGenerate && !generate_rules.empty()) {
      std::string strings;
      collect_strings(nlohmann::json::parse(request.body, nullptr, false), strings);
      for (ContentRule& rule : generate_rules) {
        if (strings.find(rule.contains) != std::string::npos) {
          return answer_of(rule.answers.next(), persona);
        }
      }
    }
    return answer_of(routes.at(route).next(), persona);
  }

  // Guarded by mu
  void record(FakeRoute route, const RecordedRequest& request) {
    std::ofstream out(requests_path, std::ios::app | std::ios::binary);
    out << nlohmann::json{{"route", route_name(route)},
                          {"method", request.method},
                          {"path", request.path},
                          {"body", request.body}}
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
    out.flush();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fake_ai_server <script.json> <requests file>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const nlohmann::json script = nlohmann::json::parse(text, nullptr, false);
  if (!script.is_object()) {
    std::cerr << "fake_ai_server: the script is not a JSON object\n";
    return 2;
  }
  auto state = std::make_shared<Script>();
  state->persona = script.value("persona", std::string("openai")) == "gemini" ? ApiPersona::kGemini
                                                                              : ApiPersona::kOpenAi;
  state->requests_path = argv[2];

  // The signals are waited for below, so no thread of the server takes them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  const auto rules = script.find("generateIf");
  if (rules != script.end() && rules->is_array()) {
    for (const nlohmann::json& rule : *rules) {
      if (!rule.is_object()) continue;
      const auto answers = rule.find("answers");
      if (answers == rule.end() || !answers->is_array() || answers->empty()) continue;
      state->generate_rules.push_back(
          {rule.value("contains", std::string()), {{answers->begin(), answers->end()}}});
    }
  }

  FakeAiServer server(state->persona);
  for (FakeRoute route : {FakeRoute::kGenerate, FakeRoute::kModels, FakeRoute::kKey}) {
    const auto found = script.find(route_name(route));
    if (found == script.end() || !found->is_array() || found->empty()) continue;
    state->routes[route].list.assign(found->begin(), found->end());
    server.respond(route, [state, route](const RecordedRequest& request) {
      return state->next(route, request);
    });
  }
  const std::string origin = server.origin();
  std::cout << origin.substr(origin.rfind(':') + 1) << std::endl;

  int signal_number = 0;
  sigwait(&stops, &signal_number);
  return 0;
}

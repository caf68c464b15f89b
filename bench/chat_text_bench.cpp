// Chat text scans, printed: the mention count of one student over a material text of 1, 2 and 4
// MB of repeated names, and the shared-sentence check of a text against a class's drafts of the
// same sizes. Both must stay linear (target: the 1 MB mention count under one second, and the
// time per MB flat as the text grows). Argument: the largest size in MB (default 4).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chat/context/internal/mention_count.h"
#include "chat/text/internal/shared_sentences.h"

namespace mireudam::chat {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void bench_mentions(std::size_t megabytes) {
  std::string text;
  while (text.size() < megabytes * 1'000'000) text += "김민수와 민수가 민수야 민수랑은 ";
  const auto start = std::chrono::steady_clock::now();
  const std::size_t count = context::student_mention_count(text, "김민수", std::string("민수"));
  const double took = seconds_since(start);
  std::printf("mentions  %zu MB: %8.3f s (%.3f s/MB, %zu hits)\n", megabytes, took,
              took / static_cast<double>(megabytes), count);
}

void bench_shared(std::size_t megabytes) {
  std::vector<std::string> others;
  std::string text;
  std::size_t total = 0;
  for (std::size_t i = 0; total < megabytes * 1'000'000; ++i) {
    const std::string sentence = "학생 " + std::to_string(i) + "번이 모둠 발표에서 자료를 정리함. ";
    others.push_back(sentence + "다른 장면도 있음.");
    text += sentence;
    total += sentence.size();
  }
  const auto start = std::chrono::steady_clock::now();
  const std::size_t shared = shared_sentences(text, others).size();
  const double took = seconds_since(start);
  std::printf("shared    %zu MB: %8.3f s (%.3f s/MB, %zu sentences)\n", megabytes, took,
              took / static_cast<double>(megabytes), shared);
}

}  // namespace
}  // namespace mireudam::chat

int main(int argc, char** argv) {
  const std::size_t largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
  for (std::size_t megabytes = 1; megabytes <= largest; megabytes *= 2) {
    mireudam::chat::bench_mentions(megabytes);
    mireudam::chat::bench_shared(megabytes);
  }
  return 0;
}

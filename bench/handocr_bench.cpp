// Handwriting recognition timings, printed: one recognition of a 400 × 90 crop against 40 names
// and against 321 number texts through the real ONNX Runtime, with the benchmark's model pair
// (hidden states [1, 80, 256], a decoder of a few matrix products to V = 128), beside the floor:
// the same Run calls of the bare binding on tensors made beforehand. Target: at most 1.15 × the
// floor for each. The rounds of the floor and of the recognition take turns, so a change of the
// machine's load weighs on both; the best round of each is compared (the medians are printed
// too). Then the peak memory of a first recognition against the 321 texts above the loaded
// model (the resident high-water mark, reset just before), at most 2 × the `hidden` and logits
// buffers of its largest chunk; and `owner_scores` for 60 head pages, 40 students and two pages a
// student: at most 5 ms a call.
//
//   mireudam_handocr_bench [rounds]
//
// rounds: how many rounds to time (default 40; 1 runs one round, for a quick check). The library
// is $MIREUDAM_TEST_ONNXRUNTIME, else the one the build found; without one the benchmark says so
// and stops (exit 0).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/onnx_runtime.h"
#include "scan/handocr/crop_preparation.h"
#include "scan/handocr/model_loading.h"
#include "scan/handocr/onnx_handwriting_model.h"
#include "scan/owner/log_softmax.h"
#include "scan/owner/owner_scores.h"

namespace mireudam::scan {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kGoalRatio = 1.15;
constexpr double kOwnerGoalMs = 5.0;
// The benchmark pair's hidden states [1, kSteps, kHiddenWidth] and logits width.
constexpr double kSteps = 80, kHiddenWidth = 256, kLogitsWidth = 128;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The process's resident memory (VmRSS) or its high-water mark (VmHWM), in bytes.
std::optional<double> status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024.0;
  }
  return std::nullopt;
}

// Resets the high-water mark to the current resident size.
bool reset_high_water() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

template <class F>
double best_ms(int rounds, F&& run) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    run();
    best = std::min(best, ms_since(start));
  }
  return best;
}

ocr::GrayPicture drawn_crop() {
  std::mt19937 random(400);
  ocr::GrayPicture crop{400, 90, std::vector<std::uint8_t>(400 * 90, 230)};
  for (int stroke = 0; stroke < 12; ++stroke) {
    int x = 60 + int(random() % 280), y = 25 + int(random() % 40);
    for (int step = 0; step < 30; ++step) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int px = std::clamp(x + dx, 0, 399), py = std::clamp(y + dy, 0, 89);
          crop.pixels[std::size_t(py) * 400 + std::size_t(px)] = 40;
        }
      }
      x = std::clamp(x + int(random() % 5) - 2, 0, 399);
      y = std::clamp(y + int(random() % 5) - 2, 0, 89);
    }
  }
  return crop;
}

std::vector<std::string> names(std::size_t count) {
  const char* const family[] = {"김", "이", "박", "최", "정", "강", "조", "윤"};
  const char* const given[] = {"민준", "서연", "지호", "유나", "도윤", "하은", "시우", "지민"};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(std::string(family[i % 8]) + given[(i / 8) % 8]);
  return out;
}

std::vector<std::string> number_texts(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; out.size() < count; ++i) {
    const std::size_t n = i % 40 + 1;
    const std::string two = (n < 10 ? "0" : "") + std::to_string(n);
    const std::string forms[] = {two, "1-3-" + std::to_string(n), "103" + two, "2 10 " + std::to_string(n)};
    for (const std::string& form : forms) {
      if (out.size() < count) out.push_back(form);
    }
  }
  return out;
}

// The floor: the recognition's own Run calls on inputs made before the clock starts.
struct Floor {
  std::vector<float> pixels;
  std::vector<std::vector<std::int64_t>> ids;
  std::vector<std::vector<float>> hidden;
  std::vector<std::int64_t> steps_width;  // T, D
};

Floor make_floor(platform::InferenceSession& encoder, const handocr::HandocrVocab& vocab,
                 const ocr::GrayPicture& crop, const std::vector<std::string>& candidates) {
  Floor floor;
  floor.pixels = handocr::handwriting_tensor(
      handocr::fit_handwriting_canvas(handocr::prepare_handwriting_crop(crop).picture));
  auto hidden = encoder.run({platform::float_input("pixel_values", floor.pixels, {1, 3, 64, 640})});
  floor.steps_width = {hidden->shape[1], hidden->shape[2]};
  for (std::size_t first = 0; first < candidates.size(); first += handocr::kScoringChunk) {
    const std::size_t n = std::min(handocr::kScoringChunk, candidates.size() - first);
    std::size_t length = 0;
    std::vector<std::vector<std::uint32_t>> tokens;
    for (std::size_t b = 0; b < n; ++b) {
      tokens.push_back(handocr::candidate_tokens(vocab, candidates[first + b]));
      length = std::max(length, tokens.back().size());
    }
    std::vector<std::int64_t> ids(n * length, vocab.pad);
    for (std::size_t b = 0; b < n; ++b) {
      ids[b * length] = vocab.bos;
      for (std::size_t t = 0; t + 1 < tokens[b].size(); ++t) ids[b * length + t + 1] = tokens[b][t];
    }
    std::vector<float> repeated;
    for (std::size_t b = 0; b < n; ++b) repeated.insert(repeated.end(), hidden->data.begin(), hidden->data.end());
    floor.ids.push_back(std::move(ids));
    floor.hidden.push_back(std::move(repeated));
  }
  return floor;
}

void run_floor(platform::InferenceSession& encoder, platform::InferenceSession& decoder,
               const Floor& floor) {
  (void)encoder.run({platform::float_input("pixel_values", floor.pixels, {1, 3, 64, 640})});
  for (std::size_t c = 0; c < floor.ids.size(); ++c) {
    const auto n = std::int64_t(floor.hidden[c].size() / std::size_t(floor.steps_width[0] * floor.steps_width[1]));
    (void)decoder.run({platform::int64_input("input_ids", floor.ids[c], {n, std::int64_t(floor.ids[c].size()) / n}),
                       platform::float_input("hidden", floor.hidden[c],
                                             {n, floor.steps_width[0], floor.steps_width[1]})});
  }
}

int run(int rounds) {
  const char* variable = std::getenv("MIREUDAM_TEST_ONNXRUNTIME");
  const fs::path library = variable != nullptr && *variable ? variable : MIREUDAM_BENCH_ONNXRUNTIME;
  if (library.empty() || !fs::is_regular_file(library)) {
    std::printf("no ONNX Runtime library (MIREUDAM_TEST_ONNXRUNTIME): nothing measured\n");
    return 0;
  }
  const fs::path fixtures = fs::path(MIREUDAM_HANDOCR_FIXTURES);
  const fs::path folder = fs::temp_directory_path() / ("mireudam-handocr-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fs::copy_file(fixtures / "bench_encoder.onnx", folder / "encoder.onnx");
  fs::copy_file(fixtures / "bench_decoder.onnx", folder / "decoder.onnx");
  fs::copy_file(fixtures / "vocab.json", folder / "vocab.json");
  fs::create_symlink(fs::absolute(library), folder / "libonnxruntime.so.1");

  handocr::HandocrLoader loader(handocr::HandocrPlaces{folder, std::nullopt});
  auto model = loader.load_model();
  auto runtime = platform::start_onnx_runtime(library);
  if (!model || !runtime) {
    std::printf("loading failed: %s\n", !model ? model.error().c_str() : runtime.error().c_str());
    fs::remove_all(folder);
    return 1;
  }
  auto encoder = (*runtime)->open_session(folder / "encoder.onnx", 4);
  auto decoder = (*runtime)->open_session(folder / "decoder.onnx", 4);
  if (!encoder || !decoder) {
    std::printf("opening the floor's sessions failed\n");
    fs::remove_all(folder);
    return 1;
  }
  const ocr::GrayPicture crop = drawn_crop();
  bool missed = false;

  // Memory first, while neither the runtime's arena nor the allocator has served a recognition.
  {
    const std::vector<std::string> candidates = number_texts(321);
    std::size_t length = 0;
    for (std::size_t b = 0; b < std::min(candidates.size(), handocr::kScoringChunk); ++b) {
      length = std::max(length, handocr::candidate_tokens((*model)->vocab(), candidates[b]).size());
    }
    const double chunk = double(handocr::kScoringChunk);
    const double buffers = (chunk * kSteps * kHiddenWidth + chunk * double(length) * kLogitsWidth) * sizeof(float);
    const auto before = status_bytes("VmRSS");
    const bool reset = reset_high_water();
    const bool ok = bool((*model)->recognize(crop, candidates));
    const auto peak = status_bytes("VmHWM");
    if (!ok || !before || !peak || !reset) {
      std::printf("peak memory: not measured (%s)\n", ok ? "no /proc/self high-water mark" : "recognition failed");
    } else {
      const double above = *peak - *before;
      std::printf("peak memory of a first recognition against 321 texts above the loaded model: %.1f MB "
                  "(target %.1f MB: 2 x hidden and logits of the largest chunk, %.1f MB)\n",
                  above / 1e6, 2 * buffers / 1e6, buffers / 1e6);
      missed = missed || above > 2 * buffers;
    }
  }

  for (const auto& [label, candidates] :
       {std::pair<const char*, std::vector<std::string>>{"40 names", names(40)},
        std::pair<const char*, std::vector<std::string>>{"321 number texts", number_texts(321)}}) {
    const Floor floor = make_floor(**encoder, (*model)->vocab(), crop, candidates);
    // One untimed turn of each, then the timed turns, the order swapped every round.
    run_floor(**encoder, **decoder, floor);
    (void)(*model)->recognize(crop, candidates);
    std::vector<double> bare, whole;
    for (int r = 0; r < rounds; ++r) {
      for (int turn = 0; turn < 2; ++turn) {
        if ((r + turn) % 2 == 0) {
          bare.push_back(best_ms(1, [&] { run_floor(**encoder, **decoder, floor); }));
        } else {
          whole.push_back(best_ms(1, [&] { (void)(*model)->recognize(crop, candidates); }));
        }
      }
    }
    // Each round's pair ran back to back, under much the same load.
    std::vector<double> paired;
    for (std::size_t r = 0; r < whole.size(); ++r) paired.push_back(whole[r] / bare[r]);
    const double best_bare = *std::min_element(bare.begin(), bare.end());
    const double best_whole = *std::min_element(whole.begin(), whole.end());
    const double ratio = best_whole / best_bare;
    std::printf("recognition, %s: %.2f ms (floor %.2f ms, %.3f x, target %.2f x); medians %.2f / %.2f ms, "
                "%.3f x; median of the rounds' ratios %.3f x\n",
                label, best_whole, best_bare, ratio, kGoalRatio, median(whole), median(bare),
                median(whole) / median(bare), median(paired));
    missed = missed || ratio > kGoalRatio;
  }
  fs::remove_all(folder);

  std::mt19937 random(60);
  std::normal_distribution<double> noise(0.0, 3.0);
  std::vector<owner::PageEvidence> pages;
  for (std::size_t p = 0; p < 60; ++p) {
    std::vector<double> name(40), number(40);
    for (std::size_t s = 0; s < 40; ++s) {
      name[s] = noise(random) + (s == p / 2 % 40 ? 8 : 0);
      number[s] = noise(random) + (s == p / 2 % 40 ? 8 : 0);
    }
    pages.push_back({owner::log_softmax_scores(name), owner::log_softmax_scores(number)});
  }
  const double owners = best_ms(rounds * 4, [&] { (void)owner::owner_scores(pages, 40, 2); });
  std::printf("owner_scores, 60 pages, 40 students, 2 each: %.3f ms (target %.1f ms)\n", owners,
              kOwnerGoalMs);
  missed = missed || owners > kOwnerGoalMs;
  return missed ? 1 : 0;
}

}  // namespace
}  // namespace mireudam::scan

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  const int missed = mireudam::scan::run(rounds);
  // A quick round checks that the benchmark runs; its figures mean nothing.
  return rounds == 1 ? 0 : missed;
}

#include "scan/handocr/onnx_handwriting_model.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scan/handocr/crop_preparation.h"
#include "text/unicode_forms.h"
#include "text/utf8.h"
#include "util/run_parallel.h"

namespace mireudam::scan::handocr {
namespace {

constexpr const char* kStopped = "손글씨 인식이 멈췄습니다";
constexpr const char* kUnexpectedOutput = "손글씨 인식 모델의 출력이 예상과 다릅니다";

// A chunk's copying of the encoder output and its scoring are shared among this many threads
// (the runtime's own count inside a run) once they are large enough to gain from it: copies of
// at least kLargeCopyBytes (which also bypass the cache), scoring of at least
// kParallelScoreLogits logits. Smaller ones stay on the calling thread: starting threads costs
// more than it saves there, the more so on a busy machine.
constexpr unsigned kChunkThreads = 4;
constexpr std::size_t kLargeCopyBytes = std::size_t(8) << 20;
constexpr std::size_t kParallelScoreLogits = std::size_t(1) << 17;
constexpr std::size_t kScoreTaskCandidates = 8;

// Copies `count` floats with stores that bypass the cache, for copies far larger than it: the
// lines they would fill are not read again before they are replaced, and filling them costs a
// read of each first.
void stream_copy(const float* from, std::size_t count, float* to) {
#if defined(__SSE2__)
  std::size_t i = 0;
  for (; i < count && reinterpret_cast<std::uintptr_t>(to + i) % 16 != 0; ++i) to[i] = from[i];
  for (; i + 4 <= count; i += 4) _mm_stream_ps(to + i, _mm_loadu_ps(from + i));
  for (; i < count; ++i) to[i] = from[i];
  _mm_sfence();  // before another thread reads them
#else
  std::copy_n(from, count, to);
#endif
}

// Runs task(0) … task(count − 1) on up to `threads` threads, or on this one alone when no thread
// can be started; a task may then run twice, so each one writes its results afresh.
template <class Task>
void share_out(std::size_t count, unsigned threads, const Task& task) {
  try {
    util::run_parallel(count, threads, task);
    return;
  } catch (const std::system_error&) {
  }
  for (std::size_t i = 0; i < count; ++i) task(i);
}

// The product of `factors`, or none when one is negative or the product overflows.
std::optional<std::size_t> checked_product(std::initializer_list<std::int64_t> factors) {
  std::size_t product = 1;
  for (std::int64_t factor : factors) {
    if (factor < 0) return std::nullopt;
    const auto f = static_cast<std::size_t>(factor);
    if (f != 0 && product > std::numeric_limits<std::size_t>::max() / f) return std::nullopt;
    product *= f;
  }
  return product;
}

bool shape_has_negative(const std::vector<std::int64_t>& shape) {
  for (std::int64_t d : shape) {
    if (d < 0) return true;
  }
  return false;
}

// The log-probability of target `y` in one row of logits; −∞ when the row holds a NaN or +∞ or
// only −∞ (the candidate cannot be scored from it).
double log_probability(const float* z, std::size_t width, std::size_t y) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  float m = -kInfinity;
  bool unusable = false;
  for (std::size_t v = 0; v < width; ++v) {
    unusable = unusable || !(z[v] < kInfinity);  // NaN or +∞
    m = z[v] > m ? z[v] : m;
  }
  if (unusable || m == -kInfinity) return -std::numeric_limits<double>::infinity();
  double sum = 0.0;
  for (std::size_t v = 0; v < width; ++v) sum += std::exp(static_cast<double>(z[v] - m));
  return static_cast<double>(z[y] - m) - std::log(sum);
}

}  // namespace

std::vector<std::uint32_t> candidate_tokens(const HandocrVocab& vocab, std::string_view text) {
  std::vector<std::uint32_t> tokens{vocab.bos};
  for (char32_t c : text::to_code_points(text::to_nfd(text))) {
    if (auto found = vocab.vocab.find(c); found != vocab.vocab.end()) tokens.push_back(found->second);
  }
  tokens.push_back(vocab.eos);
  return tokens;
}

OnnxHandwritingModel::OnnxHandwritingModel(HandocrVocab vocab,
                                           std::unique_ptr<platform::InferenceSession> encoder,
                                           std::unique_ptr<platform::InferenceSession> decoder,
                                           HandocrVariant variant)
    : vocab_(std::move(vocab)),
      variant_(variant),
      encoder_(std::move(encoder)),
      decoder_(std::move(decoder)) {}

Result<std::vector<double>> OnnxHandwritingModel::recognize(
    const ocr::GrayPicture& crop, const std::vector<std::string>& candidates) const {
  auto hidden = encode(crop);
  if (!hidden) return fail(std::move(hidden).error());
  std::vector<double> scores;
  scores.reserve(candidates.size());
  for (std::size_t first = 0; first < candidates.size(); first += kScoringChunk) {
    const std::size_t count = std::min(kScoringChunk, candidates.size() - first);
    auto chunk = score_chunk(*hidden, candidates, first, count);
    if (!chunk) return fail(std::move(chunk).error());
    scores.insert(scores.end(), chunk->begin(), chunk->end());
  }
  return scores;
}

Result<OnnxHandwritingModel::Hidden> OnnxHandwritingModel::encode(
    const ocr::GrayPicture& crop) const {
  const std::vector<float> pixels =
      handwriting_tensor(fit_handwriting_canvas(prepare_handwriting_crop(crop).picture));
  try {
    auto guard = encoder_mu_.lock();
    if (!guard) return fail(kStopped);
    auto output = encoder_->run({platform::float_input(
        "pixel_values", pixels, {1, 3, kCanvasHeight, kCanvasWidth})});
    if (!output) return fail(std::move(output).error());
    const std::vector<std::int64_t>& shape = output->shape;
    if (shape.size() < 3 || shape_has_negative(shape) || shape[1] <= 0) return fail(kUnexpectedOutput);
    const auto values = checked_product({shape[1], shape[2]});
    if (!values || *values != output->data.size()) return fail(kUnexpectedOutput);
    return Hidden{std::move(output->data), shape[1], shape[2]};
  } catch (...) {
    return fail(kStopped);
  }
}

Result<std::vector<double>> OnnxHandwritingModel::score_chunk(
    const Hidden& hidden, const std::vector<std::string>& candidates, std::size_t first,
    std::size_t count) const {
  std::vector<std::vector<std::uint32_t>> tokens;
  std::size_t length = 0;
  for (std::size_t b = 0; b < count; ++b) {
    tokens.push_back(candidate_tokens(vocab_, candidates[first + b]));
    length = std::max(length, tokens.back().size());
  }
  std::vector<std::int64_t> input_ids(count * length, vocab_.pad);
  std::vector<std::int64_t> targets(count * length, -1);
  for (std::size_t b = 0; b < count; ++b) {
    input_ids[b * length] = vocab_.bos;
    for (std::size_t t = 0; t < tokens[b].size(); ++t) {
      if (t + 1 < tokens[b].size()) input_ids[b * length + t + 1] = tokens[b][t];
      targets[b * length + t] = tokens[b][t];
    }
  }
  // The encoder output once for each candidate: written, never read, before the run.
  const std::size_t one = hidden.data.size();
  const auto repeated = std::make_unique_for_overwrite<float[]>(one * count);
  const bool large = one * count * sizeof(float) >= kLargeCopyBytes;
  const auto copy = [&](std::size_t b) {
    if (large) {
      stream_copy(hidden.data.data(), one, repeated.get() + b * one);
    } else {
      std::copy(hidden.data.begin(), hidden.data.end(), repeated.get() + b * one);
    }
  };
  share_out(count, large ? kChunkThreads : 1, copy);
  const auto n = static_cast<std::int64_t>(count);
  const auto l = static_cast<std::int64_t>(length);
  try {
    auto guard = decoder_mu_.lock();
    if (!guard) return fail(kStopped);
    auto output = decoder_->run(
        {platform::int64_input("input_ids", input_ids, {n, l}),
         platform::TensorInput{"hidden", platform::TensorElement::f32, repeated.get(), one * count,
                               {n, hidden.steps, hidden.width}}});
    if (!output) return fail(std::move(output).error());
    const std::vector<std::int64_t>& shape = output->shape;
    if (shape.size() < 3 || shape_has_negative(shape) || shape[2] <= 0) return fail(kUnexpectedOutput);
    const auto values = checked_product({n, l, shape[2]});
    if (!values || *values != output->data.size()) return fail(kUnexpectedOutput);
    const auto width = static_cast<std::size_t>(shape[2]);
    for (std::int64_t y : targets) {
      if (y >= shape[2]) return fail(kUnexpectedOutput);
    }
    std::vector<double> scores(count, 0.0);
    // Each candidate's sum is made by one thread in position order, so the scores do not depend
    // on how the candidates are shared out.
    const auto score = [&](std::size_t task) {
      const std::size_t end = std::min(count, (task + 1) * kScoreTaskCandidates);
      for (std::size_t b = task * kScoreTaskCandidates; b < end; ++b) {
        scores[b] = 0.0;
        for (std::size_t t = 1; t < length; ++t) {
          const std::int64_t y = targets[b * length + t];
          if (y == -1) continue;
          const float* row = output->data.data() + (b * length + t) * width;
          const double term = log_probability(row, width, static_cast<std::size_t>(y));
          if (std::isinf(term)) {
            scores[b] = term;
            break;
          }
          scores[b] += term;
        }
      }
    };
    const std::size_t tasks = (count + kScoreTaskCandidates - 1) / kScoreTaskCandidates;
    share_out(tasks, output->data.size() >= kParallelScoreLogits ? kChunkThreads : 1, score);
    return scores;
  } catch (...) {
    return fail(kStopped);
  }
}

}  // namespace mireudam::scan::handocr

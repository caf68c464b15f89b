/*
 * Checks how OnnxHandwritingModel turns a crop and a list of candidate texts into one
 * log-probability per candidate. The encoder runs once per crop; its output is repeated for the
 * rows of a decoder batch of up to 320 candidates, and the decoder's logits are summed over the
 * tokens of each candidate. Fake sessions take the place of both networks: they record their
 * inputs and answer from a script or a function. make_model wires them up, and the tests then read
 * scores, errors and recorded runs. Failures, broken sessions and concurrent callers are covered
 * too.
 */
#include "scan/handocr/onnx_handwriting_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_inference_session.h"

namespace mireudam::scan::handocr {
namespace {

using platform::FloatTensor;
using testing::FakeInferenceSession;
using testing::RecordedInput;
using testing::ScriptedAnswer;

// The number of logits per position. The ids in test_vocab go up to 6, so they all fit, and id 7
// belongs to no letter.
constexpr std::int64_t kWidth = 8;  // V
constexpr const char* kUnexpected = "손글씨 인식 모델의 출력이 예상과 다릅니다";
constexpr const char* kStopped = "손글씨 인식이 멈췄습니다";

// pad 0, bos 1, eos 2, then a, ᄀ, ᅵ, ᆷ.
HandocrVocab test_vocab() {
  HandocrVocab vocab;
  vocab.pad = 0;
  vocab.bos = 1;
  vocab.eos = 2;
  // Korean is stored as single conjoining letters, not syllables: 김 is found only after it is
  // taken apart into U+1100, U+1175 and U+11B7, which gives 4, 5, 6.
  vocab.vocab = {{U'a', 3}, {U'\u1100', 4}, {U'\u1175', 5}, {U'\u11B7', 6}};
  return vocab;
}

// One picture, two steps, three values per step. The six values differ, so a copy that is shifted
// or mixed up shows.
const FloatTensor kHidden{{1, 2, 3}, {1, 2, 3, 4, 5, 6}};

// Logits of the decoder's input shape: `value(b, t, v)`.
FakeInferenceSession::Answer logits(std::function<float(std::size_t, std::size_t, std::size_t)> value) {
  // The function is captured by copy because the returned answer outlives this call. Values are
  // appended row by row and position by position, so the logit of (b, t, v) lies at (b * l + t) *
  // 8 + v.
  return [value](const std::vector<RecordedInput>& inputs) -> ScriptedAnswer {
    const std::int64_t n = inputs[0].shape[0], l = inputs[0].shape[1];
    FloatTensor out{{n, l, kWidth}, {}};
    for (std::int64_t b = 0; b < n; ++b) {
      for (std::int64_t t = 0; t < l; ++t) {
        for (std::int64_t v = 0; v < kWidth; ++v) out.data.push_back(value(b, t, v));
      }
    }
    return out;
  };
}

// The model owns both sessions. The two plain pointers are for looking at the recorded runs and
// are valid only as long as the model lives.
struct Fixture {
  FakeInferenceSession* encoder;
  FakeInferenceSession* decoder;
  std::shared_ptr<OnnxHandwritingModel> model;
};

// Tests give the decoder either a function, which can fit its answer to the shape of the input, or
// a script of fixed answers and failures.
Fixture make_model(std::vector<ScriptedAnswer> encoder_script, FakeInferenceSession::Answer decoder,
                   std::vector<ScriptedAnswer> decoder_script = {}) {
  auto encoder = std::make_unique<FakeInferenceSession>(std::move(encoder_script));
  auto decoder_session =
      std::make_unique<FakeInferenceSession>(std::move(decoder_script), std::move(decoder));
  // The pointers must be taken before the sessions are moved into the model, since the move leaves
  // both unique_ptrs null.
  Fixture f{encoder.get(), decoder_session.get(), nullptr};
  f.model = std::make_shared<OnnxHandwritingModel>(test_vocab(), std::move(encoder),
                                                   std::move(decoder_session), HandocrVariant::fp32);
  return f;
}

const ocr::GrayPicture kCrop{20, 10, std::vector<std::uint8_t>(200, 230)};

TEST(HandwritingScoringTest, TokensOfCandidates) {
  const HandocrVocab vocab = test_vocab();
  EXPECT_EQ(candidate_tokens(vocab, "김"), (std::vector<std::uint32_t>{1, 4, 5, 6, 2}));
  // Letters outside the vocabulary are dropped without an error, so what remains is bos and eos.
  EXPECT_EQ(candidate_tokens(vocab, "xyz"), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(candidate_tokens(vocab, ""), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(candidate_tokens(vocab, "a김"), (std::vector<std::uint32_t>{1, 3, 4, 5, 6, 2}));
}

TEST(HandwritingScoringTest, ChunksRowsAndScoresInOrder) {
  // Even logits: every scored position adds −ln V, so a candidate of k letters scores −(k+1) ln V.
  Fixture f = make_model({kHidden}, logits([](auto, auto, auto) { return 0.5f; }));
  std::vector<std::string> candidates;
  // Candidates have 0 to 4 letters in turn. There are 321 of them, one more than a chunk holds, so
  // the last (320 % 5 = 0 letters) lands alone in a second decoder run.
  for (int i = 0; i < 321; ++i) candidates.push_back(std::string(std::size_t(i % 5), 'a'));
  candidates[7] = "xyz";  // nothing in the vocabulary: bos and eos only
  auto scores = f.model->recognize(kCrop, candidates);
  ASSERT_TRUE(scores) << scores.error();
  ASSERT_EQ(scores->size(), 321u);
  for (std::size_t i = 0; i < 321; ++i) {
    // With eight equal logits a position adds -ln 8, about -2.079. Two letters and the eos make
    // three positions, about -6.238; the leading bos is not scored.
    const double letters = i == 7 ? 0 : double(i % 5);
    EXPECT_NEAR((*scores)[i], -(letters + 1) * std::log(double(kWidth)), 1e-9) << i;
  }
  // One encoder run serves both decoder chunks.
  ASSERT_EQ(f.encoder->runs().size(), 1u);
  const RecordedInput pixels = f.encoder->runs()[0][0];
  EXPECT_EQ(pixels.name, "pixel_values");
  // The 20 by 10 gray crop reaches the encoder as three channels of 64 by 640.
  EXPECT_EQ(pixels.shape, (std::vector<std::int64_t>{1, 3, 64, 640}));

  const auto runs = f.decoder->runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0][0].name, "input_ids");
  // The width follows the longest candidate of the chunk: bos, four letters and eos make 6. The
  // second chunk is padded to its own longest, hence 2 below.
  EXPECT_EQ(runs[0][0].shape, (std::vector<std::int64_t>{320, 6}));
  EXPECT_EQ(runs[1][0].shape, (std::vector<std::int64_t>{1, 2}));  // "" alone: bos, eos
  // Row 2 ("aa"): bos, bos, a, a, then padding; row 7 ("xyz"): bos, bos, padding.
  const std::vector<std::int64_t>& ids = runs[0][0].integers;
  // The input is the token list moved right by one, with a second bos in front, so the logits at
  // position t judge token t. The final eos is a target and never an input: "aa" has tokens 1, 3,
  // 3, 2 but feeds 1, 1, 3, 3. Rows are 6 wide, so row 2 starts at 12 and row 7 at 42.
  EXPECT_EQ(std::vector<std::int64_t>(ids.begin() + 12, ids.begin() + 18),
            (std::vector<std::int64_t>{1, 1, 3, 3, 0, 0}));
  EXPECT_EQ(std::vector<std::int64_t>(ids.begin() + 42, ids.begin() + 48),
            (std::vector<std::int64_t>{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(runs[0][1].name, "hidden");
  EXPECT_EQ(runs[0][1].shape, (std::vector<std::int64_t>{320, 2, 3}));
  ASSERT_EQ(runs[0][1].floats.size(), 320u * 6);
  for (std::size_t b = 0; b < 320; ++b) {
    EXPECT_EQ(std::vector<float>(runs[0][1].floats.begin() + std::ptrdiff_t(b * 6),
                                 runs[0][1].floats.begin() + std::ptrdiff_t(b * 6 + 6)),
              kHidden.data);
  }
}

TEST(HandwritingScoringTest, ScoresFollowTheLogits) {
  // Row b: the target's logit is b higher than the others at every position.
  Fixture f = make_model({kHidden}, logits([](std::size_t b, std::size_t, std::size_t v) {
                           // Tokens 3 and 2 are the letter a and eos, the two targets of the
                           // candidate "a". Using the row number as the logit makes two equal
                           // candidates score differently, which shows that each reads its own
                           // row.
                           return v == 3 || v == 2 ? float(b) : 0.0f;
                         }));
  auto scores = f.model->recognize(kCrop, {"a", "a"});
  ASSERT_TRUE(scores) << scores.error();
  // Positions 1 (a) and 2 (eos); tokens 2 and 3 share the high logit.
  auto expected = [](double high) {
    // Two targets share the high logit and six other tokens have logit 0. Row 0 gives 2 * (0 - ln
    // 8), about -4.159; row 1 gives 2 * (1 - ln(2e + 6)), about -2.874.
    return 2 * (high - std::log(2 * std::exp(high) + (kWidth - 2)));
  };
  EXPECT_NEAR((*scores)[0], expected(0), 1e-6);
  EXPECT_NEAR((*scores)[1], expected(1), 1e-6);
}

TEST(HandwritingScoringTest, ALargeChunkScoresEachCandidateAsAlone) {
  // A chunk this large is copied (past the cache, each copy starting off the 16-byte grid) and
  // scored on several threads. Each row's logits follow its own input token and position only (a
  // NaN where the token is ᄀ at position 3), so every candidate must score exactly as it does
  // alone, and every row of `hidden` must be the encoder output.
  constexpr std::int64_t kSteps = 63, kDepth = 130, kWide = 128;
  // 63 * 130 floats are 32,760 bytes, which leaves a remainder of 8 when divided by 16. Successive
  // copies therefore alternate in alignment, and 320 of them fill about 10 MB.
  FloatTensor hidden{{1, kSteps, kDepth}, {}};
  // The pattern repeats after 97 values, which does not divide the 130 of a step, so a copy that
  // is off by one step does not match.
  for (std::int64_t i = 0; i < kSteps * kDepth; ++i) hidden.data.push_back(float(i % 97) / 7.0f);
  const auto answer = [](const std::vector<RecordedInput>& inputs) -> ScriptedAnswer {
    const std::int64_t n = inputs[0].shape[0], l = inputs[0].shape[1];
    FloatTensor out{{n, l, kWide}, {}};
    for (std::int64_t row = 0; row < n * l; ++row) {
      const std::int64_t id = inputs[0].integers[std::size_t(row)], t = row % l;
      for (std::int64_t v = 0; v < kWide; ++v) {
        // Because the input is moved right by one, ᄀ stands at position 3 when exactly one letter
        // comes before it, as in "a김a". In "김" it stands at 2 and in "aa김" at 4, and those rows
        // keep usable logits.
        out.data.push_back(id == 4 && t == 3 ? std::numeric_limits<float>::quiet_NaN()
                                             : std::sin(float(id * 7 + v) * 0.37f + float(t)));
      }
    }
    return out;
  };
  const char* const pieces[] = {"", "a", "김", "aa김", "김a", "a김a"};
  std::vector<std::string> candidates;
  // The two cycles, 6 and 4 long, meet again after 12, so candidate i returns at i + 12, i + 24
  // and so on, in different rows of the chunk.
  for (std::size_t i = 0; i < 320; ++i) candidates.push_back(pieces[i % 6] + std::string(i % 4, 'a'));
  Fixture f = make_model({hidden}, answer);
  auto together = f.model->recognize(kCrop, candidates);
  ASSERT_TRUE(together) << together.error();
  ASSERT_EQ(together->size(), 320u);
  const auto runs = f.decoder->runs();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0][1].floats.size(), 320u * hidden.data.size());
  for (std::size_t b = 0; b < 320; ++b) {
    ASSERT_TRUE(std::equal(hidden.data.begin(), hidden.data.end(),
                           runs[0][1].floats.begin() + std::ptrdiff_t(b * hidden.data.size())))
        << b;
  }
  std::size_t unusable = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    Fixture alone = make_model({hidden}, answer);
    auto score = alone.model->recognize(kCrop, {candidates[i]});
    ASSERT_TRUE(score) << score.error();
    // The comparison is exact on purpose: neither the padding to a longer neighbor, nor the row,
    // nor the thread that scored it may change a single bit.
    for (std::size_t b = i; b < 320; b += 12) EXPECT_EQ((*together)[b], (*score)[0]) << b;
    unusable += std::isinf((*score)[0]) ? 1 : 0;
  }
  EXPECT_GT(unusable, 0u);  // the NaN rows were met
}

TEST(HandwritingScoringTest, LogitsThatAreNotNumbers) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Fixture f = make_model({kHidden}, logits([=](std::size_t b, std::size_t t, std::size_t v) {
                           // For the candidate "a" positions 1 and 2 are scored. Token 5 is not a
                           // target there, yet one NaN among the logits of a scored position makes
                           // the whole candidate impossible, and so does a positive infinity.
                           if (b == 1 && t == 1 && v == 5) return kNaN;
                           if (b == 2 && t == 2 && v == 0) return kInf;
                           if (b == 3 && t == 1) return -kInf;
                           if (b == 4 && v == 0) return -kInf;  // probability 0 of one token
                           return 0.0f;
                         }));
  auto scores = f.model->recognize(kCrop, {"a", "a", "a", "a", "a"});
  ASSERT_TRUE(scores) << scores.error();
  const double even = -2 * std::log(double(kWidth));
  EXPECT_NEAR((*scores)[0], even, 1e-9);
  EXPECT_EQ((*scores)[1], -std::numeric_limits<double>::infinity());
  EXPECT_EQ((*scores)[2], -std::numeric_limits<double>::infinity());
  EXPECT_EQ((*scores)[3], -std::numeric_limits<double>::infinity());
  // A single logit of minus infinity is legitimate: it takes one token out of the sum, so the
  // other seven share the probability, giving -2 ln 7, about -3.892.
  EXPECT_NEAR((*scores)[4], -2 * std::log(double(kWidth - 1)), 1e-9);
}

TEST(HandwritingScoringTest, EmptyListRunsTheEncoderOnly) {
  Fixture f = make_model({kHidden}, logits([](auto, auto, auto) { return 0.0f; }));
  auto scores = f.model->recognize(kCrop, {});
  ASSERT_TRUE(scores);
  EXPECT_TRUE(scores->empty());
  EXPECT_EQ(f.encoder->runs().size(), 1u);
  EXPECT_EQ(f.decoder->runs().size(), 0u);
}

TEST(HandwritingScoringTest, OutputsThatDoNotFit) {
  // A fitting answer for the one candidate "a": bos, a and eos give three positions. The encoder
  // cases use it so that the encoder's output is the only thing wrong.
  const FloatTensor even_logits{{1, 3, kWidth}, std::vector<float>(3 * kWidth, 0.0f)};
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> encoder;
    std::vector<ScriptedAnswer> decoder;
    std::string expected;
  };
  // Some shapes would fool a check that just multiplies: -2 * -3 is 6 and matches the six values,
  // and 2^62 * 2^62 does not fit in 64 bits. A decoder width of 3 covers ids 0 to 2, while the
  // letter a is 3. The last two cases show that a session's own message is passed on unchanged.
  const Case kCases[] = {
      {"flat encoder output", {FloatTensor{{1, 6}, std::vector<float>(6)}}, {even_logits}, kUnexpected},
      {"encoder without steps", {FloatTensor{{1, 0, 3}, {}}}, {even_logits}, kUnexpected},
      {"encoder count off", {FloatTensor{{1, 2, 3}, std::vector<float>(5)}}, {even_logits}, kUnexpected},
      {"negative dimension", {FloatTensor{{1, -2, -3}, std::vector<float>(6)}}, {even_logits}, kUnexpected},
      {"overflowing dimensions",
       {FloatTensor{{1, std::int64_t(1) << 62, std::int64_t(1) << 62}, std::vector<float>(6)}},
       {even_logits},
       kUnexpected},
      {"short decoder output", {kHidden}, {FloatTensor{{1, 1, kWidth}, std::vector<float>(kWidth)}}, kUnexpected},
      {"decoder without width", {kHidden}, {FloatTensor{{1, 3, 0}, {}}}, kUnexpected},
      {"token beyond the width", {kHidden}, {FloatTensor{{1, 3, 3}, std::vector<float>(9)}}, kUnexpected},
      {"encoder's own failure", {std::string("input name pixel_values missing")}, {even_logits},
       "input name pixel_values missing"},
      {"decoder's own failure", {kHidden}, {std::string("Invalid input name: ids")},
       "Invalid input name: ids"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f = make_model(c.encoder, {}, c.decoder);
    auto scores = f.model->recognize(kCrop, {"a"});
    ASSERT_FALSE(scores);
    EXPECT_EQ(scores.error(), c.expected);
  }
}

TEST(HandwritingScoringTest, AFailedChunkDiscardsTheScoresBefore) {
  const FloatTensor chunk{{320, 3, kWidth}, std::vector<float>(320 * 3 * kWidth, 0.0f)};
  // The first chunk of 320 gets good logits and the second, with one candidate, fails. The caller
  // must get the error alone, not the 320 scores already worked out.
  Fixture f = make_model({kHidden}, {}, {chunk, std::string("second chunk failed")});
  auto scores = f.model->recognize(kCrop, std::vector<std::string>(321, "a"));
  ASSERT_FALSE(scores);
  EXPECT_EQ(scores.error(), "second chunk failed");
}

TEST(HandwritingScoringTest, ASessionThatBreaksOffStopsItsLockForGood) {
  Fixture f = make_model({kHidden}, {}, {testing::ThrowOnRun{}});
  // The second attempt must fail with the same message without reaching the decoder, which the run
  // count after the loop confirms.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto scores = f.model->recognize(kCrop, {"a"});
    ASSERT_FALSE(scores);
    EXPECT_EQ(scores.error(), kStopped);
  }
  EXPECT_EQ(f.decoder->runs().size(), 1u);  // the poisoned lock lets no one in again
  // A recognition that never takes the decoder's lock is not affected.
  Result<std::vector<double>> other = fail("not run");
  // An empty candidate list needs no decoder run. The result starts out as a failure, so it turns
  // good only if the other thread assigns it, and join makes that write visible here.
  std::thread([&] { other = f.model->recognize(kCrop, {}); }).join();
  ASSERT_TRUE(other) << other.error();
}

TEST(HandwritingScoringTest, ThreadsShareTheModel) {
  Fixture f = make_model({kHidden}, logits([](std::size_t b, std::size_t, std::size_t v) {
                           // The logit depends on the row, so scores taken from another row or
                           // another caller's batch would differ.
                           return v == 3 ? float(b % 3) : 0.0f;
                         }));
  std::atomic<bool> encoder_held_in_decoder{false};
  // Looks, from within the decoder session, whether the calling thread still holds the encoder's
  // lock. It must have let go by then, so that another thread can encode while this one decodes.
  f.decoder->set_hook([&] {
    if (f.model->encoder_lock().held_by_this_thread()) encoder_held_in_decoder = true;
  });
  const std::vector<std::string> first{"a", "aa", "aaa"};
  const std::vector<std::string> second{"aaaa", "", "a"};
  // Both lists are scored once with no other thread running, as the reference for the threads
  // below. Their longest candidates differ, so the two kinds of batch have different widths, 5 and
  // 6.
  const auto alone_first = f.model->recognize(kCrop, first);
  const auto alone_second = f.model->recognize(kCrop, second);
  ASSERT_TRUE(alone_first && alone_second);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        const auto& candidates = i % 2 ? first : second;
        const auto got = f.model->recognize(kCrop, candidates);
        // The scores must match exactly, not nearly. Threads just count mismatches, and the check
        // follows after they are joined, over 160 recognitions in all.
        if (!got || *got != (i % 2 ? *alone_first : *alone_second)) ++mismatches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_FALSE(encoder_held_in_decoder.load());
}

}  // namespace
}  // namespace mireudam::scan::handocr

/*
 * Checks how a handwriting model gets from a folder on disk to a usable object, and which message
 * comes back when a piece is missing, damaged or unfit. The tests fill a HandocrFolder, pass its
 * path in HandocrPlaces to a HandocrLoader and look at what load_model returns. A loader keeps its
 * first outcome, so a test that repairs the files needs a new loader to see the change. Tests with
 * real models need an ONNX Runtime library, while the threading test links a fake one that refuses
 * to start. Scores are compared with a text file parsed by read_reference.
 */
#include "scan/handocr/model_loading.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/env_guard.h"
#include "support/handocr_fixture.h"

namespace mireudam::scan::handocr {
namespace {

using testing::HandocrFolder;

// Both FAIL and GTEST_SKIP return from the enclosing function, so this must stand directly in a
// test body, before any work that needs the library. In a helper it would end the helper and let
// the test run on.
#define NEEDS_REAL_ONNXRUNTIME()                                                           \
  if (!testing::test_onnxruntime_library()) {                                               \
    if (testing::onnxruntime_required()) FAIL() << "MIREUDAM_TEST_ONNXRUNTIME is not set"; \
    GTEST_SKIP() << "no ONNX Runtime library (MIREUDAM_TEST_ONNXRUNTIME)";                  \
  }

constexpr const char* kUnexpected = "손글씨 인식 모델의 출력이 예상과 다릅니다";

// substr cuts at the end of a shorter text, so a message shorter than the prefix compares unequal
// instead of throwing. The count is in bytes, which is why callers pass the size() of the UTF-8
// prefix.
std::string starts(const std::string& text, std::size_t bytes) { return text.substr(0, bytes); }

TEST(HandocrLoadingTest, MissingPieces) {
  HandocrFolder program;
  HandocrFolder models;
  {
    // The variable is set for this block alone. It must be in place before handocr_model_present()
    // and handocr_places() are called, since both are expected to pick the missing folder up from
    // it.
    testing::ScopedEnv variable("MIREUDAM_HANDOCR", (models.path() / "missing").string());
    EXPECT_FALSE(handocr_model_present());
    HandocrLoader loader(handocr_places());
    auto model = loader.load_model();
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error(), "손글씨 인식 모델 파일이 없습니다");
  }
  // With no folder named at all the message differs from the one above, where a folder is named
  // but holds no model files.
  EXPECT_EQ(HandocrLoader(HandocrPlaces{}).load_model().error(),
            "손글씨 인식 모델 폴더를 찾지 못했습니다");
  models.add_models();
  HandocrLoader loader(HandocrPlaces{models.path(), program.path()});
  // The model files are there and the program folder is empty, so the runtime library is the one
  // piece left to miss.
  EXPECT_EQ(loader.load_handocr(models.path(), std::nullopt).error(),
            "ONNX Runtime(libonnxruntime.so.1)이 없습니다");
}

TEST(HandocrLoadingTest, TheRuntimeAndTheModelLoadOnce) {
  NEEDS_REAL_ONNXRUNTIME();
  HandocrFolder models;
  models.add_models();
  // A text file under the library's name is found but cannot be opened as a library. That gives
  // the "could not open" message rather than the "not there" one of the test before.
  models.write("libonnxruntime.so.1", "this is text\n");
  HandocrLoader loader(HandocrPlaces{models.path(), std::nullopt});
  auto first = loader.load_model();
  ASSERT_FALSE(first);
  const std::string prefix = "ONNX Runtime을 열지 못했습니다: ";
  EXPECT_EQ(starts(first.error(), prefix.size()), prefix);
  // Something must follow the prefix, so that the reason for the failed opening reaches the
  // reader.
  EXPECT_GT(first.error().size(), prefix.size());
  // A good library now changes nothing for this loader, neither its model nor its runtime.
  ASSERT_TRUE(models.link_runtime());
  EXPECT_EQ(loader.load_model().error(), first.error());
  // Even a direct call with an explicit folder and variant repeats the old failure, which shows
  // that the runtime's outcome is kept apart from the model's.
  EXPECT_EQ(loader.load_handocr(models.path(), HandocrVariant::fp32).error(), first.error());
  // A restart loads.
  HandocrLoader restarted(HandocrPlaces{models.path(), std::nullopt});
  auto model = restarted.load_model();
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ((*model)->variant(), HandocrVariant::fp32);
  auto again = restarted.load_model();
  ASSERT_TRUE(again);
  // Pointer equality shows that the second call hands out the same model instead of loading it
  // again.
  EXPECT_EQ(again->get(), model->get());
}

// Asks the fake library how often its entry point was called, without loading it: RTLD_NOLOAD
// gives a handle only if the library is already in the process, so 0 means not loaded. A loaded
// library without the counter gives -1. The handle still adds a reference, which dlclose gives
// back.
int entry_calls(const char* library) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return 0;
  auto* calls = reinterpret_cast<int (*)()>(::dlsym(handle, "fake_onnxruntime_entry_calls"));
  const int count = calls != nullptr ? calls() : -1;
  ::dlclose(handle);
  return count;
}

TEST(HandocrLoadingTest, ThreadsArrivingTogetherSeeOneLoad) {
  HandocrFolder models;
  models.add_models();
  models.link("libonnxruntime.so.1", MIREUDAM_FAKE_ONNXRUNTIME_ENV_FAILS);
  HandocrLoader loader(HandocrPlaces{models.path(), std::nullopt});
  // An earlier test run in the same process may have left the library loaded with a count above
  // zero, so the check below compares the difference rather than the total.
  const int before = entry_calls(MIREUDAM_FAKE_ONNXRUNTIME_ENV_FAILS);
  std::vector<std::string> outcomes(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own element of a vector that is already at full size, so the writes need no lock.
    threads.emplace_back([&, i] {
      auto model = loader.load_model();
      outcomes[i] = model ? "loaded" : model.error();
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& outcome : outcomes) {
    EXPECT_EQ(outcome, "ONNX Runtime을 시작하지 못했습니다: no environment here");
  }
  // Sixteen callers add one entry call in total. The library must also still be loaded at this
  // point, because an unloaded one would read as 0.
  EXPECT_EQ(entry_calls(MIREUDAM_FAKE_ONNXRUNTIME_ENV_FAILS), before + 1);
}

TEST(HandocrLoadingTest, FolderFailuresAfterTheRuntime) {
  NEEDS_REAL_ONNXRUNTIME();
  struct Case {
    const char* name;
    // Runs after the good models and the runtime are in the folder, so the one thing it spoils is
    // what the load must report.
    std::function<void(HandocrFolder&)> change;
    std::string expected;  // the failure's start
  };
  const Case kCases[] = {
      {"damaged encoder", [](HandocrFolder& f) { f.write("encoder.onnx", "damaged"); },
       "손글씨 인식 모델을 열지 못했습니다(encoder): "},
      {"damaged decoder", [](HandocrFolder& f) { f.write("decoder.onnx", "damaged"); },
       "손글씨 인식 모델을 열지 못했습니다(decoder): "},
      {"no vocabulary",
       [](HandocrFolder& f) { std::filesystem::remove(f.path() / "vocab.json"); },
       "vocab.json을 읽지 못했습니다: "},
      {"vocabulary not UTF-8", [](HandocrFolder& f) { f.write("vocab.json", "{\"tokens\":[\"\xff\"]}"); },
       "vocab.json을 읽지 못했습니다: UTF-8이 아닙니다"},
      {"vocabulary too large",
       [](HandocrFolder& f) {
         // One byte over 16 MiB, 16,777,217 in all. The file grows by zero bytes, which are no
         // valid JSON either, so the expected message also shows that size is judged before
         // content.
         std::filesystem::resize_file(f.path() / "vocab.json", 16 * 1024 * 1024 + 1);
       },
       "vocab.json을 읽지 못했습니다: 파일이 너무 큽니다"},
      {"vocabulary without end token",
       [](HandocrFolder& f) { f.write("vocab.json", R"({"tokens":["<pad>","<s>"]})"); },
       "vocab.json: </s>가 없습니다"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HandocrFolder models;
    models.add_models();
    ASSERT_TRUE(models.link_runtime());
    const HandocrPlaces places{models.path(), std::nullopt};
    c.change(models);
    // The presence check accepts a damaged model file; the damage comes to light when the model is
    // loaded.
    if (std::string(c.name).starts_with("damaged")) {
      EXPECT_TRUE(handocr_model_present(places));
    }
    auto model = HandocrLoader(places).load_model();
    ASSERT_FALSE(model);
    EXPECT_EQ(starts(model.error(), c.expected.size()), c.expected);
    EXPECT_GE(model.error().size(), c.expected.size());
  }
}

TEST(HandocrLoadingTest, LibraryBesideTheProgram) {
  NEEDS_REAL_ONNXRUNTIME();
  HandocrFolder program;
  HandocrFolder models;
  models.add_models();
  // The models folder gets no runtime here, so a successful load must have taken the library from
  // the program folder. An absolute path names the same file from whatever folder it is resolved.
  program.link("libonnxruntime.so.1", std::filesystem::absolute(*testing::test_onnxruntime_library()));
  auto model = HandocrLoader(HandocrPlaces{models.path(), program.path()}).load_model();
  ASSERT_TRUE(model) << model.error();
}

// The committed reference of the tiny models: crops, candidates and expected scores.
struct ModelReference {
  // The order matters: position i here belongs to position i in each list of scores.
  std::vector<std::string> candidates;
  std::map<std::string, ocr::GrayPicture> crops;
  std::map<std::string, std::vector<double>> scores;  // "fp32 name" → per candidate
};

// Reads one record per line, told apart by its first word, and passes over lines of another kind.
// A file that cannot be opened gives an empty reference instead of an error, so callers must
// notice that themselves.
ModelReference read_reference() {
  ModelReference reference;
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/handocr/model_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "candidates") {
      std::string rest = line.substr(kind.size() + 1);
      for (std::size_t at = 0;;) {
        const std::size_t bar = rest.find('|', at);
        // Candidates are split at the bars of the whole line, not at spaces, so they may contain
        // spaces. For the last one bar is npos, and the huge count is cut to the rest of the text.
        reference.candidates.push_back(rest.substr(at, bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
    } else if (kind == "crop") {
      std::string name, hex;
      ocr::GrayPicture crop;
      words >> name >> crop.width >> crop.height >> hex;
      // Two hex digits make one pixel, so "e6" becomes 230. The bound i + 1 keeps a lone last
      // digit from being read as a pair.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        crop.pixels.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      reference.crops[name] = crop;
    } else if (kind == "score") {
      std::string variant, crop;
      std::size_t index;
      double score;
      // The index is read just to get past it. Scores are appended in file order, so the lines of
      // one variant and crop must follow the order of the candidates.
      words >> variant >> crop >> index >> score;
      reference.scores[variant + " " + crop].push_back(score);
    }
  }
  return reference;
}

TEST(HandocrLoadingTest, TinyModelsScoreAsTheReferenceSays) {
  NEEDS_REAL_ONNXRUNTIME();
  const ModelReference reference = read_reference();
  // Without this check an unreadable reference file would leave no crops to loop over, and the
  // test would pass without scoring anything.
  ASSERT_EQ(reference.candidates.size(), 8u);
  for (const char* variant : {"fp32", "int8"}) {
    SCOPED_TRACE(variant);
    HandocrFolder models;
    models.add_models();
    ASSERT_TRUE(models.link_runtime());
    models.write("use.txt", variant);
    auto model = HandocrLoader(HandocrPlaces{models.path(), std::nullopt}).load_model();
    ASSERT_TRUE(model) << model.error();
    for (const auto& [name, crop] : reference.crops) {
      SCOPED_TRACE(name);
      auto scores = recognize_handwriting(**model, crop, reference.candidates);
      ASSERT_TRUE(scores) << scores.error();
      const std::vector<double>& expected = reference.scores.at(std::string(variant) + " " + name);
      ASSERT_EQ(scores->size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        // The tolerance is relative: an expected score of -20 may be off by 0.00002.
        EXPECT_NEAR((*scores)[i], expected[i], 1e-6 * std::fabs(expected[i])) << i;
      }
    }
  }
}

// These models load without complaint; the mismatch appears when a crop is recognized, as an error
// and not as scores.
TEST(HandocrLoadingTest, ModelsThatDoNotFit) {
  NEEDS_REAL_ONNXRUNTIME();
  const ModelReference reference = read_reference();
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::string expected;  // empty: ONNX Runtime's own text
  };
  const Case kCases[] = {
      {"flat encoder", "encoder_flat.onnx", "encoder.onnx", kUnexpected},
      {"short decoder", "decoder_short.onnx", "decoder.onnx", kUnexpected},
      {"end token beyond the output", "vocab_eos_beyond.json", "vocab.json", kUnexpected},
      {"decoder input named otherwise", "decoder_ids.onnx", "decoder.onnx", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HandocrFolder models;
    models.add_models();
    ASSERT_TRUE(models.link_runtime());
    // Puts the unfit file under the name the loader looks for, in place of the good one.
    models.add(c.from, c.to);
    auto model = HandocrLoader(HandocrPlaces{models.path(), std::nullopt}).load_model();
    ASSERT_TRUE(model) << model.error();
    auto scores = recognize_handwriting(**model, reference.crops.at("name"), reference.candidates);
    ASSERT_FALSE(scores);
    if (c.expected.empty()) {
      EXPECT_FALSE(scores.error().empty());
      EXPECT_NE(scores.error(), kUnexpected);
      // The runtime's wording is not fixed here, but it must name the input it objects to and must
      // not be replaced by the general message.
      EXPECT_NE(scores.error().find("input_ids"), std::string::npos) << scores.error();
    } else {
      EXPECT_EQ(scores.error(), c.expected);
    }
  }
}

}  // namespace
}  // namespace mireudam::scan::handocr

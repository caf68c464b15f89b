/*
 * Checks how the recogniser's files are found and judged before any model is loaded. One group of
 * tests fills temporary folders and asks which variant would be used, where the model folder and
 * the runtime library are, and whether every piece is present; these answers rest on names and
 * file types, with only use.txt being read. The other group gives vocabulary texts to the reader
 * of the token list and checks the indices it keeps and its failure messages, which all begin with
 * the file's name.
 */
#include "scan/handocr/model_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scan/handocr/vocab.h"
#include "support/env_guard.h"
#include "support/handocr_fixture.h"
#include "text/utf8.h"

namespace mireudam::scan::handocr {
namespace {

using testing::HandocrFolder;

TEST(HandocrModelFolderTest, ChoosesTheVariant) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::optional<std::string> use;
    std::optional<HandocrVariant> expected;
  };
  const std::vector<std::string> both = {"encoder.onnx", "decoder.onnx", "encoder.int8.onnx",
                                         "decoder.int8.onnx"};
  // A variant counts only when its encoder and decoder are both there, so one file of each gives
  // nothing. The content of use.txt has to be exactly a variant's name once the white space around
  // it is gone; otherwise, or when the named pair is absent, fp32 comes before int8. The long text
  // would trim to "int8", so it is refused for its size alone.
  const Case kCases[] = {
      {"int8 named, with spaces", both, " int8\n", HandocrVariant::int8},
      {"names are case-sensitive", both, "INT8", HandocrVariant::fp32},
      {"fp32 named", both, "fp32", HandocrVariant::fp32},
      {"no use.txt: fp32 first", both, std::nullopt, HandocrVariant::fp32},
      {"int8 named but absent", {"encoder.onnx", "decoder.onnx"}, "int8", HandocrVariant::fp32},
      {"only int8", {"encoder.int8.onnx", "decoder.int8.onnx"}, std::nullopt, HandocrVariant::int8},
      {"other content", both, "int8 please", HandocrVariant::fp32},
      {"more than 4 KiB", both, "int8" + std::string(5000, ' '), HandocrVariant::fp32},
      {"half a pair", {"encoder.onnx", "decoder.int8.onnx"}, std::nullopt, std::nullopt},
      {"nothing", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HandocrFolder folder;
    for (const std::string& file : c.files) folder.write(file, "model");
    // Without a value no use.txt is written at all, which keeps a missing file apart from one with
    // content that is not understood.
    if (c.use) folder.write("use.txt", *c.use);
    EXPECT_EQ(handocr_variant(folder.path()), c.expected);
  }
}

TEST(HandocrModelFolderTest, OnlyRegularFilesCount) {
  HandocrFolder folder;
  // The decoder stays a regular file throughout, so each answer below depends only on what
  // encoder.onnx is at that moment. Every kind is removed before the next is made, because the
  // name has to be free.
  folder.write("decoder.onnx", "model");
  std::filesystem::create_directory(folder.path() / "encoder.onnx");
  EXPECT_FALSE(handocr_variant(folder.path()));
  std::filesystem::remove(folder.path() / "encoder.onnx");
  folder.link("encoder.onnx", folder.path() / "missing.onnx");  // dangling
  EXPECT_FALSE(handocr_variant(folder.path()));
  std::filesystem::remove(folder.path() / "encoder.onnx");
  ASSERT_EQ(::mkfifo((folder.path() / "encoder.onnx").c_str(), 0600), 0);
  EXPECT_FALSE(handocr_variant(folder.path()));
  std::filesystem::remove(folder.path() / "encoder.onnx");
  folder.write("real.onnx", "model");
  folder.link("encoder.onnx", folder.path() / "real.onnx");  // a link to a file counts
  EXPECT_EQ(handocr_variant(folder.path()), HandocrVariant::fp32);
  // A pipe named use.txt is not read (it would block).
  folder.write("encoder.int8.onnx", "model");
  folder.write("decoder.int8.onnx", "model");
  // Opening a pipe for reading waits until someone opens it for writing, and nobody does here, so
  // reading it would hang the test. With both pairs present, the answer is the one for a folder
  // without use.txt.
  ASSERT_EQ(::mkfifo((folder.path() / "use.txt").c_str(), 0600), 0);
  EXPECT_EQ(handocr_variant(folder.path()), HandocrVariant::fp32);
}

TEST(HandocrModelFolderTest, FindsTheFolderAndTheLibrary) {
  HandocrFolder program;
  HandocrFolder models;
  {
    // The variable is set only for this block, so each case starts from the environment as it was
    // before.
    testing::ScopedEnv variable("MIREUDAM_HANDOCR", models.path().string());
    EXPECT_EQ(handocr_model_folder(), models.path());
  }
  {
    // Empty counts as unset: the folder beside the program.
    testing::ScopedEnv variable("MIREUDAM_HANDOCR", std::string());
    const auto folder = handocr_model_folder();
    ASSERT_TRUE(folder);
    // Only the name and the absoluteness are checked, since the folder beside the program depends
    // on where the test binary was built.
    EXPECT_EQ(folder->filename(), "handocr");
    EXPECT_TRUE(folder->is_absolute());
  }
  {
    testing::ScopedEnv variable("MIREUDAM_HANDOCR", std::string("relative/handocr"));
    const auto folder = handocr_model_folder();
    ASSERT_TRUE(folder);
    // The variable's relative path is accepted but comes back absolute, so a later change of the
    // working directory cannot make it point elsewhere.
    EXPECT_TRUE(folder->is_absolute());
  }
  // Neither folder holds the library yet. The steps below add it to the program's folder first and
  // then to the model folder, which shows that the model folder wins once both have it.
  EXPECT_FALSE(find_onnxruntime_dll(models.path(), program.path()));
  program.write("libonnxruntime.so.1", "library");
  EXPECT_EQ(find_onnxruntime_dll(models.path(), program.path()),
            program.path() / "libonnxruntime.so.1");
  models.write("libonnxruntime.so.1", "library");
  EXPECT_EQ(find_onnxruntime_dll(models.path(), program.path()),
            models.path() / "libonnxruntime.so.1");
  EXPECT_EQ(find_onnxruntime_dll(models.path(), std::nullopt),
            models.path() / "libonnxruntime.so.1");
}

TEST(HandocrModelFolderTest, PresenceNeedsEveryPiece) {
  HandocrFolder program;
  HandocrFolder models;
  const HandocrPlaces places{models.path(), program.path()};
  EXPECT_FALSE(handocr_model_present(places));
  // The contents are nonsense on purpose: presence means that the files exist, so a damaged model
  // still counts as present and can fail only later, on loading.
  models.write("encoder.onnx", "damaged");
  models.write("decoder.onnx", "model");
  EXPECT_FALSE(handocr_model_present(places));
  models.write("vocab.json", "not even JSON");  // never parsed here
  EXPECT_FALSE(handocr_model_present(places));
  program.write("libonnxruntime.so.1", "library");
  EXPECT_TRUE(handocr_model_present(places));
  // The program's folder still has the library at this point, so it is the unset model folder
  // here, and the missing one in the next line, that makes the answer false.
  EXPECT_FALSE(handocr_model_present(HandocrPlaces{std::nullopt, program.path()}));
  EXPECT_FALSE(handocr_model_present(HandocrPlaces{models.path() / "missing", program.path()}));
  // Read afresh at every call.
  std::filesystem::remove(models.path() / "vocab.json");
  EXPECT_FALSE(handocr_model_present(places));
}

TEST(HandocrVocabTest, ReadsTheTokenList) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // "pad bos eos" and "c=index" pairs, or the failure
  };
  // An index is the place in the array, and entries that are skipped still take one: "가나", the
  // empty string and the number 7 fill places 4 to 6, so ᄀ gets 7. Repeats differ by kind: a
  // special token takes its last place, so <s> at 0 and 2 gives 2, while a character keeps its
  // first, so 가 at 3 and 4 gives 3.
  const Case kCases[] = {
      {"special tokens and a repeated character", R"({"tokens":["<pad>","<s>","</s>","가","가"]})",
       "0 1 2 가=3"},
      {"last special index, skipped entries keep their index",
       R"({"tokens":["<s>","<pad>","<s>","</s>","가나","",7,"ᄀ"]})", "1 2 3 ᄀ=7"},
      {"empty list", R"({"tokens":[]})", "vocab.json: <pad>가 없습니다"},
      {"no pad", R"({"tokens":["<s>","</s>"]})", "vocab.json: <pad>가 없습니다"},
      {"no start", R"({"tokens":["<pad>","</s>"]})", "vocab.json: <s>가 없습니다"},
      {"no end", R"({"tokens":["<pad>","<s>"]})", "vocab.json: </s>가 없습니다"},
      {"top-level array", R"(["<pad>","<s>","</s>"])", "vocab.json: tokens가 없습니다"},
      {"tokens not an array", R"({"tokens":"abc"})", "vocab.json: tokens가 없습니다"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto vocab = read_handocr_vocab(c.text);
    if (!vocab) {
      EXPECT_EQ(vocab.error(), c.expected);
      continue;
    }
    std::string got = std::to_string(vocab->pad) + " " + std::to_string(vocab->bos) + " " +
                      std::to_string(vocab->eos);
    // Each text that can be read leaves exactly one character, so the string built here does not
    // depend on the order in which the container is walked.
    for (const auto& [character, index] : vocab->vocab) {
      std::string utf8;
      text::append_utf8(utf8, character);
      got += " " + utf8 + "=" + std::to_string(index);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(HandocrVocabTest, ReaderFailuresFollowThePrefix) {
  auto broken = read_handocr_vocab("{");
  ASSERT_FALSE(broken);
  // Searching backwards from position 0 can match only at the very start, so this tests for the
  // prefix. The parser's own wording is left open; the next line only asks that some follows.
  EXPECT_EQ(broken.error().rfind("vocab.json: ", 0), 0u);
  EXPECT_GT(broken.error().size(), std::string("vocab.json: ").size());
  // A byte-order mark is not passed over.
  auto marked = read_handocr_vocab("\xEF\xBB\xBF{\"tokens\":[\"<pad>\",\"<s>\",\"</s>\"]}");
  // The JSON behind the mark is complete and has all three special tokens, so only the mark can
  // make it fail.
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().rfind("vocab.json: ", 0), 0u);
}

}  // namespace
}  // namespace mireudam::scan::handocr

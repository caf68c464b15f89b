/*
 * Signs a small data file with the minisign tool and checks that verify() accepts the result or
 * names the right problem. SetUp makes a fresh key pair and the data file for each test, and
 * sign() returns signatures in the base64 form that verify() takes. Damaged inputs are made by
 * decoding a good signature, changing its text and encoding it again.
 */
#include "util/minisign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/command_harness.h"
#include "util/base64.h"

namespace mireudam::util::minisign {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system(("minisign -G -W -f -p '" + file("k.pub") + "' -s '" + file("k.key") +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    auto key = parse_public_key(base64_encode(read_text(file("k.pub"))));
    ASSERT_TRUE(key) << key.error();
    key_ = *key;
    std::ofstream(file(kName), std::ios::binary) << kData;
  }
  std::string file(std::string_view name) const { return (dir_.path() / name).string(); }
  // A signature of the data file made with `options`, as base64 of the signature file.
  std::string sign(const std::string& options) const {
    // -x names one output file that every call reuses, so the signature is read back before the
    // next call replaces it.
    const std::string command = "minisign -S " + options + " -s '" + file("k.key") + "' -m '" +
                                file(kName) + "' -x '" + file("sig") + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return base64_encode(read_text(file("sig")));
  }

  static constexpr std::string_view kName = "Mireudam_0.9.0_x86_64-setup.run";
  static constexpr std::string_view kData = "installer bytes";
  testing::TempDir dir_;
  PublicKey key_;
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheNamedVersion) {
  // The version is found in the file name that minisign signs into the trusted comment. The next
  // line's -l asks for the legacy form, which signs the data itself instead of its hash.
  EXPECT_TRUE(verify(kData, sign(""), key_, "0.9.0"));
  EXPECT_TRUE(verify(kData, sign("-l"), key_, "0.9.0"));
}

TEST_F(MinisignTest, NamesWhatIsWrongWithASignature) {
  const std::string good = sign("");
  std::string file_text = *base64_decode(good);
  // The trusted comment is covered by the global signature.
  std::string forged = file_text;
  // The forged comment names 0.9.1 and is tested against 0.9.1, so the version matches and only
  // the global signature can expose the change.
  forged.replace(forged.find("0.9.0"), 5, "0.9.1");

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    std::string version;
    SignatureProblem problem;
  };
  // For "three lines", the search starts before the final newline and finds the one ending line
  // three. Cutting there drops the fourth line, the global signature.
  const Case cases[] = {
      {"other bytes", "other", good, "0.9.0", SignatureProblem::kInvalid},
      {"other version", std::string(kData), good, "0.9.1", SignatureProblem::kOtherVersion},
      {"forged comment", std::string(kData), base64_encode(forged), "0.9.1",
       SignatureProblem::kInvalid},
      {"no file named", std::string(kData), sign("-t 'timestamp:1'"), "0.9.0",
       SignatureProblem::kNoVersion},
      {"not base64", std::string(kData), "not base64!", "0.9.0", SignatureProblem::kNotBase64},
      {"three lines", std::string(kData), base64_encode(file_text.substr(0, file_text.rfind('\n', file_text.size() - 2))),
       "0.9.0", SignatureProblem::kUndecodable},
  };
  for (const Case& c : cases) {
    auto verified = verify(c.data, c.signature, key_, c.version);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error().problem, c.problem) << c.name << ": " << verified.error().text;
  }
}

TEST(MinisignKeyTest, RefusesWhatIsNotAPublicKeyFile) {
  EXPECT_FALSE(parse_public_key("not base64"));
  EXPECT_FALSE(parse_public_key(base64_encode("RWQAAAAA\n")));
  // Here the comment line is present, but eight base64 characters give six bytes, too few for a
  // key.
  EXPECT_FALSE(parse_public_key(base64_encode("untrusted comment: k\nRWQAAAAA\n")));
}

}  // namespace
}  // namespace mireudam::util::minisign

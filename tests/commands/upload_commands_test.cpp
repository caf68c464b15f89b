/*
 * Drives the upload commands and material_range through the command harness, then checks both the
 * replies and the files left on disk. begin() opens an upload and gives the token that names its
 * file under "uploads". An accepted piece is appended to that file and answered with the new total
 * size, so the next piece has to start at exactly that offset. Refusals are compared as complete
 * Korean sentences, which makes a change of wording a test failure too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/command_fixture.h"
#include "domain/material_workers.h"
#include "storage/material_files.h"
#include "storage/upload_store.h"
#include "util/base64.h"

namespace mireudam::commands::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBadPiece = "파일 조각이 올바르지 않아요.";
// Answers a token of the wrong form and a well-formed token with no open upload alike.
constexpr std::string_view kUnknown = "올리던 파일을 찾을 수 없어요. 다시 넣어 주세요.";

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class UploadCommandsTest : public CommandTest {
 protected:
  std::string begin() {
    auto token = ok("upload_begin");
    EXPECT_TRUE(token.is_string()) << token.dump();
    // A reply of another type gives "" after the failed expectation, because a function that
    // returns a value can't use ASSERT.
    return token.is_string() ? token.get<std::string>() : std::string();
  }

  // upload_chunk as the bridge sends it: the piece as the body, its headers beside it.
  dispatch::CommandReply chunk(std::vector<dispatch::CallHeader> headers, std::string bytes,
                               bool json_body = false) {
    // The bytes go in unencoded as raw_body, and json_body merely marks them as JSON without
    // changing them.
    dispatch::CommandCall call;
    call.name = "upload_chunk";
    call.window = "main";
    call.origin = dispatch::PageOrigin::kLocal;
    call.raw_body = std::move(bytes);
    call.json_body = json_body;
    call.headers = std::move(headers);
    return harness_.invoke_call(std::move(call));
  }
  dispatch::CommandReply piece(const std::string& token, std::uint64_t offset, std::string bytes) {
    return chunk({{"x-token", token}, {"x-offset", std::to_string(offset)}}, std::move(bytes));
  }

  fs::path upload_file(const std::string& token) {
    // The path uses the token exactly as given, so pass it in the case begin() returned, even
    // though the commands take lower case too.
    return harness_.root() / "uploads" / (token + ".bin");
  }

  // A material stored with `bytes` as its original (none when empty), in the shared folder.
  std::string add_material(const std::string& bytes) {
    storage::MaterialAddInput input;
    input.name = "자료.pdf";
    input.kind = storage::MaterialKind::kPdf;
    input.text = "본문";
    input.folder = storage::FileFolder::shared();
    // With no bytes the field stays unset, which gives a material that has text but no original
    // file.
    if (!bytes.empty()) input.bytes = util::base64_encode(bytes);
    auto added = domain::import_material(harness_.store(), input, nullptr, std::nullopt);
    EXPECT_TRUE(added) << (added ? "" : added.error());
    return added ? added->meta.id : std::string();
  }

  std::string range_bytes(std::string_view name, nlohmann::json args) {
    dispatch::CommandReply reply = harness_.invoke("main", name, std::move(args));
    EXPECT_TRUE(reply.ok()) << reply.json();
    EXPECT_TRUE(reply.is_bytes());
    // For a bytes reply json() holds the raw bytes themselves, so callers compare it directly with
    // the expected content.
    return reply.json();
  }
};

TEST_F(UploadCommandsTest, MalformedPieceRequestsTouchNothing) {
  const std::string token = begin();
  // Eight bytes are stored first so that offset 8 would be the right one: a case that sends 8 can
  // then fail only for the fault it names.
  ASSERT_EQ(testing::reply_value(piece(token, 0, "12345678")), 8);
  struct Case {
    const char* name;
    std::vector<dispatch::CallHeader> headers;
    bool json_body = false;
  };
  const std::string del("8\x7f");
  // c3 a9 is the UTF-8 form of é, so this offset is a valid digit followed by two bytes above
  // 0x7f.
  const std::string non_ascii("8\xc3\xa9");
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold.
  const Case kCases[] = {
      {"a JSON body", {{"x-token", token}, {"x-offset", "8"}}, true},
      {"no x-token", {{"x-offset", "8"}}},
      {"no x-offset", {{"x-token", token}}},
      {"empty", {{"x-token", token}, {"x-offset", ""}}},
      {"lone plus", {{"x-token", token}, {"x-offset", "+"}}},
      {"minus", {{"x-token", token}, {"x-offset", "-1"}}},
      {"fraction", {{"x-token", token}, {"x-offset", "1.5"}}},
      {"space before", {{"x-token", token}, {"x-offset", " 8"}}},
      {"space after", {{"x-token", token}, {"x-offset", "8 "}}},
      {"hexadecimal", {{"x-token", token}, {"x-offset", "0x10"}}},
      {"two plus signs", {{"x-token", token}, {"x-offset", "++8"}}},
      {"past 64 bits", {{"x-token", token}, {"x-offset", "18446744073709551616"}}},
      {"DEL in the offset", {{"x-token", token}, {"x-offset", del}}},
      {"non-ASCII in the offset", {{"x-token", token}, {"x-offset", non_ascii}}},
      {"DEL in the token", {{"x-token", token + "\x7f"}, {"x-offset", "8"}}},
      {"non-ASCII in the token", {{"x-token", token + "\xc3\xa9"}, {"x-offset", "8"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::reply_sentence(chunk(c.headers, "abcdefgh", c.json_body)), kBadPiece);
  }
  // The refused pieces carried eight bytes of their own, so unchanged content shows that none of
  // them was written.
  EXPECT_EQ(contents(upload_file(token)), "12345678");
  // 2^64 - 1 still fits, so the request parses and fails later, on order. The sentence gives the
  // size held first, then the offset sent.
  EXPECT_EQ(testing::reply_sentence(chunk({{"x-token", token}, {"x-offset", "18446744073709551615"}},
                                          "abcdefgh")),
            "파일을 받다가 순서가 어긋났어요(8 ≠ 18446744073709551615). 다시 넣어 주세요.");
  const std::string fresh = begin();
  // One leading plus is accepted: "+0" reads as 0, and three bytes make the size 3.
  EXPECT_EQ(testing::reply_value(chunk({{"x-token", fresh}, {"x-offset", "+0"}}, "abc")), 3);
}

TEST_F(UploadCommandsTest, PiecesFollowOneAnotherAndTokensMustHaveTheirForm) {
  const std::string token = begin();
  EXPECT_EQ(token.size(), 26u);
  EXPECT_EQ(testing::reply_value(piece(token, 0, "01234567")), 8);
  EXPECT_EQ(testing::reply_value(piece(token, 8, "89abcdef")), 16);
  // Sending a piece again is not treated as a harmless retry: 16 bytes are held, so offset 8 is
  // refused and the file keeps its size.
  EXPECT_EQ(testing::reply_sentence(piece(token, 8, "89abcdef")),
            "파일을 받다가 순서가 어긋났어요(16 ≠ 8). 다시 넣어 주세요.");
  EXPECT_EQ(fs::file_size(upload_file(token)), 16u);
  // An empty piece at the current end is accepted and leaves the size at 16.
  EXPECT_EQ(testing::reply_value(piece(token, 16, "")), 16);

  // A lower-case token reaches the same upload: 16 bytes plus "gh" make 18.
  std::string lower = token;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(testing::reply_value(piece(lower, 16, "gh")), 18);
  EXPECT_EQ(contents(upload_file(token)), "0123456789abcdefgh");

  // One character short, one too long, then a first character outside the token alphabet. The last
  // entry is well formed, with 26 permitted characters, but was never issued.
  const std::string kTokens[] = {token.substr(0, 25), token + "0",
                                 "I" + token.substr(1), "L" + token.substr(1),
                                 "O" + token.substr(1), "U" + token.substr(1),
                                 "-" + token.substr(1), "0123456789ABCDEFGHJKMNPQRS"};
  for (const std::string& bad : kTokens) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(testing::reply_sentence(piece(bad, 0, "x")), kUnknown);
    EXPECT_EQ(testing::reply_sentence(harness_.invoke(
                  "main", "upload_range", {{"token", bad}, {"offset", 0}, {"length", 1}})),
              kUnknown);
    // Discarding answers null even for a token that names nothing, so a caller may repeat it
    // freely.
    EXPECT_TRUE(ok("upload_discard", {{"token", bad}}).is_null());
  }

  EXPECT_TRUE(ok("upload_discard", {{"token", token}}).is_null());
  EXPECT_FALSE(fs::exists(upload_file(token)));
  // 18 was the right offset before the discard, so the refusal comes from the token being gone.
  EXPECT_EQ(testing::reply_sentence(piece(token, 18, "x")), kUnknown);
  EXPECT_EQ(refused("upload_range", {{"token", token}, {"offset", 0}, {"length", 1}}), kUnknown);
  EXPECT_TRUE(ok("upload_discard", {{"token", token}}).is_null());
}

TEST_F(UploadCommandsTest, RangesOfAnOpenUploadAndOfStoredOriginals) {
  const std::string token = begin();
  ASSERT_EQ(testing::reply_value(piece(token, 0, "0123456789")), 10);
  // A length past the end is cut to what is left: 10 - 4 = 6 bytes.
  EXPECT_EQ(range_bytes("upload_range", {{"token", token}, {"offset", 4}, {"length", 100}}),
            "456789");

  std::string forty;
  // The values 0 to 39 include NUL, CR and LF, so any text handling on the way would show.
  for (int i = 0; i < 40; ++i) forty.push_back(static_cast<char>(i));
  const std::string id = add_material(forty);
  EXPECT_EQ(range_bytes("material_range", {{"id", id}, {"offset", 0}, {"length", 100}}), forty);
  // An offset at the end or beyond it gives empty bytes, not a refusal.
  EXPECT_EQ(range_bytes("material_range", {{"id", id}, {"offset", 40}, {"length", 10}}), "");
  EXPECT_EQ(range_bytes("material_range", {{"id", id}, {"offset", 100}, {"length", 10}}), "");

  const std::string text_only = add_material("");
  EXPECT_EQ(refused("material_range", {{"id", text_only}, {"offset", 0}, {"length", 10}}),
            "원본 파일이 없어요. 다시 넣어 주세요.");

  // An original replaced by a link: the file it leads to is never read.
  const fs::path original = storage::material_version_path(data_dir(), id, 1);
  const fs::path elsewhere = harness_.root() / "elsewhere.txt";
  std::ofstream(elsewhere) << "outside the data folder";
  // The original has to go first, since create_symlink fails when the path already exists.
  fs::remove(original);
  fs::create_symlink(elsewhere, original);
  EXPECT_EQ(refused("material_range", {{"id", id}, {"offset", 0}, {"length", 100}}),
            "원본 파일이 없어요. 다시 넣어 주세요.");

  ASSERT_TRUE(domain::material_delete_worker(harness_.store(), text_only));
  // A deleted material gets a different sentence from one that exists without an original.
  EXPECT_EQ(refused("material_range", {{"id", text_only}, {"offset", 0}, {"length", 10}}),
            "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.");
}

TEST_F(UploadCommandsTest, ABeginWithAFileInPlaceOfTheFolderGivesNoToken) {
  // Has to come before any upload_begin, while the name "uploads" is still free for a regular
  // file.
  std::ofstream(harness_.root() / "uploads") << "in the way";
  const std::string sentence = refused("upload_begin");
  // Only the fixed start is compared, and the full sentence is printed if it differs.
  EXPECT_TRUE(sentence.starts_with("파일을 받을 폴더를 만들지 못했어요: ")) << sentence;
  EXPECT_TRUE(fs::is_regular_file(harness_.root() / "uploads"));
}

}  // namespace
}  // namespace mireudam::commands::test

/*
 * Exercises uploads from creation to adoption on a real temporary folder, with disk errors
 * injected where needed. An upload is a token and a file "<token>.bin"; pieces are appended at an
 * offset that must equal the current length, and a digest is kept for the whole. Adoption moves
 * the file to its final place and ends the token, after which calls with it report a missing
 * upload. The tests look at the files themselves as well as at the answers, so memory and disk are
 * shown to agree after races, short writes, failed moves and a restart. A final test covers the
 * range reader on its own.
 */
#include "storage/upload_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_range.h"
#include "platform/random.h"
#include "storage/startup_sweeps.h"
#include "support/command_harness.h"
#include "support/fault_injecting_file_system.h"
#include "util/sha256.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;
using platform::FaultInjectingFileSystem;
using Operation = FaultInjectingFileSystem::Operation;

// A file that cannot be opened gives an empty string, so comparisons are made against text that is
// not empty.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// An ASSERT cannot be used in a function that returns a value, so a failed stat is only recorded.
// The zeroed struct then gives inode 0.
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// How many of the process's descriptors lead into `folder`.
std::size_t descriptors_into(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  // Each entry is a symbolic link to what the descriptor has open. If the folder cannot be listed
  // the loop does not run and the count is 0.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    // An entry may be closed between listing and reading its link; such an error skips it.
    // Comparing the parent counts files directly inside the folder, not the folder itself.
    if (!error && target.parent_path() == folder) ++count;
  }
  return count;
}

// Rebuilds the whole message, with the length held first and the offset sent second, so the tests
// also notice if the two are swapped.
std::string sequence_sentence(std::uint64_t length, std::uint64_t offset) {
  return "파일을 받다가 순서가 어긋났어요(" + std::to_string(length) + " ≠ " + std::to_string(offset) +
         "). 다시 넣어 주세요.";
}

class UploadStoreTest : public ::testing::Test {
 protected:
  // Records a failure but goes on with an empty token, as it has to return a value.
  std::string begin() {
    auto token = uploads_.create_upload();
    EXPECT_TRUE(token) << (token ? "" : token.error());
    return token ? *token : std::string();
  }
  fs::path file_of(const std::string& token) { return root_.path() / "uploads" / (token + ".bin"); }
  fs::path uploads_folder() { return root_.path() / "uploads"; }

  testing::TempDir root_;
  FaultInjectingFileSystem files_;
  platform::SystemRandom random_;
  // Declared last because it is given the folder, the file system and the random source, which
  // have to exist before it and outlive it.
  UploadStore uploads_{root_.path(), files_, util::system_clock(), random_};
};

TEST_F(UploadStoreTest, OneOfEightRacingCopiesOfAPieceIsWritten) {
  const std::string token = begin();
  // Sized before any thread starts, so each thread writes its own element and the vector never
  // moves under them.
  std::vector<Result<std::uint64_t>> answers(8, Result<std::uint64_t>(0));
  std::vector<std::thread> threads;
  for (auto& answer : answers) {
    threads.emplace_back([&] { answer = uploads_.append_upload_chunk(token, 0, "ABCDEFGH"); });
  }
  for (auto& thread : threads) thread.join();
  int accepted = 0;
  for (const auto& answer : answers) {
    if (answer) {
      ++accepted;
      EXPECT_EQ(*answer, 8u);
    } else {
      // A late thread finds 8 bytes already there while it offers offset 0, so it is told "8 ≠ 0"
      // and adds nothing.
      EXPECT_EQ(answer.error(), sequence_sentence(8, 0));
    }
  }
  // The length check and the write must be one step; otherwise two threads could both see length 0
  // and both write.
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(contents(file_of(token)), "ABCDEFGH");
}

TEST_F(UploadStoreTest, TwoUploadsFilledAtOnceKeepTheirOwnBytesAndDigests) {
  const std::string first = begin();
  const std::string second = begin();
  std::string sent_first;
  std::string sent_second;
  auto fill = [&](const std::string& token, char letter, std::string& sent) {
    for (int i = 0; i < 200; ++i) {
      // Pieces vary from 1 to 7 bytes: i = 8 gives two letters, the fourth of its alphabet half,
      // "dd" or "DD". One upload uses small letters and the other capitals, so mixed bytes would
      // be visible.
      const std::string piece(static_cast<std::size_t>(i % 7 + 1), static_cast<char>(letter + i % 5));
      // The offset is the number of bytes this thread has sent so far. A failed ASSERT leaves only
      // the lambda, and the later comparisons still run.
      ASSERT_TRUE(uploads_.append_upload_chunk(token, sent.size(), piece));
      sent += piece;
    }
  };
  std::thread a([&] { fill(first, 'a', sent_first); });
  std::thread b([&] { fill(second, 'A', sent_second); });
  a.join();
  b.join();
  EXPECT_EQ(contents(file_of(first)), sent_first);
  EXPECT_EQ(contents(file_of(second)), sent_second);
  EXPECT_EQ(uploads_.upload_digest(first), util::sha256_hex(sent_first));
  EXPECT_EQ(uploads_.upload_digest(second), util::sha256_hex(sent_second));
}

TEST_F(UploadStoreTest, AShortWriteIsCutOffAndTheSamePieceCanComeAgain) {
  const std::string token = begin();
  ASSERT_TRUE(uploads_.append_upload_chunk(token, 0, "01234567"));
  // Three bytes of the next piece reach the disk before the error. Left there, the file would be
  // 11 bytes long and a repeat at offset 8 would be refused or would leave torn data.
  files_.inject_short_write(3, ENOSPC);
  auto failed = uploads_.append_upload_chunk(token, 8, "89abcdef");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("파일을 저장하지 못했어요: ")) << failed.error();
  EXPECT_EQ(contents(file_of(token)), "01234567");

  auto again = uploads_.append_upload_chunk(token, 8, "89abcdef");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, 16u);
  EXPECT_EQ(contents(file_of(token)), "0123456789abcdef");
  // The digest must not contain the three bytes that were cut off, so it has to go back together
  // with the length.
  EXPECT_EQ(uploads_.upload_digest(token), util::sha256_hex("0123456789abcdef"));
}

TEST_F(UploadStoreTest, AnUploadThatCannotBeCutBackIsGoneEverywhere) {
  const std::string token = begin();
  ASSERT_TRUE(uploads_.append_upload_chunk(token, 0, "01234567"));
  files_.inject_short_write(3, ENOSPC);
  // Now cutting back fails as well, so the file's end can no longer be brought in line with the
  // upload. It is given up as a whole and its file removed.
  files_.inject_failure(Operation::kTruncate, EIO);
  auto failed = uploads_.append_upload_chunk(token, 8, "89abcdef");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("파일을 저장하지 못했어요: ")) << failed.error();
  EXPECT_FALSE(fs::exists(file_of(token)));

  // Appending, reading and adopting must all give the same answer as for a token that never
  // existed, so no one of them may still hold a trace of it.
  auto piece = uploads_.append_upload_chunk(token, 8, "89abcdef");
  auto range = uploads_.read_upload_range(token, 0, 100);
  auto adopted = uploads_.adopt_upload(token, root_.path() / "kept.bin");
  ASSERT_FALSE(piece);
  ASSERT_FALSE(range);
  ASSERT_FALSE(adopted);
  EXPECT_EQ(piece.error(), kUploadMissing);
  EXPECT_EQ(range.error(), kUploadMissing);
  EXPECT_EQ(adopted.error(), kUploadMissing);
  EXPECT_FALSE(fs::exists(root_.path() / "kept.bin"));
}

TEST_F(UploadStoreTest, TheUploadsFolderMustBeARealFolder) {
  fs::create_directories(root_.path() / "elsewhere");
  for (bool as_link : {false, true}) {
    SCOPED_TRACE(as_link ? "a link" : "a file");
    // Clears what the round before left. A link is removed as a link, and its target stays.
    fs::remove_all(uploads_folder());
    if (as_link) {
      fs::create_directory_symlink(root_.path() / "elsewhere", uploads_folder());
    } else {
      write_file(uploads_folder(), "not a folder");
    }
    auto token = uploads_.create_upload();
    ASSERT_FALSE(token);
    EXPECT_TRUE(token.error().starts_with("파일을 받을 폴더를 만들지 못했어요: ")) << token.error();
  }
  // Nothing was created through the link.
  EXPECT_TRUE(fs::is_empty(root_.path() / "elsewhere"));
  fs::remove(uploads_folder());
  begin();
  // Made anew, the folder is open to its owner alone.
  EXPECT_EQ(fs::status(uploads_folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(UploadStoreTest, NoUploadGrowsPastTwoGibibytes) {
  const std::string token = begin();
  const std::uint64_t near_end = kMaxUploadBytes - 4;
  // Growing the file by resizing avoids sending 2 GiB through the store. Eight more bytes would
  // end four past the limit.
  fs::resize_file(file_of(token), near_end);
  auto refused = uploads_.append_upload_chunk(token, near_end, "12345678");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kUploadTooLarge);
  // The piece is refused whole; the four bytes that would still fit are not written.
  EXPECT_EQ(fs::file_size(file_of(token)), near_end);

  const fs::path huge = root_.path() / "huge.bin";
  write_file(huge, "");
  // Three GiB in length without the data being written by the test.
  fs::resize_file(huge, std::uint64_t{3} * 1024 * 1024 * 1024);
  auto picked = uploads_.pick_file_to_upload(huge);
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error(), kUploadTooLarge);
  // Only the file of the first upload may be there, so the refused pick left none behind.
  std::size_t upload_files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(uploads_folder())) ++upload_files;
  EXPECT_EQ(upload_files, 1u);
}

TEST_F(UploadStoreTest, AbandonedUploadsHoldAtMostThirtyTwoFilesOpen) {
  std::vector<std::string> tokens;
  for (int i = 0; i < 40; ++i) tokens.push_back(begin());
  // Forty uploads are begun but only the allowed number stays open; the others are closed without
  // being ended.
  EXPECT_EQ(uploads_.open_files(), kMaxOpenUploads);
  // Asks the system and not the store, so a descriptor the store forgot to close would be counted
  // here.
  EXPECT_LE(descriptors_into(uploads_folder()), kMaxOpenUploads);
  for (const std::string& token : tokens) {
    // Uploads whose file was closed still take their next piece. Reopening them must in turn close
    // others, which the count after the loop checks.
    auto length = uploads_.append_upload_chunk(token, 0, "x");
    ASSERT_TRUE(length) << length.error();
    EXPECT_EQ(*length, 1u);
  }
  EXPECT_LE(descriptors_into(uploads_folder()), kMaxOpenUploads);
  for (const std::string& token : tokens) EXPECT_EQ(contents(file_of(token)), "x");
}

TEST_F(UploadStoreTest, PickingCopiesTheChosenFileIntoAClosedUpload) {
  const fs::path chosen = root_.path() / "chosen.hwp";
  write_file(chosen, "picked bytes");
  const fs::path link = root_.path() / "chosen-link.hwp";
  fs::create_symlink(chosen, link);
  // The chosen path may be a symbolic link; the content behind it is copied, 12 bytes here.
  auto picked = uploads_.pick_file_to_upload(link);
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(picked->size, 12u);
  EXPECT_EQ(contents(file_of(picked->token)), "picked bytes");
  EXPECT_EQ(uploads_.upload_digest(picked->token), util::sha256_hex("picked bytes"));
  // The upload is complete after the copy, so it holds no descriptor. A later piece at offset 12
  // is still accepted and makes 13.
  EXPECT_EQ(uploads_.open_files(), 0u);
  EXPECT_EQ(*uploads_.append_upload_chunk(picked->token, 12, "!"), 13u);

  auto folder = uploads_.pick_file_to_upload(root_.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "파일이 아니에요.");
  auto missing = uploads_.pick_file_to_upload(root_.path() / "none.pdf");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("파일을 열 수 없어요: ")) << missing.error();
}

TEST_F(UploadStoreTest, AdoptionMovesTheFileAndEndsTheUpload) {
  const std::string token = begin();
  ASSERT_TRUE(uploads_.append_upload_chunk(token, 0, "original bytes"));
  // The same inode number at the destination shows that the file was renamed and not copied. The
  // destination's folders do not exist yet, so adoption has to make them.
  const ino_t inode = inode_of(file_of(token));
  const fs::path destination = root_.path() / "data" / "materials" / "M.v1.bin";
  auto size = uploads_.adopt_upload(token, destination);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(*size, 14u);
  EXPECT_EQ(inode_of(destination), inode);
  EXPECT_FALSE(fs::exists(file_of(token)));

  // Adoption ends the token at once: reading, appending and a second adoption all fail, so no
  // later piece can change the file that was kept.
  auto range = uploads_.read_upload_range(token, 0, 10);
  auto piece = uploads_.append_upload_chunk(token, 14, "more");
  auto second = uploads_.adopt_upload(token, root_.path() / "again.bin");
  ASSERT_FALSE(range);
  ASSERT_FALSE(piece);
  ASSERT_FALSE(second);
  EXPECT_EQ(range.error(), kUploadMissing);
  EXPECT_EQ(piece.error(), kUploadMissing);
  EXPECT_EQ(second.error(), kUploadMissing);
}

TEST_F(UploadStoreTest, AcrossDevicesTheCopyMustMatchTheUploadsDigest) {
  const std::string token = begin();
  const std::string bytes(100'000, 'q');
  ASSERT_TRUE(uploads_.append_upload_chunk(token, 0, bytes));
  const std::string digest = *uploads_.upload_digest(token);
  // EXDEV is what a rename across file systems gives, so adoption has to fall back to copying.
  files_.inject_failure(Operation::kRename, EXDEV);
  const fs::path destination = root_.path() / "M.v1.bin";
  auto size = uploads_.adopt_upload(token, destination);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(*size, bytes.size());
  // The digest was taken before the move, so this compares the copy with what was uploaded.
  EXPECT_EQ(util::sha256_hex(contents(destination)), digest);
  EXPECT_FALSE(fs::exists(file_of(token)));
}

TEST_F(UploadStoreTest, ACopyFailingHalfwayKeepsTheUploadAndNoDestination) {
  const std::string token = begin();
  ASSERT_TRUE(uploads_.append_upload_chunk(token, 0, "eight by"));
  files_.inject_failure(Operation::kRename, EXDEV);
  // The fallback copy stops after three of its eight bytes.
  files_.inject_short_write(3, ENOSPC);
  const fs::path destination = root_.path() / "M.v1.bin";
  auto size = uploads_.adopt_upload(token, destination);
  ASSERT_FALSE(size);
  EXPECT_TRUE(size.error().starts_with("파일을 보관하지 못했어요: ")) << size.error();
  // A partial copy must not stay under the final name, where it would look like a finished file.
  EXPECT_FALSE(fs::exists(destination));
  // The upload survives the failed attempt, so its bytes can still be read and adoption tried
  // again.
  auto range = uploads_.read_upload_range(token, 0, 100);
  ASSERT_TRUE(range);
  EXPECT_EQ(*range, "eight by");
  // Its entry went with the attempt; the next piece reopens the file and reads it once.
  EXPECT_EQ(*uploads_.append_upload_chunk(token, 8, "te"), 10u);
  EXPECT_EQ(uploads_.upload_digest(token), util::sha256_hex("eight byte"));
}

TEST_F(UploadStoreTest, AfterARestartNoEarlierTokenNamesAnUpload) {
  const std::string token = begin();
  ASSERT_TRUE(uploads_.append_upload_chunk(token, 0, "left over"));
  // Stands for the cleanup at startup, done before the new store is made so that no file of the
  // earlier run is left to be found by its token.
  clear_uploads_folder(root_.path());
  UploadStore restarted(root_.path(), files_, util::system_clock(), random_);
  // Constructing a store does not create the folder; the first create_upload() below does.
  EXPECT_FALSE(fs::exists(uploads_folder()));
  auto piece = restarted.append_upload_chunk(token, 9, "x");
  auto range = restarted.read_upload_range(token, 0, 9);
  ASSERT_FALSE(piece);
  ASSERT_FALSE(range);
  EXPECT_EQ(piece.error(), kUploadMissing);
  EXPECT_EQ(range.error(), kUploadMissing);
  auto fresh = restarted.create_upload();
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fs::is_directory(uploads_folder()));
}

TEST(FileRangeTest, ReadsAtMostWhatTheFileAndTheCapAllow) {
  testing::TempDir root;
  const fs::path small = root.path() / "small.bin";
  std::string forty;
  for (int i = 0; i < 40; ++i) forty.push_back(static_cast<char>('A' + i % 26));
  write_file(small, forty);
  struct Case {
    std::uint64_t offset;
    std::uint64_t length;
    std::string expected;
  };
  // The file has 40 bytes. Starting at its end or beyond is an empty read and no error, and 38+10
  // is shortened to the last two bytes, "MN".
  const Case kCases[] = {
      {0, 100, forty}, {40, 10, ""}, {100, 10, ""}, {5, 0, ""}, {38, 10, forty.substr(38)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    auto bytes = platform::read_file_range(small, c.offset, c.length);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, c.expected);
  }

  const fs::path large = root.path() / "large.bin";
  write_file(large, "");
  fs::resize_file(large, 20'000'000);
  // The file is longer than the cap and the length asked for is the largest possible, so the cap
  // alone decides how much is returned.
  auto capped = platform::read_file_range(large, 0, UINT64_MAX);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), platform::kMaxRangeBytes);

  const fs::path link = root.path() / "link.bin";
  fs::create_symlink(small, link);
  // Unlike picking a file, range reading refuses a symbolic link, even though its target was
  // readable a moment ago.
  EXPECT_FALSE(platform::read_file_range(link, 0, 10));
  EXPECT_FALSE(platform::read_file_range(root.path() / "none.bin", 0, 10));
}

}  // namespace
}  // namespace mireudam::storage

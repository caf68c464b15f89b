/*
 * Checks the page store file byte by byte, and the lookup of single pages in it. A store is its
 * payloads back to back, an index of 20-byte entries and a 20-byte trailer that says where the
 * index begins. The builders at the top lay out such files by hand, so the reader can be tested
 * apart from the writer. The writer goes through open, add and finish on a file system that can be
 * told to fail, and works in a temporary file beside the target. The last tests look pages up by
 * material, in the store or else in the scan folder.
 */
#include "scan/service/page_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fault_injecting_file_system.h"
#include "scan/service/masked_pages.h"
#include "storage/records/material_record.h"
#include "support/command_harness.h"

namespace mireudam::scan {
namespace {

namespace fs = std::filesystem;
using Op = platform::FaultInjectingFileSystem::Operation;

// Puts the least significant byte first whatever the machine's own byte order: le(258, 4) gives 02
// 01 00 00. `bytes` may be at most 8, since a shift by 64 or more is undefined.
std::string le(std::uint64_t value, int bytes) {
  std::string out;
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
  return out;
}

// 4 + 8 + 8 = 20 bytes with no padding; the offset counts from the start of the file.
std::string index_entry(std::uint32_t page, std::uint64_t offset, std::uint64_t length) {
  return le(page, 4) + le(offset, 8) + le(length, 8);
}

// Also 20 bytes: the entry count, the index offset and eight closing characters. It stands last,
// so a reader can find it from the file size alone.
std::string trailer(std::uint32_t count, std::uint64_t index_offset) {
  return le(count, 4) + le(index_offset, 8) + "MRDPAGE1";
}

// A store laid out by hand: the payloads back to back, their index, the trailer.
std::string store_bytes(const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
  std::string data;
  std::string index;
  for (const auto& [page, payload] : entries) {
    // The offset must be taken before the payload is appended. For {0, "kept"}, {1, "page one"}
    // the entries get offsets 0 and 4 and lengths 4 and 8.
    index += index_entry(page, data.size(), payload.size());
    data += payload;
  }
  // The index follows the data directly, so the size of the data is also the index offset.
  return data + index + trailer(static_cast<std::uint32_t>(entries.size()), data.size());
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Stream buffer iterators copy raw bytes and skip no white space, so the result can be compared
// with a store byte for byte. A missing file gives an empty string.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A sparse data area of `zeros` bytes followed by `tail` (index and trailer).
void write_sparse(const fs::path& path, std::uint64_t zeros, std::string_view tail) {
  write_file(path, "");
  // Growing the file fills it with zero bytes without writing them one by one, which keeps a data
  // area above 64 MiB cheap to make.
  fs::resize_file(path, zeros);
  // Append mode keeps the zeros and puts the tail after them; a plain output stream would empty
  // the file again.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

class PageStoreTest : public ::testing::Test {
 protected:
  fs::path store() const { return dir_.path() / "materials" / "m1.pages"; }
  fs::path temporary() const { return dir_.path() / "materials" / "m1.pages.tmp"; }

  // Stops at the first error and returns it, whether it came from open, add or finish. On an early
  // return the unfinished writer is destroyed here, so callers can check at once what it left on
  // disk.
  Result<void, platform::OsError> write_store(
      const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
    auto writer = PageStoreWriter::open(files_, store());
    if (!writer) return fail(std::move(writer).error());
    for (const auto& [entry, payload] : entries) {
      if (auto added = (*writer)->add(entry, payload); !added) return added;
    }
    return (*writer)->finish();
  }

  testing::TempDir dir_;
  platform::FaultInjectingFileSystem files_;
};

TEST_F(PageStoreTest, TheWriterLaysOutPayloadsIndexAndTrailer) {
  const std::vector<std::pair<std::uint32_t, std::string>> entries{
      {0, "0123456789"}, {1, "abc"}, {2, ""}, {5, "defghij"}};
  ASSERT_TRUE(write_store(entries));
  const std::string bytes = file_bytes(store());
  // Page 2 is empty, so it shares offset 13 with page 5. Page numbers may have gaps; the index
  // holds only the pages that were added.
  EXPECT_EQ(bytes, std::string("0123456789abcdefghij") + index_entry(0, 0, 10) +
                       index_entry(1, 10, 3) + index_entry(2, 13, 0) + index_entry(5, 13, 7) +
                       trailer(4, 20));
  // 20 payload bytes, then four index entries and the trailer at 20 bytes each.
  EXPECT_EQ(bytes.size(), 20U + 100U);
  EXPECT_FALSE(fs::exists(temporary()));

  EXPECT_EQ(read_page_store(store(), 0), "0123456789");
  EXPECT_EQ(read_page_store(store(), 1), "abc");
  EXPECT_EQ(read_page_store(store(), 2), "");
  EXPECT_EQ(read_page_store(store(), 5), "defghij");
  // A page that was not added gives no value, unlike page 2, which is there and empty.
  EXPECT_EQ(read_page_store(store(), 3), std::nullopt);
}

TEST_F(PageStoreTest, PayloadsLargerThanTheBufferAreWrittenWhole) {
  // The large payload stands between two small ones, each of its own letter, so bytes written out
  // of order or cut short would show in one of the three reads.
  const std::string large(20000, 'x');
  const std::string small(5000, 'y');
  ASSERT_TRUE(write_store({{0, small}, {1, large}, {2, small}}));
  EXPECT_EQ(read_page_store(store(), 0), small);
  EXPECT_EQ(read_page_store(store(), 1), large);
  EXPECT_EQ(read_page_store(store(), 2), small);
}

TEST_F(PageStoreTest, DamagedStoresAnswerNothingForEveryEntry) {
  // 4 + 8 payload bytes, two index entries and the trailer: 72 bytes. Three of the cases below
  // differ from it by one byte only.
  const std::string sound = store_bytes({{0, "kept"}, {1, "page one"}});
  const std::string ends_early = sound.substr(0, sound.size() - 1);
  std::string wrong_magic = sound;
  wrong_magic.back() = '2';
  struct Case {
    std::string_view name;
    std::string bytes;
  };
  // 19 bytes is one less than a trailer needs. In the case of 4294967295 entries the index would
  // take 85899345900 bytes, and adding that to an offset 100 below the largest value wraps around
  // to 85899345799, so the sum alone doesn't show how far out of range the index lies.
  const Case kCases[] = {
      {"19 bytes", std::string(19, '\0')},
      {"an empty file", ""},
      {"the wrong magic", wrong_magic},
      {"one byte appended", sound + "x"},
      {"one byte short", ends_early},
      {"a trailer claiming 4294967295 entries near the end of the offsets",
       trailer(4294967295U, UINT64_MAX - 100)},
      {"an index offset past the file", "abc" + trailer(0, 1000)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    write_file(store(), c.bytes);
    // Entries 0 and 1 exist in the sound store, so their absence comes from the damage; entry 2 is
    // in none of these files.
    for (std::uint32_t entry : {0U, 1U, 2U})
      EXPECT_EQ(read_page_store(store(), entry), std::nullopt);
  }
}

TEST_F(PageStoreTest, EntriesAreTakenFirstMatchAndCheckedAgainstTheDataArea) {
  // No entries at all: valid, and nothing to answer.
  write_file(store(), "12345" + trailer(0, 5));
  EXPECT_EQ(read_page_store(store(), 0), std::nullopt);

  // A payload that would run into the index.
  write_file(store(), std::string(10, 'a') + index_entry(1, 5, 6) + trailer(1, 10));
  EXPECT_EQ(read_page_store(store(), 1), std::nullopt);

  // An offset so large that offset + length wraps around.
  write_file(store(), std::string(10, 'a') + index_entry(1, UINT64_MAX - 1, 4) + trailer(1, 10));
  EXPECT_EQ(read_page_store(store(), 1), std::nullopt);

  // Of two entries with one number, the first is answered.
  write_file(store(), "abcdef" + index_entry(2, 0, 3) + index_entry(2, 3, 3) + trailer(2, 6));
  EXPECT_EQ(read_page_store(store(), 2), "abc");
}

TEST_F(PageStoreTest, PayloadsAbove64MiBAreRefusedBeforeAnythingIsRead) {
  constexpr std::uint64_t kLimit = 67108864;
  // The data area is large enough for both, so only the size limit can refuse the first.
  const std::uint64_t data = kLimit + 2;
  // Page 2 has a second entry of 4 bytes that would be readable. No answer for page 2 therefore
  // also shows that a refused first match isn't passed over for a later one.
  write_sparse(store(), data,
               index_entry(2, 0, kLimit + 1) + index_entry(2, 0, 4) + index_entry(3, 1, kLimit) +
                   trailer(3, data));
  EXPECT_EQ(read_page_store(store(), 2), std::nullopt);
  const auto largest = read_page_store(store(), 3);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), kLimit);
  EXPECT_EQ(largest->find_first_not_of('\0'), std::string::npos);
}

TEST_F(PageStoreTest, AStoreReachedThroughALinkIsNotRead) {
  const fs::path real = dir_.path() / "elsewhere.pages";
  write_file(real, store_bytes({{0, "kept"}}));
  // The same file answers under its own path, so the refusal below can only come from the link.
  ASSERT_EQ(read_page_store(real, 0), "kept");
  fs::create_directories(store().parent_path());
  fs::create_symlink(real, store());
  EXPECT_EQ(read_page_store(store(), 0), std::nullopt);
  // A folder in the store's place is no store either.
  EXPECT_EQ(read_page_store(dir_.path(), 0), std::nullopt);
}

TEST_F(PageStoreTest, AFailedRewriteLeavesThePreviousStoreWhole) {
  // Payloads of 9000 bytes make the writer call write at least three times, which the first case
  // below needs for its fault to strike.
  const std::vector<std::pair<std::uint32_t, std::string>> old{{0, "old kept"},
                                                               {1, std::string(9000, '1')},
                                                               {2, std::string(9000, '2')},
                                                               {3, std::string(9000, '3')}};
  ASSERT_TRUE(write_store(old));
  const std::string before = file_bytes(store());
  const std::vector<std::pair<std::uint32_t, std::string>> fresh{{0, "new kept"},
                                                                 {1, std::string(9000, 'a')},
                                                                 {2, std::string(9000, 'b')},
                                                                 {3, std::string(9000, 'c')}};
  struct Case {
    std::string_view name;
    Op operation;
    int after;
    int error;
  };
  // `after` is the number of calls let through before the fault: 2 makes the third write fail, 0
  // the first call of its kind.
  const Case kCases[] = {
      {"the third write", Op::kWrite, 2, ENOSPC},
      {"the sync", Op::kSync, 0, EIO},
      {"the close", Op::kClose, 0, EIO},
      {"the rename", Op::kRename, 0, EACCES},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    files_.inject_failure(c.operation, c.error, 1, c.after);
    auto written = write_store(fresh);
    // Cleared before anything is checked, so that no fault reaches the next case or the successful
    // rewrite at the end.
    files_.clear();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, c.error);
    // The old store must be unchanged in every byte, even when the failure comes as late as the
    // rename.
    EXPECT_EQ(file_bytes(store()), before);
    for (const auto& [entry, payload] : old) EXPECT_EQ(read_page_store(store(), entry), payload);
    EXPECT_FALSE(fs::exists(temporary()));
  }
  ASSERT_TRUE(write_store(fresh));
  EXPECT_EQ(read_page_store(store(), 0), "new kept");
}

TEST_F(PageStoreTest, LeftOverTemporaryFilesAreReplacedAndUnfinishedOnesRemoved) {
  // Far longer than the 44 bytes of the new store, so old content that was not cut off would show
  // in the byte comparison below.
  write_file(temporary(), std::string(50000, 's'));
  ASSERT_TRUE(write_store({{0, "kept"}}));
  EXPECT_FALSE(fs::exists(temporary()));
  EXPECT_EQ(file_bytes(store()), store_bytes({{0, "kept"}}));

  {
    // The block ends the writer's life without finish, and its destruction has to remove the
    // temporary file.
    auto writer = PageStoreWriter::open(files_, store());
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->add(0, "never finished"));
    // Without this check the later absence would prove nothing, as the file might not have been
    // created at all.
    EXPECT_TRUE(fs::exists(temporary()));
  }
  EXPECT_FALSE(fs::exists(temporary()));
  EXPECT_EQ(read_page_store(store(), 0), "kept");
}

// ---------------------------------------------------------------------------------------------

class MaskedPageTest : public ::testing::Test {
 protected:
  // The id gives the names on disk: the store m1.pages and the folder m1.scan.
  MaskedPageTest() { material_.meta.id = "m1"; }
  fs::path materials() const { return dir_.path() / "materials"; }

  testing::TempDir dir_;
  storage::Material material_;
};

TEST_F(MaskedPageTest, PagesComeFromTheStoreElseFromTheScanFolder) {
  write_file(materials() / "m1.pages", store_bytes({{0, "kept text"}, {1, "jpeg one"}}));
  write_file(materials() / "m1.scan" / "p001.jpg", "older one");
  write_file(materials() / "m1.scan" / "p007.jpg", "older seven");
  // Page numbers are padded to three digits and grow beyond them: 1 is p001.jpg, 1234 is
  // p1234.jpg.
  write_file(materials() / "m1.scan" / "p1234.jpg", "older 1234");

  // Page 1 is in both places, and the store wins over the folder.
  EXPECT_EQ(read_masked_page(dir_.path(), material_, 1).value(), "jpeg one");
  EXPECT_EQ(read_masked_page(dir_.path(), material_, 7).value(), "older seven");
  EXPECT_EQ(read_masked_page(dir_.path(), material_, 1234).value(), "older 1234");
  // Entry 0 is the kept text, never a page picture.
  auto zero = read_masked_page(dir_.path(), material_, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "가린 쪽 그림이 없어요. 다시 살펴봐 주세요.");
  // Only the store is closed to page 0: a picture of that number in the folder is answered.
  write_file(materials() / "m1.scan" / "p000.jpg", "older zero");
  EXPECT_EQ(read_masked_page(dir_.path(), material_, 0).value(), "older zero");
  auto absent = read_masked_page(dir_.path(), material_, 2);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "가린 쪽 그림이 없어요. 다시 살펴봐 주세요.");
}

TEST_F(MaskedPageTest, LinksAndBadIdsLeadNowhere) {
  const fs::path elsewhere = dir_.path() / "elsewhere";
  write_file(elsewhere / "p003.jpg", "planted");
  write_file(elsewhere / "p004.jpg", "planted");
  fs::create_directories(materials());
  // Here the folder itself is the link; the second half uses a real folder with a linked picture
  // in it.
  fs::create_symlink(elsewhere, materials() / "m1.scan");
  EXPECT_FALSE(read_masked_page(dir_.path(), material_, 3));

  // Removes the link, not the folder it points to, so p004.jpg is still there for the next link.
  fs::remove(materials() / "m1.scan");
  fs::create_directories(materials() / "m1.scan");
  fs::create_symlink(elsewhere / "p004.jpg", materials() / "m1.scan" / "p004.jpg");
  EXPECT_FALSE(read_masked_page(dir_.path(), material_, 4));

  // A store beside the materials folder is not reached by an id that climbs out of it.
  write_file(dir_.path() / "x.pages", store_bytes({{0, "kept"}, {1, "outside"}}));
  storage::Material climbing;
  climbing.meta.id = "../x";
  EXPECT_EQ(material_page_store_path(dir_.path(), climbing), std::nullopt);
  EXPECT_EQ(material_scan_folder_path(dir_.path(), climbing), std::nullopt);
  // The file outside does hold a page 1, so only the refused id can keep it from being answered.
  EXPECT_FALSE(read_masked_page(dir_.path(), climbing, 1));
  EXPECT_EQ(material_page_store_path(dir_.path(), material_), materials() / "m1.pages");
}

}  // namespace
}  // namespace mireudam::scan

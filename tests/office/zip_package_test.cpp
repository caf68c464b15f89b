/*
 * Tests the package writer, its raw copying of entries and the reader that turns packages down.
 * Valid archives come from the program's own writer; hostile ones are made by patching bytes of
 * such an archive or by using libzip directly, since the writer would not produce them. The
 * expected failures also pin an order of work: names, sizes and encryption are judged from the
 * archive's directory before any entry is inflated.
 */
#include "office/package/internal/zip_package.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <string>
#include <vector>

#include "office/office_errors.h"
#include "office/package/internal/zip_directory.h"
#include "office/xlsx_fixtures.h"
#include "support/env_guard.h"
#include "support/zip_contents.h"

namespace mireudam::office {
namespace {

// A failed write is recorded and an empty string returned, so the test goes on and its later
// checks fail too.
std::string write_or_die(const std::vector<PackagePart>& parts) {
  auto bytes = write_zip_package(parts);
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error());
  return bytes ? *bytes : std::string();
}

// Replaces every occurrence of `from` in the archive (its local header and its directory record)
// with `to` of the same length: how names no writer would make get into a test archive.
std::string patched(std::string bytes, const std::string& from, const std::string& to) {
  // The search resumes where the replacement was put, so `to` has to differ from `from`, or the
  // loop would not end.
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) {
    bytes.replace(at, from.size(), to);
  }
  return bytes;
}

// Writes the lowest byte first, as ZIP stores numbers, whatever the machine's own order. 300 MiB
// is 0x12C00000 and becomes 00 00 C0 12.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Sets the uncompressed size the directory (and, with `local`, the local header) declares.
std::string with_declared_size(std::string bytes, std::size_t index, std::uint32_t size,
                               bool local) {
  const auto records = detail::read_directory(bytes);
  EXPECT_TRUE(records.has_value());
  const detail::DirectoryRecord& record = (*records)[index];
  // The uncompressed size sits 24 bytes into a directory record and 22 bytes into a local header.
  // Without `local` the two places disagree.
  put_u32(bytes, static_cast<std::size_t>(record.record_offset) + 24, size);
  if (local) put_u32(bytes, static_cast<std::size_t>(record.local_offset) + 22, size);
  return bytes;
}

// A libzip source that yields `size` zero bytes without holding them.
struct Zeros {
  std::uint64_t size = 0;
  std::uint64_t at = 0;
  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* self = static_cast<Zeros*>(state);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        // Starting again at zero lets libzip open the source more than once.
        self->at = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        // The last read is cut to what remains, and the one after it returns 0, which libzip takes
        // as the end of the data.
        const zip_uint64_t n = std::min<zip_uint64_t>(length, self->size - self->at);
        std::memset(data, 0, n);
        self->at += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = self->size;
        // libzip ignores a field of the stat structure unless its bit is set in valid.
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(nullptr, data, length);
      case ZIP_SOURCE_SUPPORTS:
        // The commands are a variable argument list, and the -1 ends it.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      default:
        return -1;
    }
  }
};

// An archive made with libzip directly: one entry `name` from the source `make` gives.
std::string libzip_archive(const char* name, zip_source_t* (*make)(zip_t*, void*), void* state) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // zip_close gives up the archive's hold on its source. The extra reference keeps the written
  // bytes alive for take_buffer, which frees them.
  zip_source_keep(buffer);
  EXPECT_GE(zip_file_add(archive, name, make(archive, state), 0), 0);
  // The entry is read and compressed only now, so `state` has to be valid up to this call.
  EXPECT_EQ(zip_close(archive), 0);
  zip_error_fini(&error);
  return testing::take_buffer(buffer);
}

TEST(ZipPackageWriteTest, WritesFoldersAndFilesWithFixedDates) {
  // A name ending in a slash makes a folder, and the bytes given with it are dropped.
  const std::string bytes = write_or_die({{"x/", "ignored"}, {"x/a.xml", "<a/>"}});
  const auto entries = testing::read_zip_bytes(bytes);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "x/");
  EXPECT_EQ((*entries)[0].method, 0);
  EXPECT_EQ((*entries)[0].content, "");
  EXPECT_EQ((*entries)[1].name, "x/a.xml");
  EXPECT_EQ((*entries)[1].method, 8);
  EXPECT_EQ((*entries)[1].content, "<a/>");
  for (const testing::ZipEntry& entry : *entries) {
    // 0x21 is year 0, month 1, day 1 in the DOS layout: 1980-01-01, the earliest real date it can
    // hold.
    EXPECT_EQ(entry.dos_date, 0x21);
    EXPECT_EQ(entry.dos_time, 0);
  }
  zip_error_t error;
  zip_error_init(&error);
  // The source only points into `bytes`, which therefore has to outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  ASSERT_EQ(zip_file_get_external_attributes(archive, 0, 0, &system, &attributes), 0);
  EXPECT_EQ(system, ZIP_OPSYS_UNIX);
  // On Unix the upper 16 bits hold the file mode: 040755 is a directory with rwxr-xr-x.
  EXPECT_EQ(attributes >> 16, 040755u);
  zip_discard(archive);
  zip_error_fini(&error);
}

TEST(ZipPackageWriteTest, FolderNamesKeepOneSlash) {
  // Of two separators at the end only the first comes back: a// as a/, and b\/ as b\.
  const auto parts = read_package(write_or_die({{"a//", ""}, {"b\\/", ""}}));
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ((*parts)[0].name, "a/");
  EXPECT_EQ((*parts)[1].name, "b\\");
}

TEST(ZipPackageWriteTest, SameEntriesGiveSameBytesAndReadBack) {
  // The list mixes a folder, an empty file, a name outside ASCII and binary data. The length 3
  // keeps the leading NUL, which would otherwise end the literal at once.
  const std::vector<PackagePart> parts = {{"[Content_Types].xml", "<Types/>"},
                                          {"xl/", ""},
                                          {"xl/가.xml", std::string(5000, 'x')},
                                          {"empty.bin", ""},
                                          {"bin", std::string("\0\1\2", 3)}};
  const std::string first = write_or_die(parts);
  // Equal bytes from two calls mean that nothing from the clock or the environment gets into the
  // archive.
  EXPECT_EQ(write_or_die(parts), first);
  const auto back = read_package(first);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ((*back)[i].name, parts[i].name);
    EXPECT_EQ((*back)[i].bytes, parts[i].name.back() == '/' ? "" : parts[i].bytes);
  }
}

TEST(ZipPackageWriteTest, TwoEntriesOfOneNameFail) {
  const auto bytes = write_zip_package({{"a.xml", "1"}, {"a.xml", "2"}});
  ASSERT_FALSE(bytes.has_value());
  // The wording is libzip's own, passed on unchanged.
  EXPECT_EQ(bytes.error(), "File already exists");
}

// 2021-03-14 02:30:00 does not exist in New York (the clocks jump from 2:00 to 3:00).
constexpr DosStamp kSpringForward{(2 << 11) | (30 << 5), ((2021 - 1980) << 9) | (3 << 5) | 14};
constexpr DosStamp kNoDay{0, 0};  // 1980-00-00, as some writers store it

TEST(ZipRawCopyTest, CopiesEntriesAsStored) {
  // In this zone kSpringForward falls into the skipped hour. A stamp converted through local time
  // would come back shifted, so getting it back intact shows that the DOS fields are stored
  // directly.
  const testing::ScopedTimeZone new_york("America/New_York");
  const std::string text(20000, 'a');
  std::vector<PackageEntry> source_entries(3);
  source_entries[0].name = "stored.xml";  // stored through a raw copy of its own below
  source_entries[0].bytes = "<a/>";
  source_entries[0].stamp = kSpringForward;
  source_entries[1].name = "xl/sheet.xml";
  source_entries[1].bytes = text;
  source_entries[1].stamp = kNoDay;
  source_entries[2].name = "dir/";
  // No entry here refers to another archive, so the source to copy from is empty.
  const auto source = write_package_entries(source_entries, {});
  ASSERT_TRUE(source.has_value()) << source.error();

  // Two copies in swapped order around a new entry: copy_of is a position in the source archive,
  // not in the new one.
  std::vector<PackageEntry> copy(3);
  copy[0].copy_of = 1;
  copy[1].name = "new.xml";
  copy[1].bytes = "<b/>";
  copy[1].deflate_level = 6;
  copy[1].stamp = kSpringForward;
  copy[2].copy_of = 0;
  const auto copied = write_package_entries(copy, *source);
  ASSERT_TRUE(copied.has_value()) << copied.error();

  const auto stored = testing::read_zip_bytes(*source);
  const auto entries = testing::read_zip_bytes(*copied);
  ASSERT_TRUE(stored.has_value() && entries.has_value());
  // Each pair is a position in the source and the one it was copied to. The stored forms are
  // compared, so data that was inflated and compressed again could show up even if its content
  // were equal.
  for (auto [from, to] : {std::pair<std::size_t, std::size_t>{1, 0}, {0, 2}}) {
    EXPECT_EQ(testing::stored_difference((*entries)[to], (*stored)[from]), "") << from;
  }
  // The impossible date 0 is carried over as it is, not replaced by a valid one.
  EXPECT_EQ((*entries)[0].dos_date, 0);
  EXPECT_EQ((*entries)[1].dos_time, kSpringForward.time);
  EXPECT_EQ((*entries)[1].dos_date, kSpringForward.date);
  EXPECT_EQ((*entries)[2].dos_time, kSpringForward.time);
  EXPECT_EQ((*entries)[0].content, text);

  // A stored entry stays stored when copied.
  std::vector<PackageEntry> again(1);
  // Entry 2 is the folder, which has method 0.
  again[0].copy_of = 2;
  const auto folder_source = write_package_entries(source_entries, {});
  const auto folder_copy = write_package_entries(again, *folder_source);
  ASSERT_TRUE(folder_copy.has_value());
  EXPECT_EQ(testing::read_zip_bytes(*folder_copy)->at(0).method, 0);
}

TEST(ZipPackageTest, DosStampValidity) {
  EXPECT_TRUE(is_valid_dos_stamp(DosStamp{}));
  EXPECT_TRUE(is_valid_dos_stamp(kSpringForward));
  EXPECT_FALSE(is_valid_dos_stamp(kNoDay));
  // Hour 24 and, below, month 13 both fit into their bit fields but name no real time, so range
  // checks are needed beyond the layout.
  EXPECT_FALSE(is_valid_dos_stamp(DosStamp{24 << 11, 0x21}));
  EXPECT_FALSE(is_valid_dos_stamp(DosStamp{0, (13 << 5) | 1}));
}

TEST(ZipPackageReadTest, DeclaredSizeLimits) {
  constexpr std::uint64_t MiB = 1 << 20;
  struct Case {
    const char* name;
    std::vector<DeclaredSize> sizes;
    bool allowed;
  };
  // Each pair is the declared size and the compressed size. Two entries of 256 MiB pass, but three
  // of 200 MiB fail on their sum of 600. For 100 MiB the 500:1 line lies at 209715.2 compressed
  // bytes, so 209716 passes and 209714 does not. Up to 16 MiB the ratio is not held against an
  // entry.
  const Case kCases[] = {
      {"small", {{1000, 10}}, true},
      {"entry at the limit", {{256 * MiB, 256 * MiB}}, true},
      {"entry over the limit", {{256 * MiB + 1, 256 * MiB}}, false},
      {"total at the limit", {{256 * MiB, 256 * MiB}, {256 * MiB, 256 * MiB}}, true},
      {"total over the limit", {{200 * MiB, MiB}, {200 * MiB, MiB}, {200 * MiB, MiB}}, false},
      {"500:1 allowed", {{100 * MiB, 100 * MiB / 500 + 1}}, true},
      {"past 500:1", {{100 * MiB, 100 * MiB / 500 - 1}}, false},
      {"high ratio under 16 MiB", {{16 * MiB, 1}}, true},
      {"nothing compressed", {{17 * MiB, 0}}, false},
      {"52 MiB at 82:1", {{52 * MiB, 52 * MiB / 82}}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(package_sizes_allowed(c.sizes), c.allowed);
  }
  // Entries of declared size zero still count: 10,000 is the most allowed, however small they are.
  EXPECT_FALSE(package_sizes_allowed(std::vector<DeclaredSize>(10'001)));
  EXPECT_TRUE(package_sizes_allowed(std::vector<DeclaredSize>(10'000)));
}

TEST(ZipPackageReadTest, RefusesHostileAndDamagedPackages) {
  // QQQQ/x is a placeholder of six bytes. Each name patched over it has the same length, so the
  // offsets in the archive stay right.
  const std::string good =
      write_or_die({{"a.xml", std::string(1 << 20, 'q') + "tail"}, {"QQQQ/x", "1"}});
  std::string flipped = good;
  // The local header takes 30 bytes and the name a.xml five more, so the data begins at 35 and
  // byte 40 lies within it.
  flipped[40] = static_cast<char>(flipped[40] ^ 0x10);  // inside the first entry's data
  std::string noise;
  // The bytes look random but are the same in each run, so a failure can be repeated.
  for (int i = 0; i < 5000; ++i) noise += static_cast<char>((i * 7919) % 251);
  std::string nul_name = patched(good, "QQQQ/x", std::string("Q\0QQ/x", 6));

  struct Case {
    const char* name;
    std::string bytes;
    PackageFailure failure;
  };
  // The two false sizes fail at different stages. 300 MiB is over the entry limit and is refused
  // as declared, while 1 KiB passes the limits and is caught only when the entry inflates to more
  // than 1 MiB. An archive cut in half has lost the directory at its end and no longer counts as a
  // ZIP.
  const Case kCases[] = {
      {"empty", "", PackageFailure::NotZip},
      {"random bytes", noise, PackageFailure::NotZip},
      {"compound file", testing::compound_file(), PackageFailure::NotZip},
      {"cut in the middle", good.substr(0, good.size() / 2), PackageFailure::NotZip},
      {"flipped byte", flipped, PackageFailure::Unreadable},
      {"climbs out", patched(good, "QQQQ/x", "../xyz"), PackageFailure::RefusedName},
      {"absolute", patched(good, "QQQQ/x", "/etc/x"), PackageFailure::RefusedName},
      {"drive", patched(good, "QQQQ/x", "C:xxxx"), PackageFailure::RefusedName},
      {"backslashes", patched(good, "QQQQ/x", "..\\bcd"), PackageFailure::RefusedName},
      {"inner backslash climb", patched(good, "QQQQ/x", "a\\..\\b"), PackageFailure::RefusedName},
      {"NUL", nul_name, PackageFailure::RefusedName},
      {"declares 300 MiB", with_declared_size(good, 0, 300u << 20, false),
       PackageFailure::TooLarge},
      {"declares 1 KiB over more", with_declared_size(good, 0, 1024, true),
       PackageFailure::Unreadable},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto parts = read_package(c.bytes);
    ASSERT_FALSE(parts.has_value());
    EXPECT_EQ(parts.error().failure, c.failure) << parts.error().text;
    EXPECT_FALSE(parts.error().text.empty());
  }
  EXPECT_EQ(read_package(with_declared_size(good, 0, 300u << 20, false)).error().text,
            kTooLargeSentence);
  // Two dots inside a longer name climb nowhere, so the check has to look at whole path segments
  // and not search for "..".
  EXPECT_TRUE(read_package(patched(good, "QQQQ/x", "a..b/x")).has_value());
}

TEST(ZipPackageReadTest, RefusesTooManyEntries) {
  std::vector<PackagePart> parts;
  // One entry more than the limit. The names differ because the writer fails on duplicates.
  for (int i = 0; i < 10'001; ++i) parts.push_back({"e" + std::to_string(i), ""});
  const auto parts_read = read_package(write_or_die(parts));
  ASSERT_FALSE(parts_read.has_value());
  EXPECT_EQ(parts_read.error().failure, PackageFailure::TooLarge);
}

TEST(ZipPackageReadTest, RefusesEncryptedEntryWithoutOpeningIt) {
  // Whether AES is there depends on how libzip was built; the 1 asks about encrypting, which the
  // fixture needs.
  if (zip_encryption_method_supported(ZIP_EM_AES_256, 1) == 0) GTEST_SKIP() << "no AES in libzip";
  const std::string bytes = testing::encrypted_package("a.xml", "secret");
  const auto parts = read_package(bytes);
  ASSERT_FALSE(parts.has_value());
  EXPECT_EQ(parts.error().failure, PackageFailure::Encrypted);
}

TEST(ZipPackageReadTest, RefusesAZipBombBeforeInflating) {
  // 100 MiB is well under the 256 MiB allowed for an entry, so only the compression ratio can get
  // this package refused.
  Zeros zeros{100u << 20};
  const std::string bytes = libzip_archive(
      "bomb.xml",
      [](zip_t* archive, void* state) {
        // A lambda without captures converts to the plain function pointer that libzip_archive
        // takes, so the Zeros object has to travel through `state`.
        return zip_source_function(archive, &Zeros::callback, state);
      },
      &zeros);
  EXPECT_LT(bytes.size(), 1u << 20);
  const auto begin = std::chrono::steady_clock::now();
  const auto parts = read_package(bytes);
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_FALSE(parts.has_value());
  EXPECT_EQ(parts.error().failure, PackageFailure::TooLarge);
  // The time bound backs up the failure kind: the refusal should come from the declared sizes,
  // without inflating 100 MiB first.
  EXPECT_LT(took, std::chrono::milliseconds(500));
}

TEST(ZipPackageReadTest, AcceptsALargeSharedStringsPart) {
  std::string strings = "<sst>";
  // The counter changes the text of each item, so the part compresses like a real one. Plain
  // repetition could pass 500:1 and be refused as a bomb.
  for (int i = 0; strings.size() < (52u << 20); ++i) {
    strings += "<si><r><rPr><b/><sz val=\"11\"/><rFont val=\"맑은 고딕\"/></rPr><t>학생 " +
               std::to_string(i) + "</t></r><r><t xml:space=\"preserve\"> 세부능력 " +
               std::to_string(i * 7 % 1000) + "</t></r></si>";
  }
  strings += "</sst>";
  const std::string bytes = write_or_die({{"xl/sharedStrings.xml", strings}});
  // Makes sure the sample itself keeps under the ratio limit, so that a refusal below would point
  // to the reader.
  EXPECT_LT(strings.size() / bytes.size(), 500u);
  const auto parts = read_package(bytes);
  ASSERT_TRUE(parts.has_value()) << parts.error().text;
  EXPECT_EQ((*parts)[0].bytes.size(), strings.size());
}

TEST(ZipPackageReadTest, ReadsOneEntryRaw) {
  const std::string bytes = write_or_die({{"a.xml", std::string(1000, 'z')}});
  const auto raw = read_raw_entry(bytes, 0);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->method, 8);
  EXPECT_EQ(raw->size, 1000u);
  // The raw bytes are still deflated: their length matches the compressed size, not the 1000 bytes
  // of content.
  EXPECT_EQ(raw->compressed.size(), raw->compressed_size);
  EXPECT_EQ(raw->stamp.date, 0x21);
  // The archive has one entry, so index 1 is just past the end and has to give an error.
  EXPECT_FALSE(read_raw_entry(bytes, 1).has_value());
}

}  // namespace
}  // namespace mireudam::office

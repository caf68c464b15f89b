/*
 * Builds a whole archive in memory in two strings. Each entry's local header and data go straight
 * to the output while its central directory record collects apart, and the records follow the last
 * entry, closed by the end record. Both headers of an entry come from the same computed values, so
 * a false size or checksum shows in both alike. Names are neither compared nor altered.
 */
#include "support/raw_zip.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace mireudam::testing {
namespace {

// Low byte first, as ZIP fields are stored; higher bits are dropped. Through put32, 0x04034b50
// becomes the bytes 50 4b 03 04.
void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

std::string raw_deflate(const std::string& content) {
  z_stream stream{};
  // Negative window bits make zlib leave out its own header and trailer, the bare form that ZIP
  // method 8 holds.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Sized for the worst case, so one Z_FINISH call has room for everything; the resize below cuts
  // it to the bytes written.
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string raw_zip(const std::vector<RawZipEntry>& entries) {
  std::string out;
  std::string central;
  for (const RawZipEntry& entry : entries) {
    const std::uint32_t actual_crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()),
              static_cast<uInt>(entry.content.size())));
    std::string data = entry.deflate ? raw_deflate(entry.content) : entry.content;
    // Runs after compression and leaves the checksum describing the untouched content: stored
    // "abcd" becomes "abbd".
    if (entry.flip_stored_byte && !data.empty()) data[data.size() / 2] ^= 0x01;
    const std::uint32_t crc = entry.crc.value_or(actual_crc);
    const std::uint32_t size =
        entry.declared_size.value_or(static_cast<std::uint32_t>(entry.content.size()));
    // A stored entry gives the declared size twice: declaring 10 for 4 bytes writes 10 in both
    // fields. A deflated one keeps its real compressed length.
    const std::uint32_t compressed =
        entry.deflate ? static_cast<std::uint32_t>(data.size()) : size;
    const std::uint32_t flags = entry.encrypted ? 1u : 0u;
    const std::uint32_t method = entry.deflate ? 8 : 0;
    // Taken before the local header is written, since the central record must point at that
    // header's start.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    put32(out, compressed);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);
    out += entry.name;
    out += data;

    put32(central, 0x02014b50);
    put16(central, (3u << 8) | 20);  // made by Unix
    put16(central, 20);
    put16(central, flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, compressed);
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(entry.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // 0100644 is 0x81a4, so the field becomes 0x81a40000.
    put32(central, entry.unix_mode << 16);
    put32(central, offset);
    central += entry.name;
  }
  // Must be read before the directory is appended. Without entries it is 0 and the result is the
  // 22-byte end record alone.
  const std::uint32_t central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << raw_zip(entries);
}

}  // namespace mireudam::testing

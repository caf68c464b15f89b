// Writes gzip-compressed tar archives for the install tests, with libarchive's writer: regular
// files, folders, symbolic links and the entry kinds an unpacker must refuse (hard links, FIFOs,
// device nodes), with any name and mode, so hostile archives can be made at test time.
// Thread rule: plain functions; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mireudam::testing {

struct TarEntry {
  enum class Kind { kFile, kFolder, kLink, kHardLink, kFifo, kDevice };
  std::string name;
  Kind kind = Kind::kFile;
  std::string data;  // the content of a file, the target of a link or hard link
  int mode = 0644;

  static TarEntry file(std::string name, std::string data, int mode = 0644) {
    return TarEntry{std::move(name), Kind::kFile, std::move(data), mode};
  }
  static TarEntry folder(std::string name) { return TarEntry{std::move(name), Kind::kFolder, "", 0755}; }
  static TarEntry link(std::string name, std::string target) {
    return TarEntry{std::move(name), Kind::kLink, std::move(target), 0777};
  }
};

// Writes `entries` in order to `archive`; aborts the test binary when libarchive fails.
void write_tar_gz(const std::filesystem::path& archive, const std::vector<TarEntry>& entries);

}  // namespace mireudam::testing

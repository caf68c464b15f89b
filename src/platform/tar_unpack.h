// Unpacks a gzip-compressed tar archive into a folder, as a stream (the archive is never held in
// memory). Only regular files, folders and symbolic links are written, each strictly inside the
// destination: names with ".." or a leading "/", hard links, devices, FIFOs, links that lead out
// of the destination, and entries that would be written through a link are refused. Files and
// folders keep their execute bits; setuid, setgid, sticky and group/other write are dropped;
// owners are never restored.
// Thread rule: a blocking call; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "util/result.h"

namespace mireudam::platform {

enum class UnpackStage {
  kOpen,    // the archive could not be opened
  kFolder,  // the destination could not be made
  kEntry,   // reading the archive or writing one of its entries failed
};

struct UnpackError {
  UnpackStage stage = UnpackStage::kEntry;
  std::string text;  // the entry's name and the reason, or the system's text
};

Result<void, UnpackError> unpack_tar_gz(const std::filesystem::path& archive,
                                        const std::filesystem::path& destination);

}  // namespace mireudam::platform

// libarchive reads the archive (gzip filter, tar formats only); every entry is then written by
// our own descriptor walk: each folder of an entry's name is opened relative to the one above
// it without following links, so nothing can be written through a link or outside the
// destination, and the process's working folder is never touched.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/os_error.h"
#include "platform/tar_unpack.h"

namespace mireudam::platform {
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
// Execute bits stay; setuid, setgid, sticky and group/other write go.
constexpr mode_t kKeptModeBits = 0755;

struct ReaderFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

using Names = std::vector<std::string>;

std::string reader_text(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "알 수 없는 오류";
}

// The components of an entry name; nothing for an absolute name or one with "..".
std::optional<Names> safe_components(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  Names out;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view piece = name.substr(at, end - at);
    at = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") return std::nullopt;
    out.emplace_back(piece);
  }
  return out;
}

// A link target is accepted when it is relative and made of leading ".." steps, at most as many
// as the link's folder is deep, followed by plain names. The link's folder is always a real
// folder (nothing is written through a link), so the leading steps resolve exactly as counted,
// and every name after them is a real entry or another link checked the same way.
bool link_stays_inside(const Names& entry, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  std::size_t depth = entry.size() - 1;
  bool past_leading_steps = false;
  std::size_t at = 0;
  while (at <= target.size()) {
    std::size_t end = target.find('/', at);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view piece = target.substr(at, end - at);
    at = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece != "..") {
      past_leading_steps = true;
      continue;
    }
    if (past_leading_steps || depth == 0) return false;
    --depth;
  }
  return true;
}

std::string entry_error(std::string_view name, std::string_view reason) {
  return std::string(name) + ": " + std::string(reason);
}

// Opens (making it when missing) the folder `name` inside `parent`, never through a link.
Result<Descriptor, OsError> open_folder_in(int parent, const std::string& name) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error());
  Descriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return fail(last_os_error());
  return folder;
}

// The folder that holds the entry's last component, opened.
Result<Descriptor, OsError> open_parent(int root, const Names& names) {
  Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return fail(last_os_error());
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    auto next = open_folder_in(current.get(), names[i]);
    if (!next) return fail(next.error());
    current = std::move(*next);
  }
  return current;
}

Result<void, std::string> write_file(archive* reader, int parent, const std::string& name,
                                     mode_t mode) {
  Descriptor file(::openat(parent, name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return fail(last_os_error().describe());
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_OK) return fail(reader_text(reader));
    const char* bytes = static_cast<const char*>(block);
    while (size > 0) {
      const ssize_t put = ::pwrite(file.get(), bytes, size, static_cast<off_t>(offset));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(last_os_error().describe());
      }
      bytes += put;
      size -= static_cast<std::size_t>(put);
      offset += put;
    }
  }
  if (::fchmod(file.get(), mode & kKeptModeBits) != 0) return fail(last_os_error().describe());
  return {};
}

Result<void, std::string> write_entry(archive* reader, archive_entry* entry, int root) {
  const char* raw_name = archive_entry_pathname(entry);
  const std::string name = raw_name != nullptr ? raw_name : "";
  const auto names = safe_components(name);
  if (!names) return fail(entry_error(name, "대상 폴더 밖을 가리키는 이름입니다"));
  if (archive_entry_hardlink(entry) != nullptr) {
    return fail(entry_error(name, "하드 링크는 풀지 않습니다"));
  }
  const mode_t type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
    return fail(entry_error(name, "파일·폴더·링크가 아닌 항목은 풀지 않습니다"));
  }
  if (names->empty()) {
    if (type == AE_IFDIR) return {};  // the destination itself
    return fail(entry_error(name, "이름이 없습니다"));
  }
  auto parent = open_parent(root, *names);
  if (!parent) return fail(entry_error(name, parent.error().describe()));
  const std::string& last = names->back();
  const mode_t mode = archive_entry_perm(entry);
  if (type == AE_IFDIR) {
    auto folder = open_folder_in(parent->get(), last);
    if (!folder) return fail(entry_error(name, folder.error().describe()));
    if (::fchmod(folder->get(), (mode & kKeptModeBits) | S_IRWXU) != 0) {
      return fail(entry_error(name, last_os_error().describe()));
    }
    return {};
  }
  if (type == AE_IFLNK) {
    const char* raw_target = archive_entry_symlink(entry);
    const std::string target = raw_target != nullptr ? raw_target : "";
    if (!link_stays_inside(*names, target)) {
      return fail(entry_error(name, "대상 폴더 밖을 가리키는 링크입니다"));
    }
    if (::symlinkat(target.c_str(), parent->get(), last.c_str()) != 0) {
      return fail(entry_error(name, last_os_error().describe()));
    }
    return {};
  }
  if (auto written = write_file(reader, parent->get(), last, mode); !written) {
    return fail(entry_error(name, written.error()));
  }
  return {};
}

}  // namespace

Result<void, UnpackError> unpack_tar_gz(const std::filesystem::path& archive_path,
                                        const std::filesystem::path& destination) {
  Reader reader(archive_read_new());
  if (!reader) return fail(UnpackError{UnpackStage::kOpen, "메모리가 모자랍니다"});
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), kReadBlock) != ARCHIVE_OK) {
    return fail(UnpackError{UnpackStage::kOpen, reader_text(reader.get())});
  }
  std::error_code made;
  std::filesystem::create_directories(destination, made);
  if (made) return fail(UnpackError{UnpackStage::kFolder, made.message()});
  Descriptor root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.valid()) return fail(UnpackError{UnpackStage::kFolder, last_os_error().describe()});
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return fail(UnpackError{UnpackStage::kEntry, reader_text(reader.get())});
    if (auto written = write_entry(reader.get(), entry, root.get()); !written) {
      return fail(UnpackError{UnpackStage::kEntry, std::move(written).error()});
    }
  }
}

}  // namespace mireudam::platform

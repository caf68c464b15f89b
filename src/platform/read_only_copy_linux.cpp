/*
 * Copies a regular file into a new one that only its owner can read, and reports size and
 * modification time as a stamp. make_read_only_copy opens both ends, then copy_into moves the
 * bytes, carries over the source's modification time and closes the copy, so both can have equal
 * stamps where the file system keeps full nanoseconds. Failures carry the errno of the failed
 * call, or one chosen for a wrong kind or owner.
 */
#include "platform/read_only_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace mireudam::platform {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports what close said.
  Result<void, OsError> close() {
    // The member is cleared first because Linux gives the number up even when close fails; a
    // second close in the destructor could hit a descriptor opened since.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(last_os_error());
    return {};
  }

 private:
  int fd_;
};

FileStamp stamp_of(const struct stat& info) {
  // The time is in nanoseconds since the epoch: 2 s and 5 ns give 2,000,000,005.
  return {static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Where the kernel will not copy between the two files (another file system, a special file
// system), the bytes go through a small buffer instead.
Result<void, OsError> copy_by_buffer(int from, int to) {
  std::vector<char> buffer(kPiece);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_os_error());
    if (got == 0) return {};
    // write may take only a part: with 1000 bytes read and 600 put, the next round writes 400 from
    // position 600.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail(last_os_error());
      done += put;
    }
  }
}

Result<void, OsError> copy_contents(int from, int to) {
  bool copied_any = false;
  for (;;) {
    // Null offsets make the kernel use and advance both descriptors' own positions, so each round
    // goes on where the last one stopped.
    const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, kPiece, 0);
    if (moved > 0) {
      copied_any = true;
      continue;
    }
    if (moved == 0) return {};
    if (errno == EINTR) continue;
    const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                             errno == EOPNOTSUPP || errno == EPERM;
    // The buffer takes over only when nothing has been copied yet; the same refusal after a piece
    // went through is returned as an error.
    if (!unsupported || copied_any) return fail(last_os_error());
    return copy_by_buffer(from, to);
  }
}

Result<void, OsError> copy_into(int from, const struct stat& info, Descriptor& to) {
  if (auto copied = copy_contents(from, to.get()); !copied) return copied;
  // Set after the last write, since writing moves the modification time; UTIME_OMIT leaves the
  // access time alone.
  const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
  if (::futimens(to.get(), times) != 0) return fail(last_os_error());
  (void)::fchmod(to.get(), S_IRUSR);  // a copy left writable still opens
  // close can still report a failed write, so its result decides whether the copy counts as made.
  return to.close();
}

}  // namespace

Result<FileStamp, OsError> regular_file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(last_os_error());
  if (S_ISLNK(info.st_mode)) return fail(os_error_from_errno(ELOOP));
  if (S_ISDIR(info.st_mode)) return fail(os_error_from_errno(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(os_error_from_errno(EINVAL));
  return stamp_of(info);
}

Result<void, OsError> ensure_own_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) return fail(last_os_error());
  struct stat info {};
  // EEXIST does not say what is there, so kind and owner are checked here; lstat shows a link
  // itself, not its target.
  if (::lstat(path.c_str(), &info) != 0) return fail(last_os_error());
  if (S_ISLNK(info.st_mode)) return fail(os_error_from_errno(ELOOP));
  if (!S_ISDIR(info.st_mode)) return fail(os_error_from_errno(ENOTDIR));
  if (info.st_uid != ::geteuid()) return fail(os_error_from_errno(EPERM));
  // 0755 has bits for group and others (0055) and is narrowed to 0700; a folder already at 0700 is
  // left as it is.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(path.c_str(), S_IRWXU) != 0) {
    return fail(last_os_error());
  }
  return {};
}

Result<void, OsError> make_read_only_copy(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  Descriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (source.get() < 0) return fail(last_os_error());
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return fail(last_os_error());
  if (!S_ISREG(info.st_mode)) return fail(os_error_from_errno(EINVAL));
  // O_EXCL makes an existing target fail with EEXIST and return before the unlink below, which
  // therefore follows only a creation by this call.
  Descriptor target(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (target.get() < 0) return fail(last_os_error());
  auto made = copy_into(source.get(), info, target);
  if (!made) (void)::unlink(to.c_str());
  return made;
}

Result<void, OsError> remove_read_only_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fail(last_os_error());
  }
  if (S_ISREG(info.st_mode)) (void)::chmod(path.c_str(), S_IRUSR | S_IWUSR);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(last_os_error());
  return {};
}

}  // namespace mireudam::platform

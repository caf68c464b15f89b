#include "storage/archive_writer.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/zip_stream_sources.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

constexpr const char* kManifestEntry = "export-manifest.json";
constexpr zip_uint16_t kDosTimeMidnight = 0;
constexpr zip_uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr zip_uint32_t kDeflateLevel = 6;

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "<stem>.v<digits>.bin": the stored file of one material version.
bool is_version_file_name(std::string_view name) {
  if (!ends_with(name, ".bin")) return false;
  const std::string_view stem = name.substr(0, name.size() - 4);
  const std::size_t mark = stem.rfind(".v");
  if (mark == std::string_view::npos) return false;
  const std::string_view number = stem.substr(mark + 2);
  return !number.empty() &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One file the archive takes, by its path below the data folder. No full path is kept: with
// tens of thousands of files, the paths would weigh more than the rest of the writing.
struct ArchiveFile {
  std::string relative;  // '/'-joined, UTF-8: the entry's name after "data/"
  std::string raw;       // the same in the file system's own bytes, when those differ

  const std::string& on_disk() const { return raw.empty() ? relative : raw; }
};

// A folder still to visit: its relative path as text and, when that differs, as raw bytes.
struct PendingFolder {
  std::filesystem::path path;
  std::string relative;
  std::string raw;
};

std::string child_path(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

// The raw form of a child's relative path, or empty when it reads the same as its text.
std::string child_raw(const PendingFolder& parent, const std::string& name,
                      const std::string& text) {
  if (parent.raw.empty() && name == text) return {};
  return child_path(parent.raw.empty() ? parent.relative : parent.raw, name);
}

// Every file the archive takes, in entry order.
Result<std::vector<ArchiveFile>, platform::OsError> collect_files(
    const std::filesystem::path& data_dir, ArchiveKind kind) {
  std::vector<ArchiveFile> files;
  std::vector<PendingFolder> folders{{data_dir, "", ""}};
  while (!folders.empty()) {
    const PendingFolder folder = std::move(folders.back());
    folders.pop_back();
    auto items = platform::list_named_items(folder.path);
    if (!items) return fail(std::move(items).error());
    for (platform::NamedItem& item : *items) {
      std::string name = text::to_utf8_lossy(item.name);
      if (item.kind == platform::PathKind::kFolder) {
        if (archive_leaves_out_folder(kind, folder.relative, name)) continue;
        std::string raw = child_raw(folder, item.name, name);
        folders.push_back(PendingFolder{folder.path / item.name, child_path(folder.relative, name),
                                        std::move(raw)});
      } else if (item.kind == platform::PathKind::kFile) {
        if (archive_leaves_out_file(kind, folder.relative, name)) continue;
        std::string raw = child_raw(folder, item.name, name);
        files.push_back(ArchiveFile{child_path(folder.relative, name), std::move(raw)});
      }
      // Links are neither added nor entered; devices, pipes and sockets hold no data to keep.
    }
  }
  // Ties (two names that read alike as text) go by the full path, that is by the raw bytes below
  // the data folder that all of them share.
  std::stable_sort(files.begin(), files.end(), [](const ArchiveFile& a, const ArchiveFile& b) {
    if (a.relative != b.relative) return a.relative < b.relative;
    return a.on_disk() < b.on_disk();
  });
  return files;
}

// Adds `source` as the entry `name` with the fixed entry settings; takes the source over.
bool add_entry(zip_t* archive, const std::string& name, zip_source_t* source) {
  if (source == nullptr) return false;
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  return zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, kDeflateLevel) == 0 &&
         zip_file_set_dostime(archive, entry, kDosTimeMidnight, kDosDate1980, 0) == 0;
}

// Writes the archive into `temporary`; fails with the error's own text.
Result<void> write_zip(platform::StreamFiles& streams, const std::filesystem::path& data_dir,
                       const std::filesystem::path& temporary, const std::string& manifest,
                       const std::vector<ArchiveFile>& files) {
  detail::FirstOsError first_error;
  detail::ZipOutput output(streams, temporary, first_error);
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = nullptr;
  if (zip_source_t* source = output.make_source(&error); source != nullptr) {
    archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) zip_source_free(source);
  }
  if (archive == nullptr) {
    std::string text = first_error ? first_error->describe() : zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_error_fini(&error);

  // The data files' sources live until the archive is closed; each reads its file only then.
  detail::ZipInputs inputs(
      streams, files.size(),
      [&](std::size_t i) { return data_dir / files[i].on_disk(); }, first_error);
  bool added = add_entry(archive, kManifestEntry,
                         zip_source_buffer(archive, manifest.data(), manifest.size(), 0));
  for (std::size_t i = 0; added && i < files.size(); ++i) {
    added = add_entry(archive, "data/" + files[i].relative, inputs.make_source(archive, i));
  }
  if (added && zip_close(archive) == 0) return {};
  std::string text = first_error ? first_error->describe() : zip_strerror(archive);
  zip_discard(archive);
  return fail(std::move(text));
}

std::string failure_sentence(std::string_view reason) {
  return fmt::format("압축 파일을 만들지 못했습니다: {}", reason);
}

}  // namespace

bool archive_leaves_out_file(ArchiveKind kind, std::string_view parent, std::string_view name) {
  if (ends_with(name, ".tmp")) return true;
  if (kind != ArchiveKind::kBackup || parent != "materials") return false;
  return is_version_file_name(name) || ends_with(name, ".pages");
}

bool archive_leaves_out_folder(ArchiveKind kind, std::string_view parent, std::string_view name) {
  if (kind == ArchiveKind::kExport) {
    return parent.empty() && (name == "ai-pending" || name == "_quarantine");
  }
  return parent == "materials" && ends_with(name, ".scan");
}

Result<std::uint64_t> write_data_archive(const std::filesystem::path& data_dir,
                                         const std::filesystem::path& destination,
                                         const ExportManifest& manifest, ArchiveKind kind,
                                         const ArchiveServices& services) {
  platform::FileSystem& files = services.files ? *services.files : platform::local_file_system();
  platform::StreamFiles& streams =
      services.streams ? *services.streams : platform::local_stream_files();
  std::filesystem::path temporary = destination;
  temporary += ".tmp";

  if (destination.has_parent_path()) {
    if (auto made = files.create_directories(destination.parent_path()); !made) {
      return fail(failure_sentence(made.error().describe()));
    }
  }
  auto listed = collect_files(data_dir, kind);
  if (!listed) return fail(failure_sentence(listed.error().describe()));
  auto written = write_zip(streams, data_dir, temporary, manifest_text(manifest), *listed);
  if (written) {
    auto moved = files.rename_replace(temporary, destination);
    if (moved) {
      auto status = platform::path_status(destination);
      return status ? status->size : 0;
    }
    written = fail(moved.error().describe());
  }
  (void)files.remove_file(temporary);
  return fail(failure_sentence(written.error()));
}

}  // namespace mireudam::storage

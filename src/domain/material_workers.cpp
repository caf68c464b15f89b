/*
 * Lists, imports, renames, moves, marks, deletes and versions materials, and hands out their
 * originals. A material is a record in the store plus files in the data folder: its current text,
 * and for each kept version the original bytes and their text. Changes run under the store's write
 * lock on a copy of the record, which `save_material` then stores. Import and new versions write
 * their files before that save and undo them when it fails, while deletion saves the record first
 * and removes files after. Restoring an old version is done by adding it again as a new one.
 */
#include "domain/material_workers.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "platform/file_access.h"
#include "storage/material_files.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "text/utf8.h"
#include "util/base64.h"
#include "util/timestamp.h"
#include "util/ulid.h"

namespace mireudam::domain {

using namespace storage;  // the record types and helpers the workers are made of

const std::string_view kRecordMissing = "기록을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";

namespace {

// Besides the listed signs this refuses the control characters: 0x00 to 0x1F, and 0x7F to 0x9F.
bool is_forbidden_in_name(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
      return true;
    default:
      return false;
  }
}

// Steps by the decoded length, so the test sees whole characters and not the single bytes of a
// multi-byte one.
bool has_forbidden_character(std::string_view name) {
  for (std::size_t pos = 0; pos < name.size();) {
    const text::Utf8Char c = text::decode_utf8_at(name, pos);
    if (is_forbidden_in_name(c.value)) return true;
    pos += c.length;
  }
  return false;
}

// Cuts the stem and keeps the extension, counting characters and not bytes. If the limit were 10,
// "abcdefghij.pdf" would have a suffix of 4, keep 6 of the stem and become "abcdef.pdf". A point
// counts as the start of a suffix only when `file_extension_lower` finds an extension; otherwise
// the whole name is the stem.
std::string shortened_name(std::string_view name) {
  std::string_view stem = name;
  std::string_view suffix;
  const std::size_t point = name.rfind('.');
  if (point != std::string_view::npos && !file_extension_lower(name).empty()) {
    stem = name.substr(0, point);
    suffix = name.substr(point);
  }
  const std::size_t suffix_chars = text::count_chars(suffix);
  const std::size_t kept =
      suffix_chars >= kMaxMaterialNameChars ? 0 : kMaxMaterialNameChars - suffix_chars;
  // The cut can fall right after a space, which would then stand before the extension: "ab cd.pdf"
  // with 3 characters kept gives "ab.pdf".
  std::string out(text::trim_white_space(text::truncate_chars(stem, kept)));
  // Only the end is trimmed: the stem's start was trimmed with the whole name.
  out += suffix;
  return out;
}

// Oldest first. The id settles equal times, since `std::sort` does not keep the order of equal
// elements and the list could otherwise change between calls.
std::vector<Material> sorted_for_list(std::vector<Material> materials) {
  std::sort(materials.begin(), materials.end(), [](const Material& a, const Material& b) {
    if (a.meta.created_at != b.meta.created_at) return a.meta.created_at < b.meta.created_at;
    return a.meta.id < b.meta.id;
  });
  return materials;
}

// True for page pictures that the AI has read, or that still carry a batch or a scan state from a
// reading under way.
bool holds_reading(const Material& material) {
  return is_page_pictures(material) && (material.ai_read == true || material.batch.has_value() ||
                                        material.scan_state.has_value());
}

// Empties the text and removes the page store first, and resets the fields after that, so an error
// returns before `material` is changed. The reset is made on the caller's copy and lasts only once
// the caller saves it. The version files are not touched, so the pages can be read again.
Result<void> drop_reading(const StoreContext& context, std::string_view id, Material& material) {
  if (auto emptied = write_material_text(context, id, ""); !emptied) return emptied;
  auto removed =
      remove_file_if_exists(context.writer.file_system(), page_store_path(context.data_dir(), id));
  if (!removed) return removed;
  material.status = MaterialStatus::kNeedsAi;
  material.text_length = 0;
  material.ai_read.reset();
  material.read_up_to.reset();
  material.batch.reset();
  material.scan_state.reset();
  material.note.reset();
  return {};
}

}  // namespace

namespace {

constexpr std::string_view kLogTarget = "mireudam::domain::materials";

// The current text as it stood before a change, to put back when the change's save fails.
struct PreviousText {
  bool known = false;                // false: it could not be read, so it is left alone
  std::optional<std::string> bytes;  // nothing: there was no text file
};

// Keeps three cases apart: a read error gives `known` false, a missing file gives `known` true
// without bytes, and a file that was read gives its bytes. `put_text_back` does nothing, removes
// the text or rewrites it accordingly.
PreviousText previous_text(const StoreContext& context, std::string_view id) {
  auto bytes = read_material_text_bytes(context.data_dir(), id);
  if (!bytes) return {};
  return {true, std::move(*bytes)};
}

void put_text_back(const StoreContext& context, std::string_view id, const PreviousText& before) {
  if (!before.known) return;
  Result<void> restored = before.bytes ? write_material_text(context, id, *before.bytes)
                                       : remove_material_text(context, id);
  // A failure here is only logged, because the caller is already returning the error of the save.
  if (!restored) {
    log::warn(kLogTarget, "자료 본문을 되돌리지 못했습니다: " + restored.error(), {{"id", id}});
  }
}

// Serves both to undo a version that was not completed and to clear out pruned ones; `reason`
// tells them apart in the log. A file that cannot be removed is logged and the loop goes on, so
// the other one is still tried.
void remove_version_files(const StoreContext& context, std::string_view id, std::uint32_t n,
                          std::string_view reason) {
  platform::FileSystem& files = context.writer.file_system();
  for (const auto& path : {material_version_path(context.data_dir(), id, n),
                           version_text_path(context.data_dir(), id, n)}) {
    if (auto removed = remove_file_if_exists(files, path); !removed) {
      log::warn(kLogTarget, removed.error(), {{"id", id}, {"version", n}, {"why", reason}});
    }
  }
}

// Missing bytes give an empty string, just as an empty file does, so `store_first_version` looks
// at `input.bytes` again to tell the two apart.
Result<std::string> decoded_bytes(const MaterialAddInput& input) {
  if (!input.bytes) return std::string();
  auto decoded = util::base64_decode(text::trim_white_space(*input.bytes));
  if (!decoded) return fail("파일을 읽지 못했습니다(원본 형식이 올바르지 않음).");
  return std::move(*decoded);
}

// Stores version 1 of a new material from the upload or the decoded bytes; nothing without
// either. Returns the version's size.
Result<std::optional<std::uint64_t>> store_first_version(const StoreContext& context,
                                                         std::string_view id,
                                                         const MaterialAddInput& input,
                                                         const UploadAdopter* upload,
                                                         const std::string& bytes) {
  // An upload wins over `bytes` when both are given. The adopter is told where the version's file
  // belongs and answers with its size; the version's text is written here beside it.
  if (upload != nullptr) {
    auto size = (*upload)(material_version_path(context.data_dir(), id, 1));
    if (!size) return fail(std::move(size).error());
    auto text = context.writer.write(version_text_path(context.data_dir(), id, 1), input.text);
    if (!text) {
      return fail(fmt::format("파일을 저장하지 못했습니다({}): {}", id, text.error().describe()));
    }
    return std::optional<std::uint64_t>(*size);
  }
  // Neither an upload nor bytes: success with no size, which `import_material` takes as a material
  // that has text but no versions.
  if (!input.bytes) return std::optional<std::uint64_t>();
  if (auto written = write_version_files(context, id, 1, bytes, input.text); !written) {
    return fail(std::move(written).error());
  }
  return std::optional<std::uint64_t>(bytes.size());
}

// Sets the fields in memory only. The id is set before this call, and the version list and the
// stored size come after it, in `import_material`.
void fill_new_material(Material& material, const MaterialAddInput& input, std::string name,
                       const FileFolder& folder, std::optional<bool> personal) {
  material.name = std::move(name);
  material.kind = input.kind;
  material.size = input.size;
  material.pages = input.pages;
  material.status = input.status;
  material.scan = input.scan;
  // Only true is stored; an explicit false leaves the field unset, the same as a missing one.
  if (input.example == true) material.example = true;
  if (input.note) {
    const std::string_view note = text::trim_white_space(*input.note);
    if (!note.empty()) material.note = std::string(note);
  }
  material.text_length = text::count_chars(input.text);
  material.personal = personal;
  set_material_folder(material, folder);
}

}  // namespace

// Material with a folder of its own is left out even when its `class_id` matches. The matches are
// copied under the read lock, and the inner block ends that lock before the sort.
std::vector<Material> material_list_worker(const RecordStore& store, std::string_view class_id) {
  std::vector<Material> out;
  {
    auto locked = store.read();
    for (const auto& [id, record] : locked->materials) {
      if (!record.meta.live()) continue;
      if (!record.folder && record.class_id == class_id) out.push_back(record);
    }
  }
  return sorted_for_list(std::move(out));
}

std::vector<Material> file_list_worker(const RecordStore& store) {
  std::vector<Material> out;
  {
    auto locked = store.read();
    for (const auto& [id, record] : locked->materials) {
      if (record.meta.live()) out.push_back(record);
    }
  }
  return sorted_for_list(std::move(out));
}

// Checks the trimmed name for emptiness, then for forbidden characters, then for length. Only a
// name that is too long is repaired, by shortening; the other two are refused. Forbidden
// characters are looked for in the whole name, so one in the part that would be cut off still
// refuses it.
Result<std::string> material_file_name(std::string_view name) {
  const std::string_view trimmed = text::trim_white_space(name);
  if (trimmed.empty()) return fail("자료 이름이 비어 있습니다.");
  if (has_forbidden_character(trimmed)) {
    return fail("자료 이름에 쓸 수 없는 글자(/ \\ : * ? \" < > |)가 있습니다.");
  }
  if (text::count_chars(trimmed) <= kMaxMaterialNameChars) return std::string(trimmed);
  return shortened_name(trimmed);
}

// The name is checked before the write lock is taken, so a bad name never holds up other work on
// the store.
Result<Material> file_rename_worker(RecordStore& store, std::string_view id,
                                    std::string_view name) {
  auto new_name = material_file_name(name);
  if (!new_name) return fail(std::move(new_name).error());
  auto locked = store.write();
  const Material* found = live_material(locked.state(), id);
  if (found == nullptr) return fail(std::string(kMaterialMissing));
  Material record = *found;
  record.name = std::move(*new_name);
  return save_material(locked.state(), std::move(record));
}

// The folder is checked under the same write lock as the save, so it cannot disappear between the
// two.
Result<Material> file_move_worker(RecordStore& store, std::string_view id,
                                  const FileFolder& folder) {
  auto locked = store.write();
  RecordStoreState& state = locked.state();
  if (auto checked = check_material_folder(state, folder); !checked) {
    return fail(std::move(checked).error());
  }
  const Material* found = live_material(state, id);
  if (found == nullptr) return fail(std::string(kMaterialMissing));
  Material record = *found;
  set_material_folder(record, folder);
  return save_material(state, std::move(record));
}

Result<Material> file_set_personal_worker(RecordStore& store, std::string_view id, bool personal) {
  auto locked = store.write();
  RecordStoreState& state = locked.state();
  const Material* found = live_material(state, id);
  if (found == nullptr) return fail(std::string(kMaterialMissing));
  Material record = *found;
  // An unset mark counts as personal: setting true on it changes nothing and keeps the reading,
  // while setting false is a real change and drops the reading of page pictures.
  const bool before = record.personal.value_or(true);
  record.personal = personal;
  if (personal != before && holds_reading(record)) {
    if (auto dropped = drop_reading(state.context(), id, record); !dropped) {
      return fail(std::move(dropped).error());
    }
  }
  return save_material(state, std::move(record));
}

// The deletion mark is saved before the files go. A failed save returns early with the files still
// in place, so a live record does not lose its original this way.
Result<void> material_delete_worker(RecordStore& store, std::string_view id) {
  auto locked = store.write();
  RecordStoreState& state = locked.state();
  const Material* found = live_material(state, id);
  if (found == nullptr) return fail(std::string(kRecordMissing));
  Material record = *found;
  record.meta.deleted_at = util::now_timestamp(state.context().clock);
  if (auto saved = save_material(state, std::move(record)); !saved) {
    return fail(std::move(saved).error());
  }
  return delete_material_files(state.context(), id);
}

// Nothing is rolled back: the old bytes and text are added as the newest version, so restoring 1
// among versions 1, 2 and 3 gives version 4. They are read into memory first, because
// `add_file_version` may prune the very version being restored. That call takes the write lock
// itself, so none is held here.
Result<Material> file_restore_worker(RecordStore& store, std::string_view id, std::uint32_t n) {
  auto material = get_material(store, id);
  if (!material) return material;
  if (find_version(*material, n) == nullptr) {
    return fail("그 파일이 없습니다.");
  }
  const std::filesystem::path& data_dir = store.context().data_dir();
  auto bytes = read_version_bytes(data_dir, id, n);
  if (!bytes) return fail(std::move(bytes).error());
  const std::string text = read_version_text(data_dir, id, n);
  const std::string note = fmt::format("{}로 되돌림", version_label(n));
  return add_file_version(store, id, *bytes, text, note);
}

Result<Material> import_material(RecordStore& store, const MaterialAddInput& input,
                                 const UploadAdopter* upload, std::optional<bool> personal) {
  std::string name(text::trim_white_space(input.name));
  if (name.empty()) return fail("자료 이름이 비어 있습니다.");
  // Decoding comes before the lock, so a malformed upload fails without touching the store and a
  // large one does not block it.
  auto bytes = decoded_bytes(input);
  if (!bytes) return fail(std::move(bytes).error());

  auto locked = store.write();
  RecordStoreState& state = locked.state();
  const StoreContext& context = state.context();
  // Without a folder the material goes into the folder of the class named by `class_id`. The check
  // below comes before the first file is written, so a refused folder leaves nothing to clean up.
  const FileFolder folder = input.folder.value_or(FileFolder::of_class(input.class_id));
  if (auto checked = check_material_folder(state, folder); !checked) {
    return fail(std::move(checked).error());
  }

  Material record;
  record.meta.id = util::new_ulid(context.clock, context.random);
  const std::string id = record.meta.id;  // a copy: the record is moved into the save
  if (auto written = write_material_text(context, id, input.text); !written) {
    return fail(std::move(written).error());
  }
  auto version_size = store_first_version(context, id, input, upload, *bytes);
  // The text file is already written by now, and no record points to it yet, so the id's files are
  // removed.
  if (!version_size) {
    (void)delete_material_files(context, id);
    return fail(std::move(version_size).error());
  }
  fill_new_material(record, input, name, folder, personal);
  // `version_size` is a result holding an optional: one star gives the optional, two give the byte
  // count. Without an original the version list stays empty and `size` keeps the page's figure.
  if (*version_size) {
    // With an original, `size` is what was stored, whatever the page counted.
    record.size = **version_size;
    record.versions.push_back(FileVersion{1, util::now_timestamp(context.clock), "넣음",
                                          **version_size, file_extension_lower(name)});
  }
  // The record is saved last, once its files exist. If the save fails, they are deleted so that no
  // files remain without a record.
  auto saved = save_material(state, std::move(record));
  if (!saved) (void)delete_material_files(context, id);
  return saved;
}

// Adds a version on top and makes its text the current one, all under one write lock so that two
// callers cannot take the same number. The steps are the version files, the current text, the
// record, and last the removal of pruned files; a failure at a step removes the new version's
// files.
Result<Material> add_file_version(RecordStore& store, std::string_view id, std::string_view bytes,
                                  std::string_view text, std::string_view note) {
  auto locked = store.write();
  RecordStoreState& state = locked.state();
  const StoreContext& context = state.context();
  const Material* found = live_material(state, id);
  if (found == nullptr) return fail(std::string(kMaterialMissing));
  Material record = *found;

  // Counts on from the last number, not from how many are kept, since pruning leaves gaps:
  // versions 1, 3 and 4 are followed by 5.
  const std::uint32_t n = record.versions.empty() ? 1 : record.versions.back().n + 1;
  // The extension comes from the latest version, so renaming the material does not change it; the
  // name is used only when there is no version yet.
  std::string ext =
      record.versions.empty() ? file_extension_lower(record.name) : record.versions.back().ext;
  // Must be read before the new text is written below, or there would be nothing to put back.
  const PreviousText before = previous_text(context, id);
  if (auto written = write_version_files(context, id, n, bytes, text); !written) {
    remove_version_files(context, id, n, "버전 파일 저장 실패");
    return fail(std::move(written).error());
  }
  if (auto written = write_material_text(context, id, text); !written) {
    remove_version_files(context, id, n, "자료 본문 저장 실패");
    return fail(std::move(written).error());
  }

  std::string label(text::truncate_chars(text::trim_white_space(note), kMaxVersionLabelChars));
  record.versions.push_back(
      FileVersion{n, util::now_timestamp(context.clock), std::move(label), bytes.size(), ext});
  std::vector<std::uint32_t> pruned;
  // Drops the second entry until the list fits, so the first version is kept along with the newest
  // ones. If the limit were 3, versions 1, 2, 3 and 4 would become 1, 3 and 4. The files wait in
  // `pruned` until the save has succeeded.
  while (record.versions.size() > kMaxKeptVersions) {
    pruned.push_back(record.versions[1].n);
    record.versions.erase(record.versions.begin() + 1);
  }
  record.size = bytes.size();
  record.text_length = text::count_chars(text);
  // Text made of white space alone counts as empty, though `text_length` still counts its
  // characters.
  record.status =
      text::trim_white_space(text).empty() ? MaterialStatus::kEmpty : MaterialStatus::kOk;

  auto saved = save_material(state, std::move(record));
  // The stored record still describes the old state, so the current text goes back to match it and
  // the new version's files go. The pruned versions need no repair, as their files are still
  // there.
  if (!saved) {
    put_text_back(context, id, before);
    remove_version_files(context, id, n, "기록 저장 실패");
    return saved;
  }
  for (std::uint32_t old : pruned) remove_version_files(context, id, old, "오래된 버전 정리");
  return saved;
}

Result<MaterialOriginalPath> material_original_path(const RecordStore& store, std::string_view id,
                                                    std::optional<std::uint32_t> n) {
  auto material = get_material(store, id);
  if (!material) return fail(std::move(material).error());
  const FileVersion* version = find_version(*material, n);
  // The id becomes part of a file path, so one that fails the id check gets the same answer as a
  // missing original.
  if (version == nullptr || !check_material_id(id)) return fail(std::string(kOriginalMissing));
  auto path = material_version_path(store.context().data_dir(), id, version->n);
  // A link is refused like a missing file: the program never makes one here, and following it
  // would read a file outside the data folder.
  if (!platform::is_plain_file(path)) return fail(std::string(kOriginalMissing));
  return MaterialOriginalPath{std::move(*material), std::move(path)};
}

// A missing version and unreadable bytes give the same sentence, so a caller cannot tell them
// apart; a missing material keeps its own error.
Result<std::string> read_material_original(const RecordStore& store, std::string_view id) {
  auto material = get_material(store, id);
  if (!material) return fail(std::move(material).error());
  const FileVersion* version = find_version(*material, std::nullopt);
  if (version == nullptr) return fail(std::string(kOriginalMissing));
  auto bytes = read_version_bytes(store.context().data_dir(), id, version->n);
  if (!bytes) return fail(std::string(kOriginalMissing));
  return bytes;
}

// Unlike `read_material_original`, this passes on the read error's own sentence, and it has a
// separate one for material stored as text without a version. The record is returned with the
// bytes, so the caller needs no second look-up.
Result<MaterialOriginal> require_material_original(const RecordStore& store, std::string_view id,
                                                   std::optional<std::uint32_t> n) {
  auto material = get_material(store, id);
  if (!material) return fail(std::move(material).error());
  const FileVersion* version = find_version(*material, n);
  if (version == nullptr) {
    return fail("이 파일은 원본 없이 글만 남아 있어 PC에 저장할 수 없어요. 다시 넣어 주세요.");
  }
  auto bytes = read_version_bytes(store.context().data_dir(), id, version->n);
  if (!bytes) return fail(std::move(bytes).error());
  return MaterialOriginal{std::move(*material), std::move(*bytes)};
}

}  // namespace mireudam::domain

#include "domain/material_workers.h"

#include <fmt/format.h>

#include <algorithm>

#include "storage/material_files.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::domain {

using namespace storage;  // the record types and helpers the workers are made of

const std::string_view kRecordMissing = "기록을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";

namespace {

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

bool has_forbidden_character(std::string_view name) {
  for (std::size_t pos = 0; pos < name.size();) {
    const text::Utf8Char c = text::decode_utf8_at(name, pos);
    if (is_forbidden_in_name(c.value)) return true;
    pos += c.length;
  }
  return false;
}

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
  std::string out(text::trim_white_space(text::truncate_chars(stem, kept)));
  // Only the end is trimmed: the stem's start was trimmed with the whole name.
  out += suffix;
  return out;
}

std::vector<Material> sorted_for_list(std::vector<Material> materials) {
  std::sort(materials.begin(), materials.end(), [](const Material& a, const Material& b) {
    if (a.meta.created_at != b.meta.created_at) return a.meta.created_at < b.meta.created_at;
    return a.meta.id < b.meta.id;
  });
  return materials;
}

bool holds_reading(const MaterialBody& body) {
  const bool picture = body.scan.has_value() || body.kind == MaterialKind::kImage;
  return picture && (body.ai_read == true || body.batch.has_value() || body.scan_state.has_value());
}

Result<void> drop_reading(const StoreContext& context, std::string_view id, MaterialBody& body) {
  if (auto emptied = write_material_text(context, id, ""); !emptied) return emptied;
  auto removed =
      remove_file_if_exists(context.writer.file_system(), page_store_path(context.data_dir(), id));
  if (!removed) return removed;
  body.status = MaterialStatus::kNeedsAi;
  body.text_length = 0;
  body.ai_read.reset();
  body.read_up_to.reset();
  body.batch.reset();
  body.scan_state.reset();
  body.note.reset();
  return {};
}

}  // namespace

std::vector<Material> material_list_worker(const RecordStore& store, std::string_view class_id) {
  std::vector<Material> out;
  {
    auto locked = store.read();
    for (const auto& [id, record] : locked->materials) {
      if (!record.meta.live()) continue;
      if (record.body->contains("folder") && !(*record.body)["folder"].is_null()) continue;
      const MaterialBody body = read_material_body(record);
      if (body.class_id == class_id) out.push_back(record);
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

Result<std::string> material_file_name(std::string_view name) {
  const std::string_view trimmed = text::trim_white_space(name);
  if (trimmed.empty()) return fail("자료 이름이 비어 있습니다.");
  if (has_forbidden_character(trimmed)) {
    return fail("자료 이름에 쓸 수 없는 글자(/ \\ : * ? \" < > |)가 있습니다.");
  }
  if (text::count_chars(trimmed) <= kMaxMaterialNameChars) return std::string(trimmed);
  return shortened_name(trimmed);
}

Result<Material> file_rename_worker(RecordStore& store, std::string_view id,
                                    std::string_view name) {
  auto new_name = material_file_name(name);
  if (!new_name) return fail(std::move(new_name).error());
  auto locked = store.write();
  const Material* found = live_material(locked.state(), id);
  if (found == nullptr) return fail(std::string(kMaterialMissing));
  Material record = *found;
  MaterialBody body = read_material_body(record);
  body.name = std::move(*new_name);
  write_material_body(record, body);
  return save_material(locked.state(), std::move(record));
}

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
  MaterialBody body = read_material_body(record);
  set_material_folder(body, folder);
  write_material_body(record, body);
  return save_material(state, std::move(record));
}

Result<Material> file_set_personal_worker(RecordStore& store, std::string_view id, bool personal) {
  auto locked = store.write();
  RecordStoreState& state = locked.state();
  const Material* found = live_material(state, id);
  if (found == nullptr) return fail(std::string(kMaterialMissing));
  Material record = *found;
  MaterialBody body = read_material_body(record);
  const bool before = body.personal.value_or(true);
  body.personal = personal;
  if (personal != before && holds_reading(body)) {
    if (auto dropped = drop_reading(state.context(), id, body); !dropped) {
      return fail(std::move(dropped).error());
    }
  }
  write_material_body(record, body);
  return save_material(state, std::move(record));
}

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

Result<Material> file_restore_worker(RecordStore& store, std::string_view id, std::uint32_t n) {
  auto material = get_material(store, id);
  if (!material) return material;
  if (find_version(read_material_body(*material), n) == nullptr) {
    return fail("그 파일이 없습니다.");
  }
  const std::filesystem::path& data_dir = store.context().data_dir();
  auto bytes = read_version_bytes(data_dir, id, n);
  if (!bytes) return fail(std::move(bytes).error());
  const std::string text = read_version_text(data_dir, id, n);
  const std::string note = fmt::format("{}로 되돌림", version_label(n));
  return add_file_version(store, id, *bytes, text, note);
}

}  // namespace mireudam::domain

/*
 * Looks up materials and their file versions in the in-memory record state and decides whether a
 * folder may receive files. live_material is the shared test: an unknown id and a record that is
 * no longer live both give null. Its pointer leads into the state, so it holds only under the
 * caller's lock, while get_material takes the read lock itself and returns a copy.
 */
#include "storage/material_store.h"

#include <algorithm>

#include "storage/chat_target.h"
#include "storage/material_files.h"

namespace mireudam::storage {

const std::string_view kMaterialMissing = "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.";
const std::string_view kOriginalMissing = "원본 파일이 없어요. 다시 넣어 주세요.";

const FileVersion* find_version(const Material& material, std::optional<std::uint32_t> n) {
  const std::vector<FileVersion>& versions = material.versions;
  if (versions.empty()) return nullptr;
  // The last element counts as the current version, so the order of the vector decides, not the
  // largest n.
  if (!n) return &versions.back();
  // Numbers are matched exactly: with versions 1 and 3 stored, asking for 2 gives null.
  auto found = std::find_if(versions.begin(), versions.end(),
                            [&](const FileVersion& v) { return v.n == *n; });
  return found == versions.end() ? nullptr : &*found;
}

const Material* live_material(const RecordStoreState& state, std::string_view id) {
  auto found = state.materials.find(id);
  if (found == state.materials.end() || !found->second.meta.live()) return nullptr;
  return &found->second;
}

Result<Material> get_material(const RecordStore& store, std::string_view id) {
  auto locked = store.read();
  const Material* found = live_material(locked.state(), id);
  if (found == nullptr) return fail(std::string(kMaterialMissing));
  return *found;
}

Result<void> check_material_folder(const RecordStoreState& state, const FileFolder& folder) {
  switch (folder.kind) {
    case FileFolderKind::kShared:
      return {};
    case FileFolderKind::kClass: {
      auto found = state.classes.find(folder.id);
      if (found == state.classes.end() || !found->second.meta.live()) {
        return fail(std::string(kClassMissing));
      }
      return {};
    }
    case FileFolderKind::kChat: {
      auto found = state.conversations.find(folder.id);
      if (found == state.conversations.end() || !found->second.meta.live()) {
        return fail(std::string(kConversationMissing));
      }
      return {};
    }
  }
  return {};
}

}  // namespace mireudam::storage

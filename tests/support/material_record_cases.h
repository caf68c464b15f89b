// Material record files for the reading tests: a file from its id and own keys, and the tables of
// files the reader must refuse and must accept. The store's load and the record reader share them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mireudam::testing {

struct MaterialFileCase {
  const char* name;
  std::string own;  // the record's keys after the metadata, without the braces
};

// The seven required keys of a material in the shared folder, comma-separated.
extern const std::string_view kMaterialRequiredKeys;

// The record file: the metadata with `id`, then `own`.
std::string material_file(std::string_view id, std::string_view own);

// Files that break a reading rule, each by one fault.
std::vector<MaterialFileCase> refused_material_files();

}  // namespace mireudam::testing

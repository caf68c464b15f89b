# Generates the C++ source of the built-in file tree from the assets folder.
#
#   cmake -DASSETS_DIR=<assets> -DOUTPUT=<file.cpp> -P embed_assets.cmake
#
# Every file under ASSETS_DIR becomes a constant byte array; every folder an array of its entries,
# in ascending byte order of their names. Names are limited to ASCII letters, digits, ".", "_" and
# "-" so that a path can be written into the source as it is. The output file is replaced only
# when its text changes.

if(NOT ASSETS_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "embed_assets.cmake needs ASSETS_DIR and OUTPUT")
endif()

set(_data "")
set(_tables "")
set(_count 0)

# 24 bytes of hex per line of the generated arrays.
string(REPEAT "[0-9a-f][0-9a-f]" 24 _line_pattern)

# Appends the definitions for the folder `relative` (empty for the root; `folder_id` numbers the
# folder's array) and sets `out_var` to the name of its entry array ("" when the folder is empty).
function(embed_folder relative folder_id out_var)
  if(relative STREQUAL "")
    set(folder "${ASSETS_DIR}")
  else()
    set(folder "${ASSETS_DIR}/${relative}")
  endif()
  file(GLOB names LIST_DIRECTORIES true RELATIVE "${folder}" "${folder}/*")
  list(SORT names COMPARE STRING CASE SENSITIVE ORDER ASCENDING)

  set(rows "")
  foreach(name IN LISTS names)
    if(NOT name MATCHES "^[A-Za-z0-9._-]+$" OR name STREQUAL "." OR name STREQUAL "..")
      message(FATAL_ERROR "assets: the name \"${relative}/${name}\" is not plain ASCII")
    endif()
    if(relative STREQUAL "")
      set(path "${name}")
    else()
      set(path "${relative}/${name}")
    endif()
    math(EXPR id "${_count}")
    math(EXPR next "${_count} + 1")
    set(_count ${next} PARENT_SCOPE)
    set(_count ${next})

    if(IS_DIRECTORY "${folder}/${name}")
      embed_folder("${path}" ${id} child_array)
      set(_data "${_data}" PARENT_SCOPE)
      set(_tables "${_tables}" PARENT_SCOPE)
      set(_count ${_count} PARENT_SCOPE)
      if(child_array STREQUAL "")
        string(APPEND rows "    {BuiltinKind::kFolder, \"${path}\", nullptr, 0, nullptr, 0},\n")
      else()
        string(APPEND rows "    {BuiltinKind::kFolder, \"${path}\", nullptr, 0, ${child_array}, "
                           "std::size(${child_array})},\n")
      endif()
    else()
      file(SIZE "${folder}/${name}" size)
      if(size EQUAL 0)
        string(APPEND rows "    {BuiltinKind::kFile, \"${path}\", nullptr, 0, nullptr, 0},\n")
      else()
        file(READ "${folder}/${name}" hex HEX)
        string(REGEX REPLACE "(${_line_pattern})" "\\1\n" hex "${hex}")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
        string(APPEND _data "// ${path}\nconstexpr unsigned char kFile${id}[] = {\n${hex}\n};\n")
        set(_data "${_data}" PARENT_SCOPE)
        string(APPEND rows "    {BuiltinKind::kFile, \"${path}\", kFile${id}, sizeof(kFile${id}), "
                           "nullptr, 0},\n")
      endif()
    endif()
  endforeach()

  if(rows STREQUAL "")
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  if(relative STREQUAL "")
    set(array "kRoot")
  else()
    set(array "kFolder${folder_id}")
  endif()
  string(APPEND _tables "// ${relative}/\nconstexpr BuiltinEntry ${array}[] = {\n${rows}};\n")
  set(_tables "${_tables}" PARENT_SCOPE)
  set(${out_var} "${array}" PARENT_SCOPE)
endfunction()

embed_folder("" 0 root_array)

if(root_array STREQUAL "")
  set(root_body "  return {};")
else()
  set(root_body "  return kRoot;")
endif()

set(text "// Generated from assets/ by cmake/embed_assets.cmake; do not edit.
#include <iterator>

#include \"storage/embedded_tree.h\"

namespace mireudam::storage {
namespace {

${_data}
${_tables}
}  // namespace

std::span<const BuiltinEntry> embedded_root() {
${root_body}
}

}  // namespace mireudam::storage
")

file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

# The page's files, compiled into the program (src/shell/page_files.h states the table).
#
# The page build (ui/, npm) writes its output to ui/dist. When that folder holds an index.html it
# is embedded; otherwise the small stand-in page in src/shell/placeholder_page is, so every build
# runs. MIREUDAM_PAGE_DIR names another folder to embed. A target that builds the page (an npm
# run, say) can be named in MIREUDAM_PAGE_BUILD_TARGET: the embedding then runs after it.

add_executable(mireudam_embed_page_files ${CMAKE_SOURCE_DIR}/tools/embed_page_files.cpp)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
target_link_libraries(mireudam_embed_page_files PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

# Generates `output` (a C++ source defining mireudam::shell::<function>()) from every file under
# `folder` and adds it to `target`.
function(mireudam_embed_page target folder function output)
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS ${folder}/*)
  string(MD5 list_digest "${page_files}")
  set(depends ${page_files} mireudam_embed_page_files)
  if(MIREUDAM_PAGE_BUILD_TARGET)
    list(APPEND depends ${MIREUDAM_PAGE_BUILD_TARGET})
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND mireudam_embed_page_files ${folder} ${output} ${function} ${list_digest}
    DEPENDS ${depends}
    COMMENT "Embedding the page files of ${folder}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# Seen again at every build, so a page built after configuring is picked up.
file(GLOB MIREUDAM_BUILT_PAGE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/dist/index.html)
if(NOT MIREUDAM_PAGE_DIR)
  if(MIREUDAM_BUILT_PAGE)
    set(MIREUDAM_PAGE_DIR ${CMAKE_SOURCE_DIR}/ui/dist)
  else()
    set(MIREUDAM_PAGE_DIR ${CMAKE_SOURCE_DIR}/src/shell/placeholder_page)
  endif()
endif()

# The page's files, compiled into the program (src/shell/page_files.h states the table).
#
# With node and npm the page is built by the build itself (cmake/page_build.cmake) and embedded
# from the build folder. Without them, a ui/dist that holds an index.html (built elsewhere) is
# embedded; otherwise the small stand-in page in src/shell/placeholder_page is, so every build
# runs. MIREUDAM_PAGE_DIR names another folder to embed. A target that builds the page (an npm
# run, say) can be named in MIREUDAM_PAGE_BUILD_TARGET: the embedding then runs after it.

add_executable(mireudam_embed_page_files ${CMAKE_SOURCE_DIR}/tools/embed_page_files.cpp)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
target_link_libraries(mireudam_embed_page_files PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

# Generates `output` (a C++ source defining mireudam::shell::<function>()) from every file under
# `folder` and adds it to `target`.
# The folder that a page build writes (MIREUDAM_PAGE_BUILD_STAMP set) is not globbed: its
# file names change with every build, and the stamp already says when it changed.
function(mireudam_embed_page target folder function output)
  if(MIREUDAM_PAGE_BUILD_STAMP AND folder STREQUAL MIREUDAM_PAGE_DIR)
    set(list_digest built)
    set(depends ${MIREUDAM_PAGE_BUILD_STAMP} mireudam_embed_page_files)
  else()
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS ${folder}/*)
    string(MD5 list_digest "${page_files}")
    set(depends ${page_files} mireudam_embed_page_files)
  endif()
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

# Builds the web page (ui/, Vite) as part of the program's build when node and npm are there.
#
# The page is built into this build folder's own page/dist (the same files `npm run build`
# writes), so that several build folders on one tree never rewrite each other's page while it
# is being embedded. A stamp file records the last build: it is made again only when a file of
# ui/ that feeds the page changed, and the embedding (cmake/page_files.cmake) depends on it, so
# an unchanged page neither re-runs npm nor re-embeds. The packages come from the install step
# (scripts/install-deps.sh runs `npm ci`); without node, npm or installed packages at configure
# time the fallback of cmake/page_files.cmake applies (an existing ui/dist, else the stand-in
# page).
#
# Sets MIREUDAM_PAGE_DIR, MIREUDAM_PAGE_BUILD_TARGET and MIREUDAM_PAGE_BUILD_STAMP.

set(MIREUDAM_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
find_program(MIREUDAM_NPM npm)
find_program(MIREUDAM_NODE node)

if(NOT MIREUDAM_PAGE_DIR AND MIREUDAM_NPM AND MIREUDAM_NODE
   AND EXISTS ${MIREUDAM_UI_DIR}/node_modules/.package-lock.json)
  set(page_out ${CMAKE_BINARY_DIR}/page/dist)
  set(MIREUDAM_PAGE_BUILD_STAMP ${CMAKE_BINARY_DIR}/page/page-built.stamp)

  # Everything that goes into the page; tests do not.
  file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS
       ${MIREUDAM_UI_DIR}/src/* ${MIREUDAM_UI_DIR}/public/*)
  list(FILTER page_sources EXCLUDE REGEX "\\.test\\.tsx?$")
  # The page learns from the core's command files which commands exist (ui/vite.config.ts).
  file(GLOB page_command_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/commands/*.cpp)
  list(APPEND page_sources ${page_command_sources})
  list(APPEND page_sources ${MIREUDAM_UI_DIR}/index.html ${MIREUDAM_UI_DIR}/package.json
       ${MIREUDAM_UI_DIR}/package-lock.json ${MIREUDAM_UI_DIR}/vite.config.ts
       ${MIREUDAM_UI_DIR}/tsconfig.json)

  add_custom_command(
    OUTPUT ${MIREUDAM_PAGE_BUILD_STAMP}
    COMMAND ${MIREUDAM_NPM} run --silent build -- --outDir ${page_out} --emptyOutDir
            --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${MIREUDAM_PAGE_BUILD_STAMP}
    DEPENDS ${page_sources}
    WORKING_DIRECTORY ${MIREUDAM_UI_DIR}
    COMMENT "Building the page (npm run build)"
    VERBATIM)
  add_custom_target(mireudam_page DEPENDS ${MIREUDAM_PAGE_BUILD_STAMP})

  set(MIREUDAM_PAGE_DIR ${page_out})
  set(MIREUDAM_PAGE_BUILD_TARGET mireudam_page)
endif()

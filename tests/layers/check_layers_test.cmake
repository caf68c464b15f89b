# The layer check on small trees of its own: a clean tree passes; a sideways include, a row wider
# than the code, an internal header used from outside, a row that names a folder below it and
# folders that include each other (two, or three around a ring) each fail with their own line. Run as
#   cmake -DCHECK=<cmake/check_layers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "check_layers_test: CHECK and WORK must be set")
endif()

set(failures 0)

# Writes a tree under WORK/<name>: `table` is the text of cmake/layers.txt, then pairs of a file
# under src/ and the header it includes.
function(make_tree name table)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/cmake/layers.txt "# folder     includes\n${table}")
  set(files ${ARGN})
  while(files)
    list(POP_FRONT files source header)
    if(header STREQUAL "-")
      file(WRITE ${root}/src/${source} "#pragma once\n")
    else()
      file(WRITE ${root}/src/${source} "#pragma once\n#include \"${header}\"\n")
    endif()
  endwhile()
endfunction()

# Runs the check on WORK/<name> and compares its outcome and output with what is expected.
function(expect name outcome pattern)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK}/${name} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(outcome STREQUAL "passes" AND NOT result EQUAL 0)
    message("${name}: expected to pass, failed:\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(outcome STREQUAL "fails" AND result EQUAL 0)
    message("${name}: expected to fail, passed:\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT out MATCHES "${pattern}")
    message("${name}: output does not match \"${pattern}\":\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(table "low\nmid          low\nhigh         low mid\n")
set(clean low/a.h - mid/b.h low/a.h high/c.cpp mid/b.h high/d.cpp low/a.h
          low/e.cpp low/internal/f.h)

make_tree(clean "${table}" ${clean})
expect(clean passes "every include within its layer, every row in use")

make_tree(sideways "low\nmid          low\nside         low\nhigh         low mid\n"
          ${clean} side/s.h low/a.h mid/x.cpp side/s.h)
expect(sideways fails "src/mid/x.cpp:2: includes \"side/s.h\": mid may not include side")

make_tree(unused "low\nmid          low\nhigh         low mid\nspare        low mid\n"
          ${clean} spare/s.cpp low/a.h)
expect(unused fails "spare lists mid, but no file of src/spare/ includes it")

make_tree(internal "${table}" ${clean} mid/y.cpp low/internal/f.h)
expect(internal fails "includes \"low/internal/f.h\": an internal header of low")

make_tree(order "mid          low\nlow\nhigh         low mid\n" ${clean})
expect(order fails "mid lists low, whose row is not above it")

make_tree(ring "${table}" ${clean} low/z.cpp high/c.cpp)
expect(ring fails "folder loop: (low -> high -> low|high -> low -> high)\n")

make_tree(long_ring "a\nb            a\nc            b\n" a/y.h - b/x.h a/y.h c/z.h b/x.h
          a/w.cpp c/z.h)
expect(long_ring fails "folder loop: (a -> c -> b -> a|b -> a -> c -> b|c -> b -> a -> c)\n")

make_tree(stray "${table}" ${clean} lost/l.cpp low/a.h)
expect(stray fails "src/lost/l.cpp: folder src/lost/ has no row in cmake/layers.txt")

file(REMOVE_RECURSE ${WORK})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check went wrong")
endif()
message("check_layers: every case as expected")

# Fails when a source of the application layers includes what only the platform backends
# and the hosts may: a backend library's header, a host/ header, or a platform header
# other than the interfaces in platform/*.h. Run by the build before the application
# libraries compile, and by a test on small fixtures.
#
#   cmake -DROOT=<tree> -DDIRS=<dir,dir...> [-DSTAMP=<file>] -P check_includes.cmake
#
# Every *.cpp and *.h under ROOT/DIR (recursively) is read; STAMP is touched on success.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT DIRS)
  message(FATAL_ERROR "check_includes: ROOT and DIRS are needed")
endif()

# What the application layers never include, as regular expressions on the included path.
set(forbidden
  "(^|/)sqlite3\\.h$"
  "(^|/)SDL[^/]*\\.h$"
  "^curl/"
  "(^|/)gps\\.h$"
  "(^|/)microhttpd\\.h$"
  "(^|/)libpq-fe\\.h$"
  "(^|/)sndfile\\.hh?$"
  "(^|/)soxr\\.h$"
  "^emscripten"
  "^host/"
  "^platform/[^/]+/")

string(REPLACE "," ";" DIRS "${DIRS}")
set(violations 0)
foreach(dir ${DIRS})
  file(GLOB_RECURSE sources ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h)
  foreach(source ${sources})
    file(READ ${source} text)
    # One list element per line: semicolons and brackets would split or join them.
    string(REGEX REPLACE "[][;\\]" "_" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(included ${CMAKE_MATCH_1})
      foreach(pattern ${forbidden})
        if(included MATCHES "${pattern}")
          file(RELATIVE_PATH shown ${ROOT} ${source})
          message("${shown}:${number}: includes ${included}, which only the platform backends "
                  "and the hosts may include (the application reaches them through platform/*.h)")
          math(EXPR violations "${violations} + 1")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "check_includes: ${violations} include(s) cross a layer")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()

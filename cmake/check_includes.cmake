# Fails when a source of the application layers includes anything but what they may: their
# own folders, the interfaces in platform/*.h and the standard library. Run by the build
# before the application libraries compile, and by a test on small fixtures.
#
#   cmake -DROOT=<tree> -DDIRS=<dir,dir...> [-DSTAMP=<file>] -P check_includes.cmake
#
# Every *.cpp and *.h under ROOT/DIR (recursively) is read; STAMP is touched on success.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT DIRS)
  message(FATAL_ERROR "check_includes: ROOT and DIRS are needed")
endif()

# What the application layers may include, as regular expressions on the included path: their own
# folders, the interfaces in platform/*.h, and the standard library (a name without folder or
# extension). Anything else is refused: a backend's or host's header (platform/backend/ holds
# what only backends and hosts share), server/ or tools/, a system library's.
set(allowed_quoted "^(app|tone|screens|online|utilities)/" "^platform/[^/]+\\.h$")
set(allowed_angled "^[a-z_]+$")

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
      set(ok FALSE)
      if(line MATCHES "include[ \t]*<")
        foreach(pattern ${allowed_angled})
          if(included MATCHES "${pattern}")
            set(ok TRUE)
          endif()
        endforeach()
      else()
        foreach(pattern ${allowed_quoted})
          if(included MATCHES "${pattern}")
            set(ok TRUE)
          endif()
        endforeach()
      endif()
      if(NOT ok)
        file(RELATIVE_PATH shown ${ROOT} ${source})
        message("${shown}:${number}: includes ${included}, which the application layers may not "
                "(they include app/, tone/, screens/, online/, utilities/, the interfaces in "
                "platform/*.h and the standard library)")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "check_includes: ${violations} include(s) cross a layer")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()

# The build's include check (cmake/check_includes.cmake) on one-file trees: each include
# below is either refused, naming the file and line, or let through (the check lists what
# the application layers may include, so anything new is refused until it is listed). Then the project's
# own application layers, which must pass, and the architecture document, which must show the same
# allowed folders.
#
#   cmake -DCHECKER=<check_includes.cmake> -DWORK=<scratch folder> -DTREE=<source root>
#         -P include_check_test.cmake
cmake_minimum_required(VERSION 3.25)

# include line | refused?
set(cases
  "#include <sqlite3.h>|1"
  "#include <SDL2/SDL.h>|1"
  "#include <SDL.h>|1"
  "#include \"SDL2/SDL_image.h\"|1"
  "#include <SDL_ttf.h>|1"
  "#include <curl/curl.h>|1"
  "#include <gps.h>|1"
  "#include <microhttpd.h>|1"
  "#include <libpq-fe.h>|1"
  "#include <sndfile.h>|1"
  "#include <soxr.h>|1"
  "#include <emscripten.h>|1"
  "#include <emscripten/fetch.h>|1"
  "#include \"host/app.h\"|1"
  "#include \"platform/sdl/sdl_gui.h\"|1"
  "#include \"platform/mixer/mixer.h\"|1"
  "  #  include <sqlite3.h>|1"
  "#include \"server/log_store.h\"|1"
  "#include \"tools/tool_args.h\"|1"
  "#include <unistd.h>|1"
  "#include <pixman.h>|1"
  "#include \"platform/backend/buffered_request.h\"|1"
  "#include \"platform/backend/window_shape.h\"|1"
  "#include \"platform/sdbus/sdbus_desktop_session.h\"|1"
  "#include \"screens/generator/generator_bookmarks.h\"|0"
  "#include \"utilities/manager.h\"|0"
  "#include <string_view>|0"
  "#include \"platform/gui.h\"|0"
  "#include \"app/base_script.h\"|0"
  "#include <string>|0"
  "#include <chrono>|0"
  "// #include <sqlite3.h>|0")

set(failures 0)
set(n 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 line)
  list(GET parts 1 refused)
  math(EXPR n "${n} + 1")
  set(root ${WORK}/case${n})
  file(REMOVE_RECURSE ${root})
  # The include on the third line, under a blank one, in a header of a nested folder.
  file(WRITE ${root}/screens/frame/probe.h "#pragma once\n\n${line}\nint probe;\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DDIRS=app,screens -P ${CHECKER}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(refused AND result EQUAL 0)
    message("not refused: ${line}")
    math(EXPR failures "${failures} + 1")
  elseif(refused AND NOT out MATCHES "screens/frame/probe\\.h:3: includes ")
    message("refused without naming the file and line: ${line}\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT refused AND NOT result EQUAL 0)
    message("refused though allowed: ${line}\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${TREE} -DDIRS=app,tone,screens,online,utilities
                        -P ${CHECKER}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message("the application layers fail the check:\n${out}")
  math(EXPR failures "${failures} + 1")
endif()

# The architecture document's table shows the folders the check allows.
file(READ ${CHECKER} checker)
if(NOT checker MATCHES "set\\(allowed_quoted \"\\^\\(([a-z|]+)\\)/\"")
  message("the check's list of allowed folders was not found")
  math(EXPR failures "${failures} + 1")
endif()
string(REPLACE "|" ";" folders "${CMAKE_MATCH_1}")
file(STRINGS ${TREE}/docs/architecture.md row REGEX "^\\| `app/`")
string(REPLACE "|" ";" cells "${row};;")
list(GET cells 2 allowed)  # the second column
foreach(folder ${folders} "platform/*")
  string(FIND "${allowed}" "`${folder}/`" at)
  if(folder STREQUAL "platform/*")
    string(FIND "${allowed}" "`platform/*.h`" at)
  endif()
  if(at LESS 0)
    message("docs/architecture.md does not list ${folder} among what the application may include")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the include check went wrong")
endif()

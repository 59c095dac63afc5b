# The libraries of the browser build, built for WebAssembly into VELTRANO_WEB_PREFIX by
# scripts/web-deps, under the names that the desktop's packages give them, so that each
# folder's CMakeLists.txt links the same names in both builds.
if(NOT VELTRANO_WEB_PREFIX)
  message(FATAL_ERROR "VELTRANO_WEB_PREFIX: the libraries built for WebAssembly (scripts/web-deps)")
endif()
set(prefix ${VELTRANO_WEB_PREFIX})

# veltrano_web_library(NAME INCLUDE_DIRS LIBRARY...): NAME on the prefix's libraries.
function(veltrano_web_library name includes)
  add_library(${name} INTERFACE IMPORTED)
  set(libraries)
  foreach(library ${ARGN})
    # A shared library cache may hold an SDL_image built without WebP, or no soxr.
    if(EXISTS ${prefix}/lib/lib${library}.a)
      list(APPEND libraries ${prefix}/lib/lib${library}.a)
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${includes}"
                        INTERFACE_LINK_LIBRARIES "${libraries}")
endfunction()

veltrano_web_library(ZLIB::ZLIB ${prefix}/include z)
veltrano_web_library(PkgConfig::SDL2 "${prefix}/include;${prefix}/include/SDL2"
                     SDL2_ttf freetype SDL2_image webp png z SDL2)
veltrano_web_library(SQLite::SQLite3 ${prefix}/include sqlite3)
veltrano_web_library(PkgConfig::SNDFILE ${prefix}/include sndfile)
veltrano_web_library(PkgConfig::SOXR ${prefix}/include soxr)
veltrano_web_library(nlohmann_json::nlohmann_json ${prefix}/include-json)

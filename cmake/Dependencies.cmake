# Every Debian library the engine calls, gathered into one interface target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
# The window's real size on X11, which SDL does not report after a full-screen request.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VORBISIDEC REQUIRED vorbisidec)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(JSONC REQUIRED IMPORTED_TARGET json-c)
pkg_check_modules(BOX2D REQUIRED IMPORTED_TARGET box2d)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(FFI REQUIRED IMPORTED_TARGET libffi)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
# Video playback: demuxing, decoding, frame and sound conversion.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
find_library(GIF_LIBRARY gif REQUIRED)
find_library(BZ2_LIBRARY bz2 REQUIRED)

# The integer Vorbis decoder and libvorbis (behind the builder's encoder) export the same function
# names, so a program that holds both (the builder tool, the tests) would bind one library's calls
# into the other. The engine links the decoder's static archive with every global name given the
# prefix "qp_tremor_"; src/audio/vorbis_decoder.h maps the decoder calls the engine makes.
find_library(VORBISIDEC_ARCHIVE NAMES libvorbisidec.a HINTS ${VORBISIDEC_LIBRARY_DIRS} REQUIRED)
set(QP_TREMOR_DIR ${PROJECT_BINARY_DIR}/vorbis_decoder)
set(QP_TREMOR_ARCHIVE ${QP_TREMOR_DIR}/libqp_tremor.a)
if(NOT EXISTS ${QP_TREMOR_ARCHIVE} OR ${VORBISIDEC_ARCHIVE} IS_NEWER_THAN ${QP_TREMOR_ARCHIVE})
  file(MAKE_DIRECTORY ${QP_TREMOR_DIR})
  execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${VORBISIDEC_ARCHIVE}
                  OUTPUT_VARIABLE tremor_symbols RESULT_VARIABLE nm_result)
  if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "Could not list the symbols of ${VORBISIDEC_ARCHIVE}")
  endif()
  string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Z] [A-Za-z_][A-Za-z0-9_]*" tremor_definitions "${tremor_symbols}")
  set(tremor_map "")
  foreach(definition IN LISTS tremor_definitions)
    string(REGEX REPLACE "^.* " "" name "${definition}")
    string(APPEND tremor_map "${name} qp_tremor_${name}\n")
  endforeach()
  file(WRITE ${QP_TREMOR_DIR}/symbols.map "${tremor_map}")
  execute_process(COMMAND ${CMAKE_OBJCOPY} --redefine-syms=${QP_TREMOR_DIR}/symbols.map
                          ${VORBISIDEC_ARCHIVE} ${QP_TREMOR_ARCHIVE} RESULT_VARIABLE objcopy_result)
  if(NOT objcopy_result EQUAL 0)
    message(FATAL_ERROR "Could not rename the symbols of ${VORBISIDEC_ARCHIVE}")
  endif()
endif()
add_library(qp_vorbis_decoder STATIC IMPORTED)
set_target_properties(qp_vorbis_decoder PROPERTIES
  IMPORTED_LOCATION ${QP_TREMOR_ARCHIVE}
  INTERFACE_INCLUDE_DIRECTORIES "${VORBISIDEC_INCLUDE_DIRS}"
  INTERFACE_LINK_LIBRARIES PkgConfig::OGG)

add_library(qp_deps INTERFACE)
target_link_libraries(qp_deps INTERFACE
  PkgConfig::SDL2 PkgConfig::X11 PkgConfig::EPOXY PkgConfig::FREETYPE PkgConfig::PNG PkgConfig::JPEG
  PkgConfig::ZLIB PkgConfig::LIBZIP qp_vorbis_decoder PkgConfig::OGG PkgConfig::JSONC
  PkgConfig::BOX2D PkgConfig::CURL PkgConfig::OPENSSL PkgConfig::FFI PkgConfig::ICU_UC PkgConfig::FFMPEG ${GIF_LIBRARY} ${BZ2_LIBRARY}
  Threads::Threads ${CMAKE_DL_LIBS})

if(QP_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QP_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

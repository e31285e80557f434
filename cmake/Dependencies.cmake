# Every Debian library the engine calls, gathered into one interface target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VORBISIDEC REQUIRED IMPORTED_TARGET vorbisidec)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(JSONC REQUIRED IMPORTED_TARGET json-c)
pkg_check_modules(BOX2D REQUIRED IMPORTED_TARGET box2d)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(FFI REQUIRED IMPORTED_TARGET libffi)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
find_library(GIF_LIBRARY gif REQUIRED)
find_library(BZ2_LIBRARY bz2 REQUIRED)

add_library(qp_deps INTERFACE)
target_link_libraries(qp_deps INTERFACE
  PkgConfig::SDL2 PkgConfig::EPOXY PkgConfig::FREETYPE PkgConfig::PNG PkgConfig::JPEG
  PkgConfig::ZLIB PkgConfig::LIBZIP PkgConfig::VORBISIDEC PkgConfig::OGG PkgConfig::JSONC
  PkgConfig::BOX2D PkgConfig::CURL PkgConfig::FFI PkgConfig::ICU_UC ${GIF_LIBRARY} ${BZ2_LIBRARY}
  Threads::Threads ${CMAKE_DL_LIBS})

if(QP_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QP_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The Windows program's dependencies, prepared at configure time inside the build folder: the
# prebuilt Qt for MinGW (unpacked from its archive), libzip (cross-built from Debian's source),
# zlib (Debian's MinGW package) and the Firebird client's header (fbclient.dll itself is loaded
# at run time, from the system folder where the Firebird installer puts it).

set(ORBITEL_QT_MINGW "${CMAKE_SOURCE_DIR}/../shared/qt-mingw" CACHE PATH
  "Folder holding qt-6.4.2-<arch>-w64-mingw32.tar.zst (made by scripts/qt-mingw)")
set(ORBITEL_FONTES_WINDOWS "${CMAKE_SOURCE_DIR}/build/fontes" CACHE PATH
  "Folder holding libzip-1.7.3/ (fetched by scripts/fontes-windows)")

set(orbitel_alvo ${ORBITEL_MINGW_ALVO})
set(orbitel_qt_nome qt-6.4.2-${orbitel_alvo})
set(orbitel_qt_arquivo "${ORBITEL_QT_MINGW}/${orbitel_qt_nome}.tar.zst")
if(NOT EXISTS "${orbitel_qt_arquivo}")
  message(FATAL_ERROR "${orbitel_qt_arquivo} is missing. Build it (about 35 minutes on 2 cores) with\n"
    "  scripts/qt-mingw ${CMAKE_SYSTEM_PROCESSOR} ${ORBITEL_QT_MINGW}\n"
    "or point -DORBITEL_QT_MINGW=<folder> at a folder that has it.")
endif()

# Unpacked again whenever the archive changes.
set(ORBITEL_QT_PREFIXO "${CMAKE_BINARY_DIR}/${orbitel_qt_nome}")
file(SHA256 "${orbitel_qt_arquivo}" orbitel_qt_soma)
set(orbitel_qt_marca "${CMAKE_BINARY_DIR}/${orbitel_qt_nome}.desempacotado")
set(orbitel_qt_soma_anterior "")
if(EXISTS "${orbitel_qt_marca}")
  file(READ "${orbitel_qt_marca}" orbitel_qt_soma_anterior)
endif()
if(NOT orbitel_qt_soma STREQUAL orbitel_qt_soma_anterior OR NOT EXISTS "${ORBITEL_QT_PREFIXO}/bin/Qt6Core.dll")
  message(STATUS "Unpacking ${orbitel_qt_arquivo}")
  file(REMOVE_RECURSE "${ORBITEL_QT_PREFIXO}")
  execute_process(COMMAND tar --zstd -xf "${orbitel_qt_arquivo}" -C "${CMAKE_BINARY_DIR}"
    RESULT_VARIABLE resultado)
  if(NOT resultado EQUAL 0)
    message(FATAL_ERROR "Could not unpack ${orbitel_qt_arquivo} (tar and zstd are needed)")
  endif()
  file(WRITE "${orbitel_qt_marca}" "${orbitel_qt_soma}")
endif()

# libzip, static, with zlib linked in too, so the folder carries no DLL of either.
set(orbitel_libzip_fonte "${ORBITEL_FONTES_WINDOWS}/libzip-1.7.3")
if(NOT EXISTS "${orbitel_libzip_fonte}/CMakeLists.txt")
  message(FATAL_ERROR "${orbitel_libzip_fonte} is missing: run scripts/fontes-windows "
    "(fetches Debian's libzip source), or point -DORBITEL_FONTES_WINDOWS=<folder> at a folder that has it.")
endif()
find_file(ORBITEL_ZLIB_ESTATICA libz.a PATHS /usr/${orbitel_alvo}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ORBITEL_ZLIB_ESTATICA)
  message(FATAL_ERROR "zlib for ${orbitel_alvo} is missing: run scripts/install-deps (libz-mingw-w64-dev)")
endif()
set(ZLIB_LIBRARY "${ORBITEL_ZLIB_ESTATICA}" CACHE FILEPATH "" FORCE)
set(ZLIB_INCLUDE_DIR /usr/${orbitel_alvo}/include CACHE PATH "" FORCE)

set(ORBITEL_LIBZIP_PREFIXO "${CMAKE_BINARY_DIR}/libzip")
if(NOT EXISTS "${ORBITEL_LIBZIP_PREFIXO}/lib/libzip.a")
  message(STATUS "Cross-building libzip for ${orbitel_alvo}")
  set(orbitel_libzip_construcao "${CMAKE_BINARY_DIR}/libzip-construcao")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${orbitel_libzip_fonte}" -B "${orbitel_libzip_construcao}" -G Ninja -Wno-dev
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
      -DCMAKE_INSTALL_PREFIX=${ORBITEL_LIBZIP_PREFIXO} -DBUILD_SHARED_LIBS=OFF
      -DZLIB_LIBRARY=${ORBITEL_ZLIB_ESTATICA} -DZLIB_INCLUDE_DIR=/usr/${orbitel_alvo}/include
      -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF
      -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF
      -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
    OUTPUT_QUIET RESULT_VARIABLE resultado)
  if(resultado EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${orbitel_libzip_construcao}" --target install
      OUTPUT_QUIET RESULT_VARIABLE resultado)
  endif()
  if(NOT resultado EQUAL 0)
    message(FATAL_ERROR "Cross-building libzip failed (see ${orbitel_libzip_construcao})")
  endif()
endif()
add_library(orbitel_libzip STATIC IMPORTED GLOBAL)
set_target_properties(orbitel_libzip PROPERTIES
  IMPORTED_LOCATION "${ORBITEL_LIBZIP_PREFIXO}/lib/libzip.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ORBITEL_LIBZIP_PREFIXO}/include"
  INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
  INTERFACE_LINK_LIBRARIES "${ORBITEL_ZLIB_ESTATICA};bcrypt;advapi32")

# The Firebird client's C header is the same on every platform (it picks the calling convention
# from _WIN32); only that one file is taken from the host, never its other headers.
find_file(ORBITEL_IBASE_ANFITRIAO ibase.h PATHS /usr/include /usr/include/firebird NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ORBITEL_IBASE_ANFITRIAO)
  message(FATAL_ERROR "ibase.h is missing: run scripts/install-deps (firebird-dev)")
endif()
configure_file("${ORBITEL_IBASE_ANFITRIAO}" "${CMAKE_BINARY_DIR}/firebird/ibase.h" COPYONLY)
set(ORBITEL_IBASE_H "${CMAKE_BINARY_DIR}/firebird" CACHE PATH "" FORCE)

list(APPEND CMAKE_FIND_ROOT_PATH "${ORBITEL_QT_PREFIXO}")
list(APPEND CMAKE_PREFIX_PATH "${ORBITEL_QT_PREFIXO}")

# Programs this build runs on the build machine (tools/anfitriao): a build of their own with the
# host compiler and the Linux Qt.
include(ExternalProject)
set(orbitel_anfitriao_bin "${CMAKE_BINARY_DIR}/anfitriao")
set(ORBITEL_FIGURAS "${orbitel_anfitriao_bin}/orbitel_figuras")
set(ORBITEL_IMPORTACOES_PE "${orbitel_anfitriao_bin}/orbitel_importacoes_pe")
set(ORBITEL_RETRANSMISSOR "${orbitel_anfitriao_bin}/orbitel_retransmissor")
set(ORBITEL_FABRICANTE "${orbitel_anfitriao_bin}/orbitel_fabricante")
set(orbitel_anfitriao_args -DCMAKE_BUILD_TYPE=Release)
# The test servers and the demo's maker serve only the tests and the demo, which the build that
# only ships leaves out.
if(DEFINED ORBITEL_TESTES AND NOT ORBITEL_TESTES)
  list(APPEND orbitel_anfitriao_args -DORBITEL_ANFITRIAO_SERVIDORES=OFF)
endif()
if(ORBITEL_CCACHE)
  list(APPEND orbitel_anfitriao_args -DCMAKE_CXX_COMPILER_LAUNCHER=${ORBITEL_CCACHE})
endif()
ExternalProject_Add(orbitel_anfitriao
  SOURCE_DIR "${CMAKE_SOURCE_DIR}/tools/anfitriao"
  BINARY_DIR "${orbitel_anfitriao_bin}"
  PREFIX "${CMAKE_BINARY_DIR}/anfitriao-externo"
  CMAKE_ARGS ${orbitel_anfitriao_args}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${ORBITEL_FIGURAS}" "${ORBITEL_IMPORTACOES_PE}" "${ORBITEL_RETRANSMISSOR}" "${ORBITEL_FABRICANTE}")

# Qt's DLLs and plugins beside everything built, as in the folder that ships: the tests and the
# tools run from bin/ under Wine as they are.
file(GLOB orbitel_qt_dlls "${ORBITEL_QT_PREFIXO}/bin/*.dll")
file(COPY ${orbitel_qt_dlls} DESTINATION "${CMAKE_BINARY_DIR}/bin")
foreach(tipo platforms styles tls imageformats)
  file(COPY "${ORBITEL_QT_PREFIXO}/plugins/${tipo}" DESTINATION "${CMAKE_BINARY_DIR}/bin")
endforeach()

# Shared part of the MinGW-w64 toolchain files: set ORBITEL_MINGW_ALVO (the GNU triplet) and
# include this. The -posix compilers are the ones whose libstdc++ has std::thread and
# std::mutex. The platform tests link everything statically, so they run from any folder (and
# under Wine) without the compiler's DLLs beside them. The Qt program sets
# ORBITEL_MINGW_RUNTIME_DLL: Qt's DLLs use the runtime DLLs, and an exception or an
# exception_ptr that passes through Qt (QFuture) must meet the same runtime on both sides.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_CXX_COMPILER ${ORBITEL_MINGW_ALVO}-g++-posix)
set(CMAKE_C_COMPILER ${ORBITEL_MINGW_ALVO}-gcc-posix)
set(CMAKE_RC_COMPILER ${ORBITEL_MINGW_ALVO}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORBITEL_MINGW_ALVO})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT ORBITEL_MINGW_RUNTIME_DLL)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()

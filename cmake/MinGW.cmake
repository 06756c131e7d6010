# Shared part of the MinGW-w64 toolchain files: set ORBITEL_MINGW_ALVO (the GNU triplet) and
# include this. The -posix compilers are the ones whose libstdc++ has std::thread and
# std::mutex. Everything is linked statically, so a program runs from any folder (and under
# Wine) without the compiler's DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_CXX_COMPILER ${ORBITEL_MINGW_ALVO}-g++-posix)
set(CMAKE_C_COMPILER ${ORBITEL_MINGW_ALVO}-gcc-posix)
set(CMAKE_RC_COMPILER ${ORBITEL_MINGW_ALVO}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORBITEL_MINGW_ALVO})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# 64-bit Windows: the build that Wine runs here, where the kernel runs only 64-bit programs.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORBITEL_MINGW_ALVO x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)

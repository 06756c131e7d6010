# 32-bit Windows, the kind the program ships as.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORBITEL_MINGW_ALVO i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)

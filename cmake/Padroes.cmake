# Warnings and Qt strictness shared by every target of the project.
add_library(orbitel_padroes INTERFACE)
target_compile_definitions(orbitel_padroes INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_STRICT_ITERATORS
  QT_DISABLE_DEPRECATED_UP_TO=0x060400)
if(MSVC)
  target_compile_options(orbitel_padroes INTERFACE /W4 /WX /utf-8 /permissive-)
else()
  target_compile_options(orbitel_padroes INTERFACE -Wall -Wextra -Wpedantic -Werror)
  # GCC 12 reports overlapping copies inside std::string::insert that cannot happen (its bug
  # 105329), once optimising: the Release Windows build would stop on the standard library.
  # Only the MinGW builds optimise with it, and the Linux builds keep their flags (and cache).
  if(MINGW AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(orbitel_padroes INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
  endif()
endif()

option(ORBITEL_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ORBITEL_ASAN)
  target_compile_options(orbitel_padroes INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orbitel_padroes INTERFACE -fsanitize=address,undefined)
endif()

# cmake -DPROGRAMA=<file> -P Pe32.cmake: fails unless the file is a 32-bit (i386) Windows
# program, which no test here can run but which is what the program ships as.
file(READ "${PROGRAMA}" dos OFFSET 0 LIMIT 64 HEX)
if(NOT dos MATCHES "^4d5a")
  message(FATAL_ERROR "${PROGRAMA}: not a Windows program")
endif()
# The PE header's offset is the little-endian word at 0x3C; the machine field follows "PE\0\0".
string(SUBSTRING "${dos}" 120 8 deslocamento)
set(valor 0)
foreach(i 6 4 2 0)
  string(SUBSTRING "${deslocamento}" ${i} 2 byte)
  math(EXPR valor "${valor} * 256 + 0x${byte}")
endforeach()
file(READ "${PROGRAMA}" cabecalho OFFSET ${valor} LIMIT 6 HEX)
if(NOT cabecalho STREQUAL "504500004c01")
  message(FATAL_ERROR "${PROGRAMA}: not a 32-bit x86 program (header ${cabecalho})")
endif()
message(STATUS "${PROGRAMA}: 32-bit x86")

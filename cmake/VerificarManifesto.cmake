# cmake -DDIST= -DLEITOR= -DXMLLINT= -DTEMPORARIA= -P VerificarManifesto.cmake
# Reads back the manifest embedded in OB.exe and ob-console.exe and fails unless each is
# well-formed XML (Windows refuses to start a program whose manifest is not) and declares what
# the programs rely on: no UAC virtualization, the systems they were tested for, long paths, the
# DPI awareness Qt sets itself, and version 6 of the common controls.
set(exigidos
  "asInvoker=<requestedExecutionLevel[ \t\r\n]+level=\"asInvoker\""
  "Windows 7=<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\""
  "Windows 8=<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\""
  "Windows 8.1=<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\""
  "Windows 10 and 11=<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\""
  "longPathAware=<longPathAware[^>]*>true</longPathAware>"
  "dpiAwareness=<dpiAwareness[^>]*>PerMonitorV2[^<]*</dpiAwareness>"
  "dpiAware=<dpiAware [^>]*>true/pm</dpiAware>"
  "Common Controls 6=name=\"Microsoft.Windows.Common-Controls\"[ \t\r\n]+version=\"6.0.0.0\"")
file(MAKE_DIRECTORY "${TEMPORARIA}")
set(falhas "")
foreach(programa OB.exe ob-console.exe)
  execute_process(COMMAND "${LEITOR}" --manifesto "${DIST}/${programa}"
    OUTPUT_VARIABLE manifesto ERROR_VARIABLE erro RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    string(APPEND falhas "${erro}")
    continue()
  endif()
  file(WRITE "${TEMPORARIA}/${programa}.manifest" "${manifesto}")
  execute_process(COMMAND "${XMLLINT}" --noout "${TEMPORARIA}/${programa}.manifest" ERROR_VARIABLE erro RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    string(APPEND falhas "${programa}: its manifest is not well-formed XML:\n${erro}")
  endif()
  foreach(exigido ${exigidos})
    string(FIND "${exigido}" "=" igual)
    string(SUBSTRING "${exigido}" 0 ${igual} nome)
    math(EXPR igual "${igual} + 1")
    string(SUBSTRING "${exigido}" ${igual} -1 padrao)
    if(NOT manifesto MATCHES "${padrao}")
      string(APPEND falhas "${programa}: its manifest does not declare ${nome}\n")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${TEMPORARIA}")
if(falhas)
  message(FATAL_ERROR "${falhas}")
endif()
message(STATUS "OB.exe and ob-console.exe carry the manifest")

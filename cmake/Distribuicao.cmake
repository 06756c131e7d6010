# The folder a Windows machine gets (build/<preset>/dist) and its zip: the program and its
# console, the Qt DLLs and plugins they load, the compiler's runtime DLLs and Qt's Portuguese
# texts. Nothing else: no tests, no tools, no import libraries, and no codt.dll: it is unzipped
# into a customer's folder, where the maker's own codt.dll decodes the saved password and the
# database settings, and our stand-in (which codes differently) would replace it. The tests take
# the stand-in from the build.
find_file(ORBITEL_TRADUCAO_QT qtbase_pt_BR.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ORBITEL_TRADUCAO_QT)
  message(FATAL_ERROR "qtbase_pt_BR.qm is missing: run scripts/install-deps (qt6-translations-l10n)")
endif()

set(orbitel_dist "${CMAKE_BINARY_DIR}/dist")
set(orbitel_zip "${CMAKE_BINARY_DIR}/Orbitel-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}.zip")
add_custom_command(OUTPUT "${orbitel_zip}"
  COMMAND ${CMAKE_COMMAND}
    -DDESTINO=${orbitel_dist} -DZIP=${orbitel_zip}
    -DPROGRAMAS=$<TARGET_FILE:OB>$<SEMICOLON>$<TARGET_FILE:ob-console>
    -DQT=${ORBITEL_QT_PREFIXO} -DTRADUCAO=${ORBITEL_TRADUCAO_QT}
    -DSTRIP=${ORBITEL_MINGW_ALVO}-strip
    -P ${CMAKE_CURRENT_LIST_DIR}/MontarDistribuicao.cmake
  DEPENDS OB ob-console ${CMAKE_CURRENT_LIST_DIR}/MontarDistribuicao.cmake
  COMMENT "Assembling ${orbitel_dist}"
  VERBATIM)
add_custom_target(distribuicao ALL DEPENDS "${orbitel_zip}")

# Every DLL that something in the folder imports is in it or is part of Windows, and every
# program in it is for the machine the folder is for.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(orbitel_maquina i386)
else()
  set(orbitel_maquina amd64)
endif()
add_test(NAME distribuicao_importacoes
  COMMAND ${ORBITEL_IMPORTACOES_PE} --maquina ${orbitel_maquina} ${orbitel_dist})
# The check itself must see a folder that lacks a DLL: the same folder without Qt's core.
add_test(NAME distribuicao_importacoes_detecta_falta
  COMMAND ${CMAKE_COMMAND} -DDIST=${orbitel_dist} -DVERIFICADOR=${ORBITEL_IMPORTACOES_PE}
    -DTEMPORARIA=${CMAKE_BINARY_DIR}/dist-sem-qtcore -P ${CMAKE_CURRENT_LIST_DIR}/DistribuicaoIncompleta.cmake)
# The folder and its zip hold no codt.dll, and the console is a console program (a window
# program would leave a script's console without its output).
add_test(NAME distribuicao_conteudo
  COMMAND ${CMAKE_COMMAND} -DDIST=${orbitel_dist} -DZIP=${orbitel_zip}
    -P ${CMAKE_CURRENT_LIST_DIR}/VerificarDistribuicao.cmake)
# Both programs carry the manifest Windows reads at start-up (the built files, read back).
find_program(ORBITEL_XMLLINT xmllint REQUIRED)
add_test(NAME distribuicao_manifesto
  COMMAND ${CMAKE_COMMAND} -DDIST=${orbitel_dist} -DLEITOR=${ORBITEL_IMPORTACOES_PE} -DXMLLINT=${ORBITEL_XMLLINT}
    -DTEMPORARIA=${CMAKE_BINARY_DIR}/dist-manifestos -P ${CMAKE_CURRENT_LIST_DIR}/VerificarManifesto.cmake)

# Setup.exe, from the dist folder once it is complete: the program's own version, the list of
# the folder's files generated here (the uninstaller removes by it), EncerrarOrbitel.exe inside.
# Unsigned unless ORBITEL_ASSINAR_INSTALADOR names a command that signs %1 in place (a release's
# signing, README "The installer"); the tests sign their own copies with a CA made for the run.
find_program(ORBITEL_MAKENSIS makensis NO_CMAKE_FIND_ROOT_PATH)
if(NOT ORBITEL_MAKENSIS)
  message(FATAL_ERROR "makensis is missing: run scripts/install-deps (nsis)")
endif()
set(ORBITEL_ASSINAR_INSTALADOR "" CACHE STRING "Command that signs the file named by %1 in place (Setup.exe and its uninstaller)")
set(orbitel_instalador "${CMAKE_BINARY_DIR}/Orbitel-Setup-${PROJECT_VERSION}.exe")
set(ORBITEL_ARGUMENTOS_DO_INSTALADOR
  -DDIST=${orbitel_dist} -DARQUITETURA=${CMAKE_SYSTEM_PROCESSOR}
  -DENCERRAR=$<TARGET_FILE:EncerrarOrbitel> -DICONE=${CMAKE_BINARY_DIR}/src/OB.ico
  -DMAKENSIS=${ORBITEL_MAKENSIS})
add_custom_command(OUTPUT "${orbitel_instalador}"
  COMMAND ${CMAKE_COMMAND} ${ORBITEL_ARGUMENTOS_DO_INSTALADOR} -DVERSAO=${PROJECT_VERSION}
    -DSAIDA=${orbitel_instalador} -DLISTA=${CMAKE_BINARY_DIR}/instalador-arquivos.nsh
    "-DASSINAR=${ORBITEL_ASSINAR_INSTALADOR}"
    -P ${CMAKE_CURRENT_LIST_DIR}/Instalador.cmake
  DEPENDS "${orbitel_zip}" EncerrarOrbitel ${CMAKE_CURRENT_LIST_DIR}/Instalador.cmake
    ${CMAKE_SOURCE_DIR}/src/instalador/Orbitel.nsi
  COMMENT "Building ${orbitel_instalador}"
  VERBATIM)
add_custom_target(instalador ALL DEPENDS "${orbitel_instalador}")
find_program(ORBITEL_7Z 7z NO_CMAKE_FIND_ROOT_PATH)
if(NOT ORBITEL_7Z)
  message(FATAL_ERROR "7z is missing: run scripts/install-deps (p7zip-full)")
endif()
add_test(NAME instalador_conteudo
  COMMAND ${CMAKE_COMMAND} -DINSTALADOR=${orbitel_instalador} -DDIST=${orbitel_dist} -DVERSAO=${PROJECT_VERSION}
    -DLEITOR=${ORBITEL_IMPORTACOES_PE} -DSETEZIP=${ORBITEL_7Z} -P ${CMAKE_CURRENT_LIST_DIR}/VerificarInstalador.cmake)

# The Wine side of the Windows build's tests: one throwaway prefix for the whole run, made by the
# first test and removed by the last, used by one Wine test at a time.
foreach(ferramenta wine wineserver wineboot xvfb-run)
  string(MAKE_C_IDENTIFIER "orbitel_${ferramenta}" variavel)
  find_program(${variavel} ${ferramenta} NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${variavel})
    message(FATAL_ERROR "${ferramenta} is missing: run scripts/install-deps")
  endif()
endforeach()

set(ORBITEL_WINE ${CMAKE_SOURCE_DIR}/tests/platform/win32/wine.sh)
set(ORBITEL_PREFIXO_WINE ${CMAKE_BINARY_DIR}/wine)
# Wine's recycle bin is the desktop's trash, and it adds menu entries for what it installs: both
# are kept inside the prefix, away from the user's own.
set(ORBITEL_AMBIENTE_WINE
  "WINEPREFIX=${ORBITEL_PREFIXO_WINE};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;XDG_DATA_HOME=${ORBITEL_PREFIXO_WINE}/xdg/dados;XDG_CONFIG_HOME=${ORBITEL_PREFIXO_WINE}/xdg/config")

# The prefix trusts the test CA (ca_de_teste.cpp says why the tests need that under Wine).
add_test(NAME wine_preparar COMMAND ${ORBITEL_WINE} criar $<TARGET_FILE:orbitel_ca_de_teste> ${CMAKE_SOURCE_DIR}/tests/data/tls/ca.pem)
add_test(NAME wine_remover COMMAND ${ORBITEL_WINE} remover)
set_tests_properties(wine_preparar PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_remover PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(wine_preparar wine_remover PROPERTIES
  ENVIRONMENT "${ORBITEL_AMBIENTE_WINE}" RESOURCE_LOCK wine TIMEOUT 120)

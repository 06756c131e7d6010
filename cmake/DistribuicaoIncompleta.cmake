# cmake -DDIST= -DVERIFICADOR= -DTEMPORARIA= -P DistribuicaoIncompleta.cmake
# Fails unless the import check rejects a copy of the folder without Qt6Core.dll.
file(REMOVE_RECURSE "${TEMPORARIA}")
file(COPY "${DIST}/" DESTINATION "${TEMPORARIA}")
file(REMOVE "${TEMPORARIA}/Qt6Core.dll")
execute_process(COMMAND "${VERIFICADOR}" "${TEMPORARIA}" OUTPUT_VARIABLE saida RESULT_VARIABLE r)
file(REMOVE_RECURSE "${TEMPORARIA}")
if(r EQUAL 0 OR NOT saida MATCHES "imports qt6core.dll")
  message(FATAL_ERROR "the check let a folder without Qt6Core.dll through:\n${saida}")
endif()

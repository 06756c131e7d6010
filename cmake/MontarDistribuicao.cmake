# cmake -DDESTINO= -DZIP= -DPROGRAMAS= -DQT= -DTRADUCAO= -DSTRIP= -P MontarDistribuicao.cmake
# Laid out anew each time, so nothing left by an earlier build lingers in what ships.
file(REMOVE_RECURSE "${DESTINO}")
file(MAKE_DIRECTORY "${DESTINO}/translations")

set(dlls Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6Concurrent libstdc++-6 libwinpthread-1)
file(GLOB libgcc "${QT}/bin/libgcc_s_*.dll")
set(arquivos ${PROGRAMAS} ${libgcc})
foreach(dll ${dlls})
  list(APPEND arquivos "${QT}/bin/${dll}.dll")
endforeach()
file(COPY ${arquivos} DESTINATION "${DESTINO}")

set(plugins platforms/qwindows styles/qwindowsvistastyle tls/qschannelbackend
  imageformats/qico imageformats/qgif imageformats/qjpeg)
foreach(plugin ${plugins})
  get_filename_component(tipo "${plugin}" DIRECTORY)
  file(COPY "${QT}/plugins/${plugin}.dll" DESTINATION "${DESTINO}/${tipo}")
endforeach()
file(COPY "${TRADUCAO}" DESTINATION "${DESTINO}/translations")

# Qt's DLLs come stripped; ours lose their debugging symbols here.
foreach(programa ${PROGRAMAS})
  get_filename_component(nome "${programa}" NAME)
  execute_process(COMMAND ${STRIP} --strip-unneeded "${DESTINO}/${nome}" RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "${STRIP} failed on ${nome}")
  endif()
endforeach()

file(REMOVE "${ZIP}")
file(GLOB_RECURSE conteudo RELATIVE "${DESTINO}" "${DESTINO}/*")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${ZIP}" --format=zip ${conteudo}
  WORKING_DIRECTORY "${DESTINO}" RESULT_VARIABLE r)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()

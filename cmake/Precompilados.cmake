# Qt's headers are most of what each of the project's files costs to compile, and every preset
# compiles them again for every file: the tests above all, one file each. One precompiled header
# per set of Qt modules a target sees, compiled once per build and reused by every target that sees
# the same set, takes that off each file. Groups follow what each target may include, so a logic
# library still cannot reach a widget header it does not link. QtTest stays out: its headers read
# the test's own folders (QT_TESTCASE_BUILDDIR) and the Gui and Widgets macros, which differ from
# one test to the next.
#
# orbitel_precompilar_cabecalhos() runs once, after every target is defined, so a target added
# anywhere takes part without naming it here. A target that has precompiled headers of its own, or
# DISABLE_PRECOMPILE_HEADERS, is left as it is.

option(ORBITEL_CABECALHOS_PRECOMPILADOS "Precompile Qt's headers once per build and share them" ON)

set(orbitel_modulos_precompilados Core Network Concurrent Gui Widgets)
# What the project's files include most, not whole modules: with every header of each module the
# precompiled header grew to some 300 MB, and loading it cost each file about a second.
set(orbitel_precompilados_padrao <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <string> <vector>)
set(orbitel_precompilados_Core <QByteArray> <QCoreApplication> <QDateTime> <QDeadlineTimer> <QDir>
  <QDirIterator> <QElapsedTimer> <QEventLoop> <QFile> <QFileInfo> <QFuture> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QMutex> <QObject> <QPointer> <QProcess> <QRegularExpression>
  <QString> <QStringList> <QTemporaryDir> <QThread> <QTimer> <QUrl>)
set(orbitel_precompilados_Network <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>
  <QSslCertificate> <QSslConfiguration> <QTcpSocket>)
set(orbitel_precompilados_Concurrent <QtConcurrentRun>)
set(orbitel_precompilados_Gui <QColor> <QGuiApplication> <QIcon> <QImage> <QPainter> <QScreen>)
set(orbitel_precompilados_Widgets <QApplication> <QCheckBox> <QHeaderView> <QLabel> <QLineEdit>
  <QMessageBox> <QPushButton> <QStackedWidget> <QWidget>)

# The Qt modules whose headers the target's own files see: its link libraries, and through each
# library of the project what that library passes on (not what it links only privately).
function(orbitel_modulos_qt_visiveis alvo saida)
  set(vistos "")
  set(modulos "")
  get_target_property(pendentes ${alvo} LINK_LIBRARIES)
  if(NOT pendentes)
    set(pendentes "")
  endif()
  while(pendentes)
    list(POP_FRONT pendentes item)
    if(item MATCHES "^\\$<" OR item IN_LIST vistos OR NOT TARGET "${item}")
      continue()
    endif()
    list(APPEND vistos "${item}")
    if(item MATCHES "^Qt6?::(.+)$")
      list(APPEND modulos "${CMAKE_MATCH_1}")
    endif()
    # Qt's own targets name the modules they stand on too (Widgets: Gui, Core).
    get_target_property(tipo "${item}" TYPE)
    set(interface "")
    if(tipo MATCHES "LIBRARY$")
      get_target_property(interface "${item}" INTERFACE_LINK_LIBRARIES)
    endif()
    if(interface)
      list(APPEND pendentes ${interface})
    endif()
  endwhile()
  set(grupo "")
  foreach(modulo IN LISTS orbitel_modulos_precompilados)
    if(modulo IN_LIST modulos)
      list(APPEND grupo ${modulo})
    endif()
  endforeach()
  set(${saida} "${grupo}" PARENT_SCOPE)
endfunction()

function(orbitel_alvos_da_pasta pasta saida)
  get_property(alvos DIRECTORY "${pasta}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subpastas DIRECTORY "${pasta}" PROPERTY SUBDIRECTORIES)
  foreach(subpasta IN LISTS subpastas)
    orbitel_alvos_da_pasta("${subpasta}" daquela)
    list(APPEND alvos ${daquela})
  endforeach()
  set(${saida} "${alvos}" PARENT_SCOPE)
endfunction()

function(orbitel_precompilar_cabecalhos)
  if(NOT ORBITEL_CABECALHOS_PRECOMPILADOS)
    return()
  endif()
  orbitel_alvos_da_pasta("${CMAKE_SOURCE_DIR}" alvos)
  set(pasta_dos_donos "${CMAKE_BINARY_DIR}/cabecalhos_precompilados")
  foreach(alvo IN LISTS alvos)
    get_target_property(tipo ${alvo} TYPE)
    if(NOT tipo MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(proprios ${alvo} PRECOMPILE_HEADERS)
    get_target_property(reuso ${alvo} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(desligado ${alvo} DISABLE_PRECOMPILE_HEADERS)
    # A Windows program with a window gets Qt's entry point and its define only as a program, which
    # a shared header's owner is not; those are one small file each.
    get_target_property(janela ${alvo} WIN32_EXECUTABLE)
    if(proprios OR reuso OR desligado OR janela)
      continue()
    endif()
    orbitel_modulos_qt_visiveis(${alvo} grupo)
    if(NOT "Core" IN_LIST grupo)
      continue()
    endif()
    # The target's own defines take part too: Windows' and Qt's headers read some of them
    # (NOMINMAX, and main in the tests' entry point). Those naming this project's own paths and
    # values, which no outside header reads, do not split the groups.
    get_target_property(definicoes ${alvo} COMPILE_DEFINITIONS)
    if(NOT definicoes)
      set(definicoes "")
    endif()
    list(FILTER definicoes EXCLUDE REGEX "^(ORBITEL_|QT_TESTCASE_)")
    string(REPLACE ";" "_" sufixo "${grupo}")
    if(definicoes)
      string(MD5 soma "${definicoes}")
      string(SUBSTRING "${soma}" 0 8 soma)
      string(APPEND sufixo "_${soma}")
    endif()
    set(dono orbitel_precompilado_${sufixo})
    if(NOT TARGET ${dono})
      # The owner compiles one empty file with the same warnings and defines as the targets that
      # reuse its header, so the compiler accepts that header for them.
      set(vazio "${pasta_dos_donos}/${dono}.cpp")
      if(NOT EXISTS "${vazio}")
        file(WRITE "${vazio}" "")
      endif()
      add_library(${dono} OBJECT "${vazio}")
      set(qt "")
      set(cabecalhos "")
      foreach(modulo IN LISTS grupo)
        list(APPEND qt Qt6::${modulo})
        list(APPEND cabecalhos ${orbitel_precompilados_${modulo}})
      endforeach()
      target_link_libraries(${dono} PRIVATE ${qt} orbitel_padroes)
      target_compile_definitions(${dono} PRIVATE ${definicoes})
      target_precompile_headers(${dono} PRIVATE
        ${orbitel_precompilados_padrao} ${cabecalhos})
      set_target_properties(${dono} PROPERTIES AUTOMOC OFF PCH_WARN_INVALID OFF)
    endif()
    # Most targets have nothing for moc (their tests include their own .moc), and loading the
    # header would cost their empty file more than Qt's headers save the few others.
    get_target_property(automoc ${alvo} AUTOMOC)
    if(automoc)
      get_target_property(pasta_do_autogen ${alvo} AUTOGEN_BUILD_DIR)
      if(NOT pasta_do_autogen)
        get_target_property(pasta_do_alvo ${alvo} BINARY_DIR)
        set(pasta_do_autogen "${pasta_do_alvo}/${alvo}_autogen")
      endif()
      set_source_files_properties("${pasta_do_autogen}/mocs_compilation.cpp" TARGET_DIRECTORY ${alvo}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    # A target whose flags make the compiler refuse the shared header compiles Qt's headers
    # itself, as without it, rather than stopping the build.
    set_target_properties(${alvo} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${dono} PCH_WARN_INVALID OFF)
  endforeach()
endfunction()

# What an installation holds beyond the programs (their install rules are in
# apps/): the parameter database, the AppStream metainfo, man pages made from
# the programs' own help, and the Debian package made from all of it by CPack.
include(GNUInstallDirs)

install(FILES ${KELMAR_PARSINFO_XML} DESTINATION ${CMAKE_INSTALL_DATADIR}/kelmar740 RENAME ParsInfo.xml)

if(KELMAR_BUILD_GUI)
  set(KELMAR_METAINFO ${CMAKE_BINARY_DIR}/ru.orvex.kelmar740.metainfo.xml)
  configure_file(${PROJECT_SOURCE_DIR}/ui/resources/ru.orvex.kelmar740.metainfo.xml ${KELMAR_METAINFO} @ONLY)
  install(FILES ${KELMAR_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Man pages from --help and --version, so they never drift from the programs.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_pages)
  set(man_programs
      "kelmar740-cli|настройка электроники ТРК Орвекс из командной строки"
      "orvex-sim|имитатор устройства Орвекс на псевдотерминале")
  if(KELMAR_BUILD_GUI)
    list(APPEND man_programs "kelmar740|настройка электроники ТРК Орвекс")
  endif()
  foreach(entry ${man_programs})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 program)
    list(GET parts 1 summary)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    # The page's name line comes from a file: help2man takes a Russian text
    # on its command line for Latin-1. Its Russian section names need the
    # ru_RU.UTF-8 locale, which scripts/setup-deps.sh provides.
    set(name_file ${CMAKE_BINARY_DIR}/man/${program}.h2m)
    file(WRITE ${name_file} "[ИМЯ]\n${program} \\- ${summary}\n[NAME]\n${program} \\- ${summary}\n")
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY=
              ${HELP2MAN} --locale=ru_RU.UTF-8 --no-info --no-discard-stderr --include=${name_file}
              --output=${page} $<TARGET_FILE:${program}>
      DEPENDS ${program} ${name_file}
      COMMENT "Man page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no man pages (scripts/setup-deps.sh installs it)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmar740)
set(CPACK_PACKAGE_VERSION ${KELMAR_PRODUCT_VERSION})
set(CPACK_PACKAGE_VENDOR "Орвекс")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "настройка электроники ТРК Орвекс через последовательный порт")
set(CPACK_PACKAGE_DESCRIPTION
    "Сервисная программа техника АЗС: конфигурация, параметры, образы устройств (.dev), пробный налив и терминал; программа командной строки kelmar740-cli и имитатор orvex-sim.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Орвекс <${KELMAR_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KELMAR_SITE_URL})
# The libraries the programs link, as the system's own packages name them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no linking names them: the window system's platform
# plugin and the SVG image plugin of the icons; Qt's Russian texts are recommended.
if(KELMAR_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)

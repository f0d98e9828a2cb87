# What an installation holds beyond the programs (their install rules are in
# apps/): the parameter database, the AppStream metainfo, man pages made from
# the programs' own option tables, the package's documentation, and the
# Debian package made from all of it by CPack.
include(GNUInstallDirs)

install(FILES ${KELMAR_PARSINFO_XML} DESTINATION ${CMAKE_INSTALL_DATADIR}/kelmar740 RENAME ParsInfo.xml)

if(KELMAR_BUILD_GUI)
  set(KELMAR_METAINFO ${CMAKE_BINARY_DIR}/ru.orvex.kelmar740.metainfo.xml)
  configure_file(${PROJECT_SOURCE_DIR}/ui/resources/ru.orvex.kelmar740.metainfo.xml ${KELMAR_METAINFO} @ONLY)
  install(FILES ${KELMAR_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Files gzipped as Debian ships them: best compression, no name or time
# stamp inside, so the same input always gives the same bytes.
function(kelmar_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

# Man pages made by the programs' own option tables (apps/make_man_pages),
# so they never drift from the programs.
set(man_programs kelmar740-cli orvex-sim)
if(KELMAR_BUILD_GUI)
  list(APPEND man_programs kelmar740)
endif()
set(man_pages)
set(man_sources)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
foreach(program ${man_programs})
  list(APPEND man_sources ${CMAKE_BINARY_DIR}/man/${program}.1)
  list(APPEND man_pages ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  kelmar_gzip(${CMAKE_BINARY_DIR}/man/${program}.1 ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
endforeach()
add_custom_command(
  OUTPUT ${man_sources}
  COMMAND make_man_pages ${CMAKE_BINARY_DIR}/man ${man_programs}
  DEPENDS make_man_pages
  COMMENT "Man pages"
  VERBATIM)

# The package's documentation: the changelog (its newest entry must be this
# version), the machine-readable copyright, the README the pages point to.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kelmar740)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^kelmar740 \\(${KELMAR_PRODUCT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: the newest entry is not version ${KELMAR_PRODUCT_VERSION}")
endif()
set(changelog_gz ${CMAKE_BINARY_DIR}/doc/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/doc)
kelmar_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${changelog_gz})
add_custom_target(package_docs ALL DEPENDS ${man_pages} ${changelog_gz})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${changelog_gz} ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelmar740)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmar740)
set(CPACK_PACKAGE_VERSION ${KELMAR_PRODUCT_VERSION})
set(CPACK_PACKAGE_VENDOR "Орвекс")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "настройка электроники ТРК Орвекс через последовательный порт")
# Lines of at most 80 characters: dpkg shows them as they are. The first
# line names the program in Latin letters: lintian tells a Cyrillic first
# line from the synopsis by those letters alone.
set(CPACK_PACKAGE_DESCRIPTION [=[
Kelmar 740 - сервисная программа техника АЗС для электроники ТРК Орвекс
(«Орвекс-740», «Орвекс-612-44», «Орвекс-557Р2ВзМ-014», преобразователь
«Орвекс-288»): перевод устройства в режим настройки, чтение и запись
конфигурации и параметров, сохранение и восстановление образов устройств
(.dev), пробный налив и терминал с журналом обмена.
.
В пакете программа с окнами kelmar740, программа командной строки
kelmar740-cli для сценариев и имитатор устройства orvex-sim.]=])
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

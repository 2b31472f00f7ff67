# Ludexa as a desktop citizen: the version header, install rules (programs,
# desktop entry, AppStream metainfo, icons, manual pages, shell completions),
# the Debian package and the test that installs all of it.

include(GNUInstallDirs)

# Release date of the version in project(): the AppStream metainfo needs one.
set(LUDEXA_RELEASE_DATE 2025-06-01)

# Every program prints the version from this header: #include "app/Version.h".
configure_file(${CMAKE_SOURCE_DIR}/cmake/Version.h.in ${CMAKE_BINARY_DIR}/generated/app/Version.h @ONLY)
target_include_directories(ludexa_app PUBLIC ${CMAKE_BINARY_DIR}/generated)

# Manual pages: scdoc sources with the version filled in, turned into roff.
find_program(LUDEXA_SCDOC scdoc REQUIRED)
set(LUDEXA_MAN_PAGES)
foreach(page ludexa.1 ludexa-cli.1)
  set(source ${CMAKE_BINARY_DIR}/doc/${page}.scd)
  set(roff ${CMAKE_BINARY_DIR}/doc/${page})
  configure_file(${CMAKE_SOURCE_DIR}/doc/${page}.scd.in ${source} @ONLY)
  add_custom_command(
    OUTPUT ${roff}
    COMMAND ${LUDEXA_SCDOC} < ${source} > ${roff}
    DEPENDS ${source}
    COMMENT "Writing the manual page ${page}")
  list(APPEND LUDEXA_MAN_PAGES ${roff})
endforeach()
add_custom_target(ludexa_man ALL DEPENDS ${LUDEXA_MAN_PAGES})

configure_file(${CMAKE_SOURCE_DIR}/data/io.github.ludexa.Ludexa.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/data/io.github.ludexa.Ludexa.metainfo.xml @ONLY)

# The window is built only with Qt 6 and once ui/ exists.
if(TARGET ludexa)
  install(TARGETS ludexa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS ludexa-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/ludexa.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/data/io.github.ludexa.Ludexa.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
  install(FILES data/icons/ludexa-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ludexa.png)
endforeach()
install(FILES data/icons/ludexa.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${LUDEXA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completions/ludexa-cli.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ludexa-cli)
install(FILES completions/_ludexa-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)

# Debian package: cpack -G DEB in the build folder (scripts/package).
set(CPACK_PACKAGE_NAME ludexa)
set(CPACK_PACKAGE_VENDOR "Ludexa developers")
set(CPACK_PACKAGE_CONTACT "Ludexa developers <ludexa@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manage the games registered with the Game Explorer")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Ludexa lists the games registered with a Game Explorer, shows what each game's\n"
  "GDF binary declares, and registers, edits and removes games, writing GDF binaries\n"
  "(Windows resource modules) byte for byte. It has a desktop program and ludexa-cli\n"
  "for installers and scripts.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

if(LUDEXA_BUILD_TESTS)
  add_test(NAME install.files
    COMMAND ${CMAKE_SOURCE_DIR}/tests/install/install-test ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
            $<TARGET_EXISTS:ludexa>)
  set_tests_properties(install.files PROPERTIES TIMEOUT 300)
endif()

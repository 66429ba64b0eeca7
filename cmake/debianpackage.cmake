# The desktop program and its Debian packages (cpack -G DEB in the build folder):
#   quarn      the reference host, the user logon manager module, the platform library, the menu
#              entry, the icon and the manual page; the module registered system-wide on install
#   quarn-dev  headers, the CMake package and the pkg-config file for host authors
set(QUARN_PACKAGE_PREFIX /usr)
set(QUARN_INSTALLED_BINARY ${QUARN_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR}/quarn)
set(QUARN_INSTALLED_MODULE ${QUARN_PACKAGE_PREFIX}/${CMAKE_INSTALL_LIBDIR}/quarn/modules/VelmorLogonSpy.so)
set(QUARN_SYSTEM_REGISTRY /etc/xdg/quarn/components.json)

# Desktop entry, icon and manual page (compressed, as Debian keeps them).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarn.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT runtime)
# The manual page is made from the option table that --help shows, with the paths installed here.
set(QUARN_INSTALLED_DOCS ${QUARN_PACKAGE_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/quarn)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/quarn.1
  COMMAND quarn_manual ${PROJECT_VERSION} ${QUARN_INSTALLED_BINARY} ${QUARN_INSTALLED_MODULE} ${QUARN_SYSTEM_REGISTRY}
          ${QUARN_INSTALLED_DOCS} ${CMAKE_BINARY_DIR}/packaging/quarn.1
  DEPENDS quarn_manual
  COMMENT "Writing the manual page"
  VERBATIM)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/quarn.1.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/quarn.1 > ${CMAKE_BINARY_DIR}/packaging/quarn.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/quarn.1
  COMMENT "Compressing the manual page")
add_custom_target(quarn_manual_page ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/quarn.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quarn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
# The user's guide, where Debian users look for it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quarn COMPONENT runtime)
# The folder the manual names; a test compares it with the page.
set(QUARN_MANUAL_PAGE ${CMAKE_BINARY_DIR}/packaging/quarn.1 CACHE INTERNAL "")

foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${script}.in ${CMAKE_BINARY_DIR}/packaging/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarn)
set(CPACK_PACKAGE_VENDOR "Quarn")
set(CPACK_PACKAGE_CONTACT "Quarn maintainers <maintainers@quarn.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Staged with DESTDIR, so that files written at install time see /usr as their prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${QUARN_PACKAGE_PREFIX})
set(CPACK_PACKAGING_INSTALL_PREFIX ${QUARN_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quarn)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Reference host of the Quarn client suite, with the user logon manager
quarn opens a SQLite or PostgreSQL database, writes this workstation's logon
lock and loads plug-in modules through its component registry. The module
VelmorLogonSpy lets the administrator list every logon lock and remove stale
ones. The menu entry opens quarn on its embedded database.")
# The window's texts are Chinese: a CJK font, and Qt's own translations for its dialogs.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
# A shlibs file and the ldconfig trigger for the library in /usr/lib.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Our own maintainer scripts replace the ones CPack would make for ldconfig: the trigger does that.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/packaging/postinst ${CMAKE_BINARY_DIR}/packaging/prerm ${CMAKE_BINARY_DIR}/packaging/postrm
  ${PROJECT_SOURCE_DIR}/packaging/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME quarn-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "Development files for Quarn hosts and modules
Headers of the platform library and the host contract, the CMake package
QuarnPlatform (find_package(QuarnPlatform 1.0 CONFIG REQUIRED)) and the
pkg-config file quarnplatform.pc. Hosts build with C++20 against the same
Qt 6 minor version.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "quarn (= ${PROJECT_VERSION}), qt6-base-dev (>= ${Qt6_VERSION_MAJOR}.${Qt6_VERSION_MINOR}), qt6-base-dev (<< ${Qt6_VERSION_MAJOR}.${Qt6_VERSION_MINOR}.99)")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)

include(CPack)

# What a host author builds against: the CMake package QuarnPlatform (imported targets) and the
# pkg-config file quarnplatform.pc, both relocatable with the prefix given at install time.
include(CMakePackageConfigHelpers)

set(QUARN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuarnPlatform)
install(EXPORT QuarnPlatformTargets NAMESPACE QuarnPlatform:: DESTINATION ${QUARN_CMAKE_DIR} COMPONENT dev)
set(QUARN_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/quarn/modules)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuarnPlatformConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QuarnPlatformConfig.cmake INSTALL_DESTINATION ${QUARN_CMAKE_DIR}
  PATH_VARS QUARN_MODULE_DIR)
# The ABI is the SONAME's: any 1.x.y serves a host that asked for 1.0.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuarnPlatformConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuarnPlatformConfig.cmake ${CMAKE_BINARY_DIR}/QuarnPlatformConfigVersion.cmake
  DESTINATION ${QUARN_CMAKE_DIR} COMPONENT dev)

# The prefix is the one being installed to (cmake --install --prefix, or /usr in the package), so
# the file is written at install time.
install(CODE "
  set(QUARN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(Qt6_VERSION_MAJOR \"${Qt6_VERSION_MAJOR}\")
  set(Qt6_VERSION_MINOR \"${Qt6_VERSION_MINOR}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/quarnplatform.pc.in\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/quarnplatform.pc\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/quarnplatform.pc\")
" COMPONENT dev)

# The host author's guide and the example host, where Debian keeps a package's documentation.
set(QUARN_DEV_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/quarn-dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/hosting.md DESTINATION ${QUARN_DEV_DOCDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/minimal-host DESTINATION ${QUARN_DEV_DOCDIR}/examples COMPONENT dev)

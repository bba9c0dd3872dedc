# The library, its header, a pkg-config file and a CMake package.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vellumark)
install(TARGETS vellumark EXPORT Vellumark)
install(EXPORT Vellumark NAMESPACE Vellumark:: FILE VellumarkConfig.cmake
        DESTINATION ${package_dir})
write_basic_package_version_file(VellumarkConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VellumarkConfigVersion.cmake DESTINATION ${package_dir})

# The file finds the prefix from its own place, so the prefix can be chosen when installing.
file(RELATIVE_PATH pkgconfig_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(cmake/vellumark.pc.in vellumark.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vellumark.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

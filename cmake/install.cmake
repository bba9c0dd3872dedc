# The library, its header, a pkg-config file and a CMake package.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vellumark)
install(TARGETS vellumark EXPORT Vellumark)
install(EXPORT Vellumark NAMESPACE Vellumark:: FILE VellumarkConfig.cmake
        DESTINATION ${package_dir})
write_basic_package_version_file(VellumarkConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VellumarkConfigVersion.cmake DESTINATION ${package_dir})

# The prefix can be chosen when installing (cmake --install --prefix), so the pkg-config file is
# finished then: it names the prefix as it is, where one found from the file's own place would give
# paths such as lib/pkgconfig/../../include.
set(install_prefix_placeholder "@VELLUMARK_INSTALL_PREFIX@")
configure_file(cmake/vellumark.pc.in vellumark.pc.in @ONLY)
install(CODE "get_filename_component(VELLUMARK_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  configure_file(\"${PROJECT_BINARY_DIR}/vellumark.pc.in\" \"${PROJECT_BINARY_DIR}/vellumark.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/vellumark.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

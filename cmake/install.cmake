# The libraries, their headers, a pkg-config file each and a CMake package.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vellumark)
install(TARGETS vellumark vellumark_family_shared EXPORT Vellumark)
install(FILES ${VELLUMARK_FAMILY_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vellumark/family)
install(EXPORT Vellumark NAMESPACE Vellumark:: FILE VellumarkConfig.cmake
        DESTINATION ${package_dir})
write_basic_package_version_file(VellumarkConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VellumarkConfigVersion.cmake DESTINATION ${package_dir})

# The prefix can be chosen when installing (cmake --install --prefix), so the pkg-config files are
# finished then, in their place: they name the prefix as it is, where one found from the file's own
# place would give paths such as lib/pkgconfig/../../include. Nothing is written in the build tree,
# so that installs into two prefixes at once do not meet.
set(install_prefix_placeholder "@VELLUMARK_INSTALL_PREFIX@")
set(modules vellumark vellumark-family)
foreach(module IN LISTS modules)
  configure_file(cmake/${module}.pc.in ${module}.pc.in @ONLY)
endforeach()
install(CODE "
  get_filename_component(VELLUMARK_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  foreach(module ${modules})
    set(pc_file \"\${VELLUMARK_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/\${module}.pc\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${pc_file}\")
    configure_file(\"${PROJECT_BINARY_DIR}/\${module}.pc.in\" \"\$ENV{DESTDIR}\${pc_file}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")
  endforeach()")

# What `cmake --install` puts in place: the engine and stand-in libraries
# (with the format library the engine links),
# the public headers (under include/DeRav), the user-facing tools and the
# package config that find_package(DeRav) reads.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DERAV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/DeRav)

install(TARGETS derav derav_platform derav_format EXPORT DeRavTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${DERAV_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/engine/include/ ${PROJECT_SOURCE_DIR}/platform/include/
        DESTINATION ${DERAV_INSTALL_INCLUDEDIR})
if(DERAV_BUILD_TOOLS)
  install(TARGETS drapack imgconv imginfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT DeRavTargets NAMESPACE DeRav:: DESTINATION ${DERAV_INSTALL_CMAKEDIR})
get_property(pkg_dependencies GLOBAL PROPERTY DERAV_PKG_DEPENDENCIES)
set(DERAV_PKG_FIND_LINES "")
foreach(dependency ${pkg_dependencies})
  string(REPLACE " " ";" parts "${dependency}")
  list(GET parts 0 prefix)
  list(GET parts 1 module)
  string(APPEND DERAV_PKG_FIND_LINES "pkg_check_modules(${prefix} REQUIRED QUIET IMPORTED_TARGET ${module})\n")
endforeach()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/DeRavConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/DeRavConfig.cmake
                              INSTALL_DESTINATION ${DERAV_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DeRavConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/DeRavConfig.cmake ${PROJECT_BINARY_DIR}/DeRavConfigVersion.cmake
        DESTINATION ${DERAV_INSTALL_CMAKEDIR})

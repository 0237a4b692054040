# What the build and `cmake --install` give to users' programs: the zeph-c++
# compiler driver, the headers, the libraries, a pkg-config file and a CMake
# package exporting zeph::zeph and zeph::zeph_static.
#
# Install layout under the prefix (fixed, so that an installed tree can be moved
# and still finds itself):
#   bin/zeph-c++                 the driver
#   include/zeph/{core,...}/     headers, included as "core/fmt/write.hpp"
#   include/zeph/cheaders/       <cstring>, <cmath>, ... (a second include directory)
#   include/zeph/zeph.hpp        the umbrella header
#   lib/libzeph.so, lib/libzeph_start.a, lib/libzeph.a (static, whole)
#   lib/pkgconfig/zeph.pc
#   lib/cmake/zeph/              zephConfig.cmake, zephConfigVersion.cmake

include(CMakePackageConfigHelpers)

set(ZEPH_INSTALL_BINDIR bin)
set(ZEPH_INSTALL_INCLUDEDIR include/zeph)
set(ZEPH_INSTALL_LIBDIR lib)

# ------------------------------------------------------------ the driver
# The build tree's copy compiles against the sources and this tree's lib/.
set(ZEPH_DRIVER_RELOCATABLE 0)
set(ZEPH_BUILD_INCLUDEDIR ${PROJECT_SOURCE_DIR})
set(ZEPH_BUILD_LIBDIR ${CMAKE_BINARY_DIR}/lib)
configure_file(tools/zeph-c++.in ${CMAKE_BINARY_DIR}/bin/zeph-c++ @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(ZEPH_CXX_DRIVER ${CMAKE_BINARY_DIR}/bin/zeph-c++)

# The installed copy finds the prefix from its own location.
set(ZEPH_DRIVER_RELOCATABLE 1)
set(ZEPH_BUILD_INCLUDEDIR "")
set(ZEPH_BUILD_LIBDIR "")
configure_file(tools/zeph-c++.in ${CMAKE_BINARY_DIR}/install/zeph-c++ @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/install/zeph-c++ DESTINATION ${ZEPH_INSTALL_BINDIR})

# ------------------------------------------------------ headers, libraries
# A layer without files yet has no directory in a fresh clone: skip it.
set(ZEPH_HEADER_DIRS)
foreach(dir core alloc zeph unwind_glue backtrace detect)
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${dir})
        list(APPEND ZEPH_HEADER_DIRS ${dir})
    endif()
endforeach()
install(DIRECTORY ${ZEPH_HEADER_DIRS}
    DESTINATION ${ZEPH_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.hpp")
# The C library's headers in their C++ form, which have no extension.
install(DIRECTORY cheaders DESTINATION ${ZEPH_INSTALL_INCLUDEDIR})
# The umbrella header, "zeph.hpp".
install(FILES zeph.hpp DESTINATION ${ZEPH_INSTALL_INCLUDEDIR})
install(TARGETS zeph zeph_start zeph_static
    LIBRARY DESTINATION ${ZEPH_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${ZEPH_INSTALL_LIBDIR})

# -------------------------------------------------- pkg-config and CMake
configure_file(tools/zeph.pc.in ${CMAKE_BINARY_DIR}/install/zeph.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/zeph.pc DESTINATION ${ZEPH_INSTALL_LIBDIR}/pkgconfig)

configure_package_config_file(tools/zephConfig.cmake.in ${CMAKE_BINARY_DIR}/install/zephConfig.cmake
    INSTALL_DESTINATION ${ZEPH_INSTALL_LIBDIR}/cmake/zeph)
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/zephConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/zephConfig.cmake ${CMAKE_BINARY_DIR}/install/zephConfigVersion.cmake
    DESTINATION ${ZEPH_INSTALL_LIBDIR}/cmake/zeph)

# Linux: the CMake package (find_package(bmpfilter) gives bmpfilter::bmpfilter
# and bmpfilter::imgkernel) and the pkg-config files bmpfilter.pc and
# imgkernel.pc. Both find the prefix from where they lie, so an unpacked
# archive works wherever it is put.
include(CMakePackageConfigHelpers)

set(BMPFILTER_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bmpfilter)
set(BMPFILTER_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(package_dir ${CMAKE_BINARY_DIR}/package)

# The way back from each file's folder to the prefix.
file(RELATIVE_PATH BMPFILTER_PREFIX_FROM_CONFIG
  /prefix/${BMPFILTER_CONFIG_DIR} /prefix)
file(RELATIVE_PATH BMPFILTER_PREFIX_FROM_PKGCONFIG
  /prefix/${BMPFILTER_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" BMPFILTER_PREFIX_FROM_CONFIG "${BMPFILTER_PREFIX_FROM_CONFIG}")
string(REGEX REPLACE "/$" "" BMPFILTER_PREFIX_FROM_PKGCONFIG "${BMPFILTER_PREFIX_FROM_PKGCONFIG}")

# The library file names come from the targets, after generation.
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/bmpfilter-config.cmake.in
  ${package_dir}/bmpfilter-config.cmake.in @ONLY)
file(GENERATE OUTPUT ${package_dir}/bmpfilter-config.cmake
  INPUT ${package_dir}/bmpfilter-config.cmake.in)

# Architecture is the package config's own test, with a message that says
# what to do, so the version file does not turn a 64-bit consumer away silently.
write_basic_package_version_file(${package_dir}/bmpfilter-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)

foreach(pc bmpfilter imgkernel)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/${pc}.pc.in ${package_dir}/${pc}.pc @ONLY)
  install(FILES ${package_dir}/${pc}.pc DESTINATION ${BMPFILTER_PKGCONFIG_DIR})
endforeach()

install(FILES ${package_dir}/bmpfilter-config.cmake ${package_dir}/bmpfilter-config-version.cmake
  DESTINATION ${BMPFILTER_CONFIG_DIR})

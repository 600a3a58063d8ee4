# What `cmake --install` puts into a prefix, for hosts that embed the module:
#
#   Linux                                 Windows
#   lib/libbmpfilter.so.1 (and links)     bin/bmpfilter.dll
#   lib/libimgkernel.so.1 (and links)     bin/imgkernel.dll
#   lib/cmake/bmpfilter/  find_package    lib/libbmpfilter.dll.a, libimgkernel.dll.a,
#                                         libimgkernel_by_number.a  import libraries
#   lib/pkgconfig/        pkg-config      lib/*.def     the module-definition files
#   bin/flthost                           bin/flthost.exe
#   include/bmpfilter/    the public headers, on both
#   share/doc/bmpfilter/  README (of the prefix), licence, host documentation and the example host
#
# The sonames and the import library made by number are set beside their
# targets (module/ and imgkernel/); the archives are cmake/packaging.cmake's.
include(GNUInstallDirs)

set(BMPFILTER_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/bmpfilter)

install(FILES
  ${PROJECT_SOURCE_DIR}/host/bmpfilter.h
  ${PROJECT_SOURCE_DIR}/kernel/imgkernel.h
  ${PROJECT_SOURCE_DIR}/imgkernel/include/imgkernel_extras.h
  DESTINATION ${BMPFILTER_INCLUDE_SUBDIR})

if(WIN32)
  # Both import libraries are dlltool's (module/ and imgkernel/):
  # libbmpfilter.dll.a binds the entry points by export number.
  install(TARGETS bmpfilter imgkernel
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES
    ${PROJECT_BINARY_DIR}/module/bmpfilter.def
    ${PROJECT_BINARY_DIR}/module/bmpfilter_by_number.def
    ${PROJECT_SOURCE_DIR}/imgkernel/imgkernel.def
    ${PROJECT_SOURCE_DIR}/kernel/imgkernel_by_number.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
else()
  install(TARGETS bmpfilter imgkernel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  include(${CMAKE_CURRENT_LIST_DIR}/package_config.cmake)
endif()

if(TARGET flthost)
  if(NOT WIN32)
    # flthost finds the libraries in the lib folder beside its own.
    set_property(TARGET flthost APPEND PROPERTY INSTALL_RPATH "\$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(TARGETS flthost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # flthost reads and writes PNG files with libspng, built from Debian's
  # source package and linked into it. Its licence asks for its notice.
  install(FILES ${FLTHOST_LIBSPNG_SOURCE}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}/licences
    RENAME libspng.txt)
endif()

# The README of the source tree describes the tree; the installed one
# describes the prefix of its platform and names only what is in it.
if(WIN32)
  set(BMPFILTER_PREFIX_README ${CMAKE_CURRENT_LIST_DIR}/templates/archive-readme-windows.md.in)
else()
  set(BMPFILTER_PREFIX_README ${CMAKE_CURRENT_LIST_DIR}/templates/archive-readme-linux.md.in)
endif()
configure_file(${BMPFILTER_PREFIX_README} ${CMAKE_BINARY_DIR}/package/README.md @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md")
# The example's CMakeLists.txt uses the CMake package, which only the Linux
# prefix has; Windows hosts build it with the compiler line of its main.c.
if(WIN32)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    PATTERN CMakeLists.txt EXCLUDE)
else()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

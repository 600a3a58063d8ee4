# The release archive of this build, made by cpack (scripts/package.sh makes
# both): bmpfilter-<version>-linux-i386.tar.gz or bmpfilter-<version>-win32.zip,
# holding what cmake/install.cmake installs under one top folder of that name.
set(CPACK_PACKAGE_NAME bmpfilter)
set(CPACK_PACKAGE_VENDOR "the bmpfilter authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Bitmap file-format filter module for a raster imaging toolkit, with a reference imaging kernel and host")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_BINARY_DIR}/package/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(BMPFILTER_PACKAGE_PLATFORM win32)
else()
  set(CPACK_GENERATOR TGZ)
  set(BMPFILTER_PACKAGE_PLATFORM linux-i386)
endif()
set(CPACK_PACKAGE_FILE_NAME bmpfilter-${PROJECT_VERSION}-${BMPFILTER_PACKAGE_PLATFORM})
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

# cpack -G DEB: a runtime package with the shared libraries and a -dev package with what a
# program's build needs (headers, the CMake and pkg-config files, the form tools and the
# programs of QLX_DEV_PROGRAMS), from the components of cmake/Install.cmake. The runtime
# package is named after the SONAME's version, as Debian names library packages, so that two
# versions whose interfaces differ can be installed side by side.
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build-deb -j && (cd build-deb && cpack -G DEB)
set(QLX_PACKAGE_MAINTAINER "QLXImageButton maintainers <maintainers@qlximagebutton.invalid>"
    CACHE STRING "The Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME qlximagebutton)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "owner-drawn image button control for Qt 6")
set(CPACK_PACKAGE_CONTACT "${QLX_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE_URL "")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian ships binaries stripped (the build folder keeps them whole, for debuggers and abidiff).
set(CPACK_STRIP_FILES ON)

if(QLX_PACKAGE_SHARED)
    set(QLX_DEB_RUNTIME libqlximagebutton${QLX_SOVERSION})
    set(CPACK_COMPONENTS_ALL runtime dev)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QLX_DEB_RUNTIME})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "owner-drawn image button control for Qt 6 - shared libraries
 The image button control and the small class library it stands on, on
 Qt 6 Widgets: the libraries that programs using them run with.")
    # A shlibs file, so that packages built against these libraries depend on this package.
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    # ldconfig runs once after dpkg's whole run, as Debian asks of library packages.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/deb/triggers "activate-noawait ldconfig\n")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/deb/triggers)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
        "${QLX_DEB_RUNTIME} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), qt6-base-dev")
else()
    # Static libraries: the -dev package is all there is.
    set(CPACK_COMPONENTS_ALL dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qt6-base-dev, libfontconfig-dev")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqlximagebutton-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "owner-drawn image button control for Qt 6 - development files
 Headers, the CMake package and the pkg-config file of the image button
 control and its class library, and the form tools a program's build runs.")

# Each package carries the licence where Debian looks for it.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME copyright
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)

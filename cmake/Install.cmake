# cmake --install: the public headers, the three static libraries, the form tools and the package
# files that find_package(QLXImageButton) and pkg-config read.
include(CMakePackageConfigHelpers)
set(QLX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QLXImageButton)

install(TARGETS qlx_classlib qlx_imagebutton qlx_formtext EXPORT QLXImageButtonTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Build-time tools, run by qlx_add_forms rather than by people: off the PATH, as Qt keeps moc.
install(TARGETS qlx_formc qlx_embed EXPORT QLXImageButtonTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/QLXImageButton)
# The form designer is a program for people.
install(TARGETS qlx_designer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QLX_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QLXImageButton)
install(EXPORT QLXImageButtonTargets NAMESPACE QLXImageButton:: DESTINATION ${QLX_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QLXImageButtonConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/QLXImageButtonConfig.cmake INSTALL_DESTINATION ${QLX_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QLXImageButtonConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QLXImageButtonConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/QLXImageButtonConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/QLXImageButtonForms.cmake
        DESTINATION ${QLX_CMAKE_DIR})

file(RELATIVE_PATH QLX_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" QLX_PC_TO_PREFIX "${QLX_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/qlximagebutton.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qlximagebutton.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qlximagebutton.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# cmake --install: the public headers, the libraries (shared or static, as built), the form tools
# and the package files that find_package(QLXImageButton) and pkg-config read. Each file belongs
# to a component, "runtime" (the shared libraries) or "dev" (everything a program's build
# needs), from which cmake/Package.cmake makes the Debian packages.
include(CMakePackageConfigHelpers)
set(QLX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QLXImageButton)

install(TARGETS ${QLX_LIBRARIES} EXPORT QLXImageButtonTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Build-time tools, run by qlx_add_forms rather than by people: off the PATH, as Qt keeps moc.
install(TARGETS qlx_formc qlx_embed EXPORT QLXImageButtonTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/QLXImageButton COMPONENT dev)
# Programs for people (the form designer) go on the PATH, in the -dev package; a new one joins
# by its target's name here.
set(QLX_DEV_PROGRAMS qlx_designer)
foreach(program IN LISTS QLX_DEV_PROGRAMS)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
    endif()
endforeach()
install(FILES ${QLX_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QLXImageButton COMPONENT dev)
install(EXPORT QLXImageButtonTargets NAMESPACE QLXImageButton:: DESTINATION ${QLX_CMAKE_DIR} COMPONENT dev)

# A static library brings its private dependencies to the program's link; a shared one does not.
if(BUILD_SHARED_LIBS)
    set(QLX_PACKAGE_SHARED ON)
else()
    set(QLX_PACKAGE_SHARED OFF)
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QLXImageButtonConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/QLXImageButtonConfig.cmake INSTALL_DESTINATION ${QLX_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QLXImageButtonConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QLXImageButtonConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/QLXImageButtonConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/QLXImageButtonForms.cmake
        DESTINATION ${QLX_CMAKE_DIR} COMPONENT dev)

file(RELATIVE_PATH QLX_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" QLX_PC_TO_PREFIX "${QLX_PC_TO_PREFIX}")
# The description format's archive is a third library only where the libraries are static.
if(QLX_PACKAGE_SHARED)
    set(QLX_PC_LIBS "-lqlximagebutton -lqlxclasslib")
else()
    set(QLX_PC_LIBS "-lqlximagebutton -lqlxclasslib -lqlxformtext")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/qlximagebutton.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qlximagebutton.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qlximagebutton.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)

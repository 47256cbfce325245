# Files and descriptions from a stranger (tests/FilesTest.cpp), and its full-disk cases on a
# disk of their own (files/fulldisk.sh).
add_executable(FilesTest ${CMAKE_CURRENT_LIST_DIR}/../FilesTest.cpp $<TARGET_OBJECTS:qlx_demo_resources>)
target_link_libraries(FilesTest PRIVATE testmain)
target_include_directories(FilesTest PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_CURRENT_LIST_DIR}/../support)
target_compile_definitions(FilesTest PRIVATE RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
                                             SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             FORMC_PATH="$<TARGET_FILE:qlx_formc>"
                                             PREVIEW_PATH="$<TARGET_FILE:preview>"
                                             DESIGNER_PATH="$<TARGET_FILE:qlx_designer>")
add_dependencies(FilesTest qlx_formc preview qlx_designer)
gtest_discover_tests(FilesTest TEST_PREFIX "FilesTest." TEST_FILTER "-FullDisk.*" DISCOVERY_TIMEOUT 60
                     DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

add_library(qlx_enospc_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/EnospcShim.cpp)
target_link_libraries(qlx_enospc_shim PRIVATE ${CMAKE_DL_LIBS})
add_test(NAME FilesTest.FullDisk
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/fulldisk.sh $<TARGET_FILE:FilesTest> $<TARGET_FILE:qlx_enospc_shim>)
set_tests_properties(FilesTest.FullDisk PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)

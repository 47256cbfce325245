add_executable(ResourcesTest ${CMAKE_CURRENT_LIST_DIR}/ResourcesTest.cpp)
target_compile_definitions(ResourcesTest PRIVATE RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
target_link_libraries(ResourcesTest PRIVATE GTest::gtest_main)
gtest_discover_tests(ResourcesTest TEST_PREFIX "ResourcesTest.")

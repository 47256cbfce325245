# The form-description stream, its compiler and the resource embedder; no Qt.
add_executable(FormStreamTest
    ${CMAKE_CURRENT_LIST_DIR}/FormStreamTest.cpp)
target_include_directories(FormStreamTest PRIVATE ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/include/QLXImageButton)
target_compile_features(FormStreamTest PRIVATE cxx_std_20)
target_compile_options(FormStreamTest PRIVATE -Wall -Wextra)
target_link_libraries(FormStreamTest PRIVATE qlx_formtext GTest::gtest_main GTest::gmock)
# The end-to-end cases run the built tools.
target_compile_definitions(FormStreamTest PRIVATE
    FORMC_PATH="$<TARGET_FILE:qlx_formc>"
    SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    EMBED_PATH="$<TARGET_FILE:qlx_embed>")
add_dependencies(FormStreamTest qlx_formc qlx_embed)
include(GoogleTest)
gtest_discover_tests(FormStreamTest TEST_PREFIX "FormStreamTest.")

# Replays fuzz inputs in the normal build, without libFuzzer: each target's source linked with
# a plain main that feeds it every saved input (fuzz/regressions/<target>) and every seed.
set(QLX_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)

add_executable(seedgen ${QLX_FUZZ_DIR}/SeedGen.cpp)
target_link_libraries(seedgen PRIVATE qlx_internal)
# The bitmap seeds come from the tests' own bitmap builder, not the library's encoder.
target_include_directories(seedgen PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
set(QLX_FUZZ_SEEDS ${CMAKE_BINARY_DIR}/fuzz-seeds)
file(GLOB QLX_FUZZ_BITMAPS ${PROJECT_SOURCE_DIR}/resources/*.bmp)
add_custom_command(OUTPUT ${QLX_FUZZ_SEEDS}/stamp
    COMMAND seedgen ${QLX_FORM_BIN} ${PROJECT_SOURCE_DIR}/resources ${QLX_FUZZ_SEEDS}
    COMMAND ${CMAKE_COMMAND} -E touch ${QLX_FUZZ_SEEDS}/stamp
    DEPENDS seedgen ${QLX_FORM_BIN} ${QLX_FUZZ_BITMAPS}
    COMMENT "Writing the fuzz seeds")
add_custom_target(fuzz_seeds ALL DEPENDS ${QLX_FUZZ_SEEDS}/stamp)
add_dependencies(fuzz_seeds qlx_demo_form)

foreach(target bitmap formstream formapply picture roundtrip)
    if(target STREQUAL "bitmap")
        set(source FuzzBitmap.cpp)
    elseif(target STREQUAL "picture")
        set(source FuzzPicture.cpp)
    elseif(target STREQUAL "formstream")
        set(source FuzzFormStream.cpp)
    elseif(target STREQUAL "roundtrip")
        set(source FuzzRoundTrip.cpp)
    else()
        set(source FuzzFormApply.cpp)
    endif()
    add_executable(fuzz_replay_${target} ${QLX_FUZZ_DIR}/${source} ${QLX_FUZZ_DIR}/ReplayMain.cpp
                   $<TARGET_OBJECTS:qlx_demo_resources>)
    target_include_directories(fuzz_replay_${target} PRIVATE ${QLX_FUZZ_DIR})
    target_link_libraries(fuzz_replay_${target} PRIVATE qlx_demo_app)
    add_dependencies(fuzz_replay_${target} fuzz_seeds)
    add_test(NAME FuzzReplay.${target}
             COMMAND fuzz_replay_${target} ${QLX_FUZZ_DIR}/regressions/${target} ${QLX_FUZZ_SEEDS}/${target})
    set_tests_properties(FuzzReplay.${target} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()

# Sessions of the form document: the saved inputs alone (no seeds are generated for it).
add_executable(fuzz_replay_designdoc ${QLX_FUZZ_DIR}/FuzzDesignDoc.cpp ${QLX_FUZZ_DIR}/ReplayMain.cpp
               $<TARGET_OBJECTS:qlx_demo_resources>)
target_include_directories(fuzz_replay_designdoc PRIVATE ${QLX_FUZZ_DIR})
target_link_libraries(fuzz_replay_designdoc PRIVATE qlx_demo_app)
add_test(NAME FuzzReplay.designdoc COMMAND fuzz_replay_designdoc ${QLX_FUZZ_DIR}/regressions/designdoc)
set_tests_properties(FuzzReplay.designdoc PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# What the fuzzing taught the bitmap decoder and the reader, as plain tests.
qlx_test(BmpDecodingTest ${QLX_FUZZ_DIR}/BmpDecodingTest.cpp)
target_include_directories(BmpDecodingTest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
qlx_test(GeometryBoundsTest ${QLX_FUZZ_DIR}/GeometryBoundsTest.cpp)
target_include_directories(GeometryBoundsTest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

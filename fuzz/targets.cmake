# The libFuzzer targets, in a build configured with QLX_BUILD_FUZZERS (the "fuzz" preset,
# fuzz/run.sh): everything compiled with clang for libFuzzer, ASan and UBSan.
set(QLX_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)

function(qlx_fuzz_target name source)
    add_executable(${name} ${QLX_FUZZ_DIR}/${source} $<TARGET_OBJECTS:qlx_demo_resources>)
    target_include_directories(${name} PRIVATE ${QLX_FUZZ_DIR})
    target_link_libraries(${name} PRIVATE qlx_demo_app)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

qlx_fuzz_target(fuzz_bitmap FuzzBitmap.cpp)
qlx_fuzz_target(fuzz_formstream FuzzFormStream.cpp)
qlx_fuzz_target(fuzz_formapply FuzzFormApply.cpp)
qlx_fuzz_target(fuzz_picture FuzzPicture.cpp)
qlx_fuzz_target(fuzz_roundtrip FuzzRoundTrip.cpp)
qlx_fuzz_target(fuzz_designdoc FuzzDesignDoc.cpp)

# seedgen and the seeds come from the replay's rules in the tests.
add_custom_target(fuzz_all DEPENDS fuzz_bitmap fuzz_formstream fuzz_formapply fuzz_picture fuzz_roundtrip fuzz_designdoc fuzz_seeds)

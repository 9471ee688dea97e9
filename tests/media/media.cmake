# Real HLS streams of every kind, made by ffmpeg at test time and downloaded headless from the
# test server process; skipped where ffmpeg is missing.
add_test(NAME real_hls_streams
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/media/real_hls_streams.sh
        $<TARGET_FILE:vorl-headless> $<TARGET_FILE:vorl-test-server>)
set_tests_properties(real_hls_streams PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)

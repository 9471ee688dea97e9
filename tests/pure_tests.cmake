# The pure text rules, one executable per unit; each links the library of rules it tests alone.
vorl_add_test(tst_media_type LAYER vorl_http_rules)
vorl_add_test(tst_url_preparation LAYER vorl_url)
vorl_add_test(tst_playlist LAYER vorl_hls)
vorl_add_test(tst_segment_paths LAYER vorl_paths)
vorl_add_test(tst_url_secrets LAYER vorl_url)
vorl_add_test(tst_pasted_request LAYER vorl_paste SOURCES browser_copies.h browser_copies.cpp)
target_include_directories(tst_segment_paths PRIVATE support) # path_safety.h
vorl_add_test(tst_size_text)
# Every line of the catalogue that holds a text, with hostile text in it.
vorl_add_test(tst_log_lines LAYER vorl_log_lines)
vorl_add_test(tst_hls_playlist LAYER vorl_log_lines)
vorl_add_test(tst_master_choice LAYER vorl_log_lines)
vorl_add_test(tst_quality_choice LAYER vorl_log_lines)
vorl_add_test(tst_aes128_decryptor LIBS OpenSSL::Crypto) # ciphertext made with libcrypto
target_include_directories(tst_aes128_decryptor PRIVATE support) # aes_cbc.h
vorl_add_test(tst_stall_rule LAYER vorl_http_rules) # the stall and connect limits of a transfer, by the clock given
vorl_add_test(tst_resume_record LAYER vorl_resume_record)
vorl_add_test(tst_webvtt_join LAYER vorl_subtitles)
# The command line's options, and the program's answers to --help, --version and a wrong line.
vorl_add_test(tst_headless_options LAYER vorl_cli)
target_compile_definitions(tst_headless_options PRIVATE
    VORL_HEADLESS="$<TARGET_FILE:vorl-headless>")
add_dependencies(tst_headless_options vorl-headless)
# The heads of media segments, read without FFmpeg: good, hostile and cut short.
vorl_add_test(tst_media_heads LAYER vorl_media_heads)

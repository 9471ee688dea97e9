# The pure text rules, one executable per unit.
vorl_add_test(tst_media_type)
vorl_add_test(tst_url_preparation)
vorl_add_test(tst_playlist)
vorl_add_test(tst_segment_paths)
vorl_add_test(tst_url_secrets)
vorl_add_test(tst_pasted_request SOURCES browser_copies.h browser_copies.cpp)
target_include_directories(tst_segment_paths PRIVATE support) # path_safety.h
vorl_add_test(tst_size_text)
vorl_add_test(tst_hls_playlist)
vorl_add_test(tst_master_choice)
vorl_add_test(tst_aes128_decryptor LIBS OpenSSL::Crypto) # ciphertext made with libcrypto
target_include_directories(tst_aes128_decryptor PRIVATE support) # aes_cbc.h
vorl_add_test(tst_stall_rule) # the stall and connect limits of a transfer, by the clock given

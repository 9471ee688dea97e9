# The fuzz targets' seeds and the saved inputs of faults they found, fed once each to the same
# entry points by a plain main: no libFuzzer needed, so they run in every build, g++'s included.
set(vorl_fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
foreach(name fuzz_media_type fuzz_playlist fuzz_url_preparation fuzz_save_paths
             fuzz_pasted_request fuzz_resume_record fuzz_webvtt_join fuzz_packed_audio_time)
    add_executable(replay_${name} ${vorl_fuzz_dir}/${name}.cpp ${vorl_fuzz_dir}/replay_main.cpp
                                  ${vorl_fuzz_dir}/fuzz_check.h)
    set_target_properties(replay_${name} PROPERTIES AUTOMOC OFF)
    target_include_directories(replay_${name} PRIVATE support)
    # Qt's own assertions (QString::at in range and the like) stay on, as in the fuzz build.
    if(NOT MSVC)
        target_compile_options(replay_${name} PRIVATE -UQT_NO_DEBUG)
    endif()
    target_link_libraries(replay_${name} PRIVATE vorl_log_lines vorl_paths vorl_hls vorl_paste
                                                 vorl_resume_record vorl_subtitles vorl_media_heads)
    file(GLOB inputs CONFIGURE_DEPENDS ${vorl_fuzz_dir}/corpus/${name}/*
                                       ${vorl_fuzz_dir}/regressions/${name}/*)
    add_test(NAME ${name}_inputs COMMAND replay_${name} -timeout=15 ${inputs})
endforeach()

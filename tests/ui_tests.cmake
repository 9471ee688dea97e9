# The download page under the offscreen platform.
vorl_add_test(tst_screen LIBS vorl_app vorl_test_support)

# The real program in a real X window, downloading from the test server.
if(UNIX AND NOT APPLE)
    if(TARGET vorl-test-server)
        set(vorl_test_server $<TARGET_FILE:vorl-test-server>)
    else()
        # Registered all the same, so a missing server shows as a failure, not as a pass.
        set(vorl_test_server ${CMAKE_CURRENT_BINARY_DIR}/support/vorl-test-server)
    endif()
    # Tells the test where the window's named controls stand; Qt looks for it in generic/.
    add_library(vorl_widget_probe MODULE e2e/widget_probe/widget_probe.cpp)
    target_link_libraries(vorl_widget_probe PRIVATE Qt6::Widgets)
    set_target_properties(vorl_widget_probe PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/e2e-plugins/generic)
    foreach(format mp3 mp4)
        add_test(NAME e2e_${format}
            COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/download_in_real_window.sh
                --app $<TARGET_FILE:vorl-downloader>
                --server ${vorl_test_server}
                --probe $<TARGET_FILE:vorl_widget_probe>
                --format ${format}
                --artifacts ${CMAKE_BINARY_DIR}/artifacts)
        set_tests_properties(e2e_${format} PROPERTIES
            SKIP_RETURN_CODE 77
            TIMEOUT 240
            RESOURCE_LOCK x_display
            LABELS e2e)
    endforeach()
    # The same run on a bus of the test's own, with a fake desktop watching it.
    add_test(NAME e2e_desktop_bus
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/download_in_real_window.sh
            --app $<TARGET_FILE:vorl-downloader>
            --server ${vorl_test_server}
            --probe $<TARGET_FILE:vorl_widget_probe>
            --format mp3
            --artifacts ${CMAKE_BINARY_DIR}/artifacts/desktop-bus
            --bus $<TARGET_FILE:vorl-fake-desktop>)
    set_tests_properties(e2e_desktop_bus PROPERTIES
        SKIP_RETURN_CODE 77
        TIMEOUT 240
        RESOURCE_LOCK x_display
        LABELS e2e)
    # A request copied from a browser, pasted from the clipboard, against a server that serves
    # only the browser's requests.
    add_test(NAME e2e_paste
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/download_in_real_window.sh
            --app $<TARGET_FILE:vorl-downloader>
            --server ${vorl_test_server}
            --probe $<TARGET_FILE:vorl_widget_probe>
            --format mp3
            --artifacts ${CMAKE_BINARY_DIR}/artifacts/paste
            --paste)
    set_tests_properties(e2e_paste PROPERTIES
        SKIP_RETURN_CODE 77
        TIMEOUT 240
        RESOURCE_LOCK x_display
        LABELS e2e)
    # A quality chosen from the keyboard picks its variant of a master playlist.
    add_test(NAME e2e_quality
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/download_in_real_window.sh
            --app $<TARGET_FILE:vorl-downloader>
            --server ${vorl_test_server}
            --probe $<TARGET_FILE:vorl_widget_probe>
            --format mp3
            --artifacts ${CMAKE_BINARY_DIR}/artifacts/quality
            --quality 480p)
    set_tests_properties(e2e_quality PROPERTIES
        SKIP_RETURN_CODE 77
        TIMEOUT 240
        RESOURCE_LOCK x_display
        LABELS e2e)
    # Stop, shown beside Download while a run is under way, ends it.
    add_test(NAME e2e_stop
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/download_in_real_window.sh
            --app $<TARGET_FILE:vorl-downloader>
            --server ${vorl_test_server}
            --probe $<TARGET_FILE:vorl_widget_probe>
            --format mp3
            --artifacts ${CMAKE_BINARY_DIR}/artifacts/stop
            --stop)
    set_tests_properties(e2e_stop PROPERTIES
        SKIP_RETURN_CODE 77
        TIMEOUT 240
        RESOURCE_LOCK x_display
        LABELS e2e)
endif()

# The window closed in the middle of a run: the program exits at once and leaves only whole
# segments. Without a window manager, the close comes as a window manager's would.
if(UNIX AND NOT APPLE)
    pkg_check_modules(XCB IMPORTED_TARGET xcb)
    if(XCB_FOUND)
        add_executable(vorl-close-window e2e/close_window/close_window.cpp)
        target_link_libraries(vorl-close-window PRIVATE PkgConfig::XCB)
        foreach(moment download merge)
            add_test(NAME e2e_close_mid_${moment}
                COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/close_mid_run.sh
                    --app $<TARGET_FILE:vorl-downloader>
                    --server ${vorl_test_server}
                    --closer $<TARGET_FILE:vorl-close-window>
                    --moment ${moment})
            set_tests_properties(e2e_close_mid_${moment} PROPERTIES
                SKIP_RETURN_CODE 77
                TIMEOUT 240
                RESOURCE_LOCK x_display
                LABELS e2e)
        endforeach()
    endif()
    # A live recording in the real window, stopped with Escape: the file is finished and plays.
    add_test(NAME e2e_stop_live
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/stop_live_recording.sh
            --app $<TARGET_FILE:vorl-downloader>
            --server ${vorl_test_server})
    set_tests_properties(e2e_stop_live PROPERTIES
        SKIP_RETURN_CODE 77
        TIMEOUT 180
        RESOURCE_LOCK x_display
        LABELS e2e)
endif()

# The dock entry and the notifications, on a private session bus with a fake desktop.
vorl_add_test(tst_desktop_integration LIBS vorl_app vorl_test_support vorl_bus_test_support)

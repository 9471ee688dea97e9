# The desktop program's conventions: its menu entry and AppStream metainfo validate, and the
# Debian package made by CPack installs, runs and goes again.
if(UNIX AND NOT APPLE)
    # Hints and warnings fail as well: desktop-file-validate exits with 0 on them.
    add_test(NAME desktop_entry_valid
        COMMAND desktop-file-validate ${PROJECT_SOURCE_DIR}/data/vorl-downloader.desktop)
    set_tests_properties(desktop_entry_valid PROPERTIES FAIL_REGULAR_EXPRESSION "[^ ]")
    # No network in CI: links are not followed.
    add_test(NAME metainfo_valid
        COMMAND appstreamcli validate --no-net
            ${PROJECT_SOURCE_DIR}/data/org.vorl.downloader.metainfo.xml)

    # Packs this build tree with the configuration that scripts/package packs a release build
    # with, so CI needs no second build of the program for it.
    add_test(NAME package_install
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/install_package.sh
            --cpack ${CMAKE_CPACK_COMMAND}
            --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
            --version ${PROJECT_VERSION}
            --module /usr/${VORL_MODULE_DIR}/$<TARGET_FILE_NAME:vorl_ffmpeg_join>
            --e2e ${CMAKE_CURRENT_SOURCE_DIR}/e2e/download_in_real_window.sh
            --server $<TARGET_FILE:vorl-test-server>
            --probe $<TARGET_FILE:vorl_widget_probe>
            --artifacts ${CMAKE_BINARY_DIR}/artifacts/package)
    # The system's package database is one for all, and the display as in the other window tests.
    set_tests_properties(package_install PROPERTIES
        SKIP_RETURN_CODE 77
        TIMEOUT 300
        RESOURCE_LOCK "x_display;system_packages"
        LABELS "e2e;package")
endif()

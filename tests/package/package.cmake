# The desktop program's conventions: its menu entry and AppStream metainfo validate.
if(UNIX AND NOT APPLE)
    # Hints and warnings fail as well: desktop-file-validate exits with 0 on them.
    add_test(NAME desktop_entry_valid
        COMMAND desktop-file-validate ${PROJECT_SOURCE_DIR}/data/vorl-downloader.desktop)
    set_tests_properties(desktop_entry_valid PROPERTIES FAIL_REGULAR_EXPRESSION "[^ ]")
    # No network in CI: links are not followed.
    add_test(NAME metainfo_valid
        COMMAND appstreamcli validate --no-net
            ${PROJECT_SOURCE_DIR}/data/org.vorl.downloader.metainfo.xml)
endif()

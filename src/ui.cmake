# The screen, drawn with Qt Widgets from the page state, and the program built on it.
include(GNUInstallDirs)

vorl_add_layer(vorl_ui
    SOURCES
        page/screen/download_page_screen.h page/screen/download_page_screen.cpp
        page/screen/log_entry.h page/screen/log_entry.cpp
        page/screen/log_panel.h page/screen/log_panel.cpp
        page/screen/radio_row.h page/screen/radio_row.cpp
        page/screen/title_bar.h page/screen/title_bar.cpp
        page/screen/material_colors.h
        page/screen/screen_texts.h
    PUBLIC_LINKS vorl_page Qt6::Widgets
)

# The application root, what the program shows outside its window (D-Bus: the dock entry and
# notifications), and the program: main.cpp alone on top of it.
vorl_add_layer(vorl_app
    SOURCES
        app/my_app.h app/my_app.cpp
        app/desktop_integration.h app/desktop_integration.cpp
        app/launcher_entry.h app/launcher_entry.cpp
        app/run_notifier.h app/run_notifier.cpp
        app/desktop_texts.h
    PUBLIC_LINKS vorl_ui Qt6::DBus
)
add_executable(vorl-downloader app/main.cpp)
target_link_libraries(vorl-downloader PRIVATE vorl_app)
target_compile_options(vorl-downloader PRIVATE ${vorl_warnings})
set_target_properties(vorl-downloader PROPERTIES
    WIN32_EXECUTABLE ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/app
)

install(TARGETS vorl-downloader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(UNIX AND NOT APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/data/vorl-downloader.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/data/vorl-downloader.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${PROJECT_SOURCE_DIR}/data/org.vorl.downloader.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

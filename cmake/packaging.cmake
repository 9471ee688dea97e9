# The Debian package (scripts/package): whatever `cmake --install` puts in place, under /usr: the
# program, and the join's module in its library folder.
# The version is the project's; the dependencies are read from the program's own links by
# dpkg-shlibdeps, so they follow the libraries it is built against (FFmpeg's through the module).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorl-downloader)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Download an HLS playlist into one media file")
# Lines of at most 80 columns, as Debian's package tools show them.
set(CPACK_PACKAGE_DESCRIPTION [[
vorl Downloader is a one-window tool that turns an HLS playlist, given by its
URL, into one local media file: it downloads every segment and joins them, in
playlist order, into one file in temp/ under the current folder. Nothing is
decoded or re-encoded.]])
set(CPACK_PACKAGE_CONTACT
    "vorl Downloader maintainers <maintainers@users.noreply.c-seed-6b62416f.example>")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # vorl-downloader_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# https is verified against the system's certificates, which libssl does not bring along.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)

include(CPack)

#!/usr/bin/env bash
# Makes the Debian package with CPack from the build tree, installs it with apt, checks what it
# put in place, runs one download through the window of the installed program (the real-window
# test's driver) and removes the package again, also when a step fails.
#
# Usage: install_package.sh --cpack PATH --config CPackConfig.cmake --version X.Y.Z
#            --module /usr/lib/<arch>/vorl-downloader/<join module>
#            --e2e download_in_real_window.sh --server PATH --probe PATH --artifacts DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (no apt, no root and no sudo without a password, the
# package installed on this machine by someone else, or no X tools).
set -uo pipefail

readonly skipped=77
readonly package=vorl-downloader
# Left in place while the test's package is installed, so a run that was killed before it could
# remove the package is told apart from a package that a person installed.
readonly marker=/var/tmp/vorl-downloader-package-test.installed
installed_files=(
    /usr/bin/vorl-downloader
    /usr/share/applications/vorl-downloader.desktop
    /usr/share/icons/hicolor/scalable/apps/vorl-downloader.svg
    /usr/share/metainfo/org.vorl.downloader.metainfo.xml
)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit $skipped
}

cpack='' config='' version='' module='' e2e='' server='' probe='' artifacts=''
while [ $# -gt 0 ]; do
    case "$1" in
    --cpack) cpack=$2; shift 2 ;;
    --config) config=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --module) module=$2; shift 2 ;;
    --e2e) e2e=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --probe) probe=$2; shift 2 ;;
    --artifacts) artifacts=$2; shift 2 ;;
    *) fail "unknown argument $1" ;;
    esac
done

command -v apt-get >/dev/null && command -v dpkg-query >/dev/null || skip "no apt on this machine"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
else
    skip "installing a package needs root or sudo without a password"
fi
[ -n "$module" ] || fail "--module is missing"
installed_files+=("$module")
for tool in dpkg-shlibdeps desktop-file-validate objdump; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps --test)"
done

# Installed, or in any state between: unpacked, half-configured, config files left behind.
package_state() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null; }
is_present() { [ -n "$(package_state)" ] && [ "$(package_state)" != not-installed ]; }
apt() {
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -y -q -o DPkg::Lock::Timeout=120 "$@" >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; return 1; }
}
remove_package() {
    apt purge "$package" || return 1
    ! is_present || return 1
    for file in "${installed_files[@]}"; do
        [ ! -e "$file" ] || { echo "$file is still there after the removal" >&2; return 1; }
    done
    "${sudo[@]}" rm -f "$marker"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/vorl-package.XXXXXX") || fail "no temporary folder"
# apt reads the local package as its own unprivileged user.
chmod 755 "$work"
cleanup() {
    local status=$?
    if [ -e "$marker" ]; then
        remove_package || { echo "FAIL: could not remove the package" >&2; status=1; }
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

if [ -e "$marker" ]; then
    echo "removing the package that an interrupted run left installed"
    remove_package || fail "could not remove the package left by an interrupted run"
elif is_present; then
    skip "$package is installed on this machine already; the test would remove it"
fi

# cpack runs the install rules of the build tree into a folder of its own, strips the program and
# asks dpkg-shlibdeps for its dependencies.
"$cpack" -G DEB --config "$config" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
debs=("$work"/deb/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
echo "made $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "the package's version is $(dpkg-deb -f "$deb" Version), not the project's $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# FFmpeg's libraries come in through the join's module alone, which dpkg-shlibdeps reads too.
for library in libqt6widgets6 libcurl4 libavformat libavcodec libavutil libc6; do
    [[ $depends =~ (^|, )$library ]] || fail "Depends does not name $library"
done

"${sudo[@]}" touch "$marker" || fail "could not write $marker"
apt install --no-install-recommends "$deb" || fail "apt could not install the package"
[ "$(package_state)" = installed ] || fail "the package is not installed after apt install"
echo "installed $package $(dpkg-query -W -f='${Version}' "$package")"

owned=$(dpkg-query -L "$package")
for file in "${installed_files[@]}"; do
    grep -qx "$file" <<<"$owned" || fail "the package does not install $file"
    [ -f "$file" ] || fail "$file is missing after the install"
done
entry=/usr/share/applications/vorl-downloader.desktop
desktop-file-validate "$entry" || fail "the installed desktop entry does not validate"
# The menu starts what the entry's Exec names, found on the standard PATH.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
app=$(PATH=/usr/local/bin:/usr/bin:/bin command -v "$exec_line") ||
    fail "the entry's Exec '$exec_line' is not a program on the PATH"
[ "$app" = /usr/bin/vorl-downloader ] || fail "the entry starts $app, not the installed program"
# The program maps FFmpeg's libraries only when it loads the module for a join.
needed=$(objdump -p "$app" | sed -n 's/^ *NEEDED *//p')
! grep -q '^libav' <<<"$needed" ||
    fail "the program itself links $(grep '^libav' <<<"$needed" | tr '\n' ' ')"
grep -q '^libavformat' <<<"$(objdump -p "$module" | sed -n 's/^ *NEEDED *//p')" ||
    fail "the join's module does not link libavformat"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no installed icon '$icon'"

# The installed program, started as the menu starts it, downloads through its window from a
# fresh folder.
bash "$e2e" --app "$app" --server "$server" --probe "$probe" --format mp3 \
    --artifacts "$artifacts"
status=$?
[ $status -eq $skipped ] && exit $skipped
[ $status -eq 0 ] || fail "the installed program did not download through its window"

remove_package || fail "could not remove the package"
echo "removed $package"

#!/usr/bin/env bash
# Builds the Debian package from build/default (cpack -G DEB) into build/package and checks it:
# unpacked with dpkg -x into a scratch root, the files users need are there, nothing else is
# (no tests, no eWUŚ double), the executables carry no path into the build tree and answer
# --version from the scratch root. Prints the package's path. Run after `build default`.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
out="$ROOT/build/package"
rm -rf "$out"
mkdir -p "$out"
if ! (cd build/default && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
    cat "$out/cpack.log" >&2
    echo "package: cpack failed" >&2
    exit 1
fi
debs=("$out"/pelmora_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || { echo "package: expected one pelmora_*.deb in $out" >&2; exit 1; }
deb=${debs[0]}
root="$out/root"
dpkg -x "$deb" "$root"

fail() { echo "package: $*" >&2; exit 1; }
version=$(sed -n 's/^project(Pelmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Package)" = pelmora ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libssl3 libcpp-httplib zlib1g; do
    [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

expected="./usr/bin/pelmora
./usr/bin/pelmora-tool
./usr/lib/pelmora/pelmora-web.so
./usr/libexec/pelmora/pelmora-finalizer
./usr/share/applications/pelmora.desktop
./usr/share/icons/hicolor/scalable/apps/pelmora.svg"
actual=$(cd "$root" && find . -type f | sort)
[ "$actual" = "$expected" ] || fail "files differ from the expected list:
$(diff <(echo "$expected") <(echo "$actual"))"

for exe in usr/bin/pelmora usr/bin/pelmora-tool usr/libexec/pelmora/pelmora-finalizer usr/lib/pelmora/pelmora-web.so; do
    [ -x "$root/$exe" ] || [[ $exe == *.so ]] || fail "$exe is not executable"
    if readelf -d "$root/$exe" | grep -q 'R.*PATH.*build'; then fail "$exe points into the build tree"; fi
done
grep -qx 'Exec=pelmora' "$root/usr/share/applications/pelmora.desktop" || fail "desktop entry: Exec"
grep -qx 'Icon=pelmora' "$root/usr/share/applications/pelmora.desktop" || fail "desktop entry: Icon"
grep -q '^Name\[pl\]=' "$root/usr/share/applications/pelmora.desktop" || fail "desktop entry: Polish name"

# No display and a home of its own: --version needs neither.
scratch_home="$out/home"
mkdir -p "$scratch_home"
for exe in pelmora pelmora-tool; do
    got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u PELMORA_HOME HOME="$scratch_home" \
        "$root/usr/bin/$exe" --version) || fail "$exe --version failed"
    [ "$got" = "$exe $version" ] || fail "$exe --version printed \"$got\", not \"$exe $version\""
done
echo "$deb"

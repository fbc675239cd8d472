#!/usr/bin/env bash
# The program outside the source tree: installed with `cmake --install` into a
# temporary prefix, and from its Debian package unpacked into a temporary root.
# Each tree must hold the documented layout, its binaries must find every
# library (the recognizer's inside the tree), and the program must start on the
# display (run under with-display.sh), show its window and end on SIGTERM with
# status 0. Settings come from the environment (tests/integration/install/CMakeLists.txt).
set -euo pipefail
for name in BUILD_DIR CMAKE_COMMAND CPACK_COMMAND BINDIR PRIVATE_LIBDIR DATADIR PACKAGE_NAME \
  PACKAGE_VERSION TINY_MODEL_DIR ARTIFACTS; do
  [ -n "${!name:-}" ] || { echo "install_test: $name is not set" >&2; exit 2; }
done
for tool in ldd readelf dpkg-deb import convert xdotool; do
  command -v "$tool" >/dev/null || { echo "install_test: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d)
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill -KILL "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$ARTIFACTS"

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# check_tree PREFIX: the layout under PREFIX, and every binary's libraries.
check_tree() {
  local prefix=$1 file size
  for file in velmarind velmarind-model-check; do
    [ -x "$prefix/$BINDIR/$file" ] || fail "$BINDIR/$file missing or not executable in $prefix"
  done
  [ ! -e "$prefix/$BINDIR/velmarind-host" ] || fail "velmarind-host is installed"
  for file in "$PRIVATE_LIBDIR/libsherpa-onnx-c-api.so" "$PRIVATE_LIBDIR/libonnxruntime.so" \
    "$DATADIR/applications/com.halvyn.velmarind.desktop"; do
    [ -f "$prefix/$file" ] || fail "$file missing in $prefix"
  done
  for size in 16 32 48 64 128 256 512; do
    file="$DATADIR/icons/hicolor/${size}x${size}/apps/com.halvyn.velmarind.png"
    [ -f "$prefix/$file" ] || fail "$file missing in $prefix"
  done
  grep -qx 'Exec=velmarind' "$prefix/$DATADIR/applications/com.halvyn.velmarind.desktop" ||
    fail "the desktop entry does not start velmarind"

  local libdir binary listing name path
  libdir=$(realpath "$prefix/$PRIVATE_LIBDIR")
  for binary in "$prefix/$BINDIR/velmarind" "$prefix/$BINDIR/velmarind-model-check" "$libdir"/*.so; do
    listing=$(ldd "$binary") || fail "ldd $binary: $listing"
    if grep -q 'not found' <<<"$listing"; then fail "$binary misses libraries:"$'\n'"$listing"; fi
    # Whatever the recognizer libraries' loading, the build tree is never where they come from.
    if readelf -d "$binary" | grep -E 'R(UN)?PATH' | grep -qF -e "$BUILD_DIR" -e "/third_party/"; then
      fail "$binary keeps a run path into the source tree: $(readelf -d "$binary" | grep -E 'R(UN)?PATH')"
    fi
    while read -r name path; do
      [ "$(dirname "$(realpath "$path")")" = "$libdir" ] || fail "$binary loads $name from $path, not $libdir"
    done < <(awk '$1 ~ /^lib(sherpa-onnx-c-api|onnxruntime)\.so$/ { print $1, $3 }' <<<"$listing")
  done

  # The installed checker loads a model through the installed recognizer.
  "$prefix/$BINDIR/velmarind-model-check" "$TINY_MODEL_DIR" ||
    fail "velmarind-model-check from $prefix did not pass the tiny model (status $?)"
}

# run_program PREFIX NAME: starts PREFIX's program with a private home and data
# folder, waits for its main window and a rendered page, then ends it.
run_program() {
  local prefix=$1 name=$2 home="$work/$2-home" id="" shot="$ARTIFACTS/$2-main.png" status=0
  mkdir -p "$home"
  (cd "$home" && HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" exec "$prefix/$BINDIR/velmarind" 2>"$work/$name.stderr") &
  app_pid=$!
  running() { kill -0 "$app_pid" 2>/dev/null; }
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name '^Parlivo AI$' 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && break
    running || fail "$name: the program ended before showing its window:"$'\n'"$(cat "$work/$name.stderr")"
    sleep 0.2
  done
  [ -n "$id" ] || fail "$name: no main window"$'\n'"$(cat "$work/$name.stderr")"
  # The page is drawn once the picture is more than a flat colour.
  local colours=0
  for _ in $(seq 150); do
    if import -window "$id" "$shot" 2>/dev/null; then
      colours=$(convert "$shot" -format %k info: 2>/dev/null || echo 0)
      [ "$colours" -gt 8 ] && break
    fi
    sleep 0.2
  done
  [ "$colours" -gt 8 ] || fail "$name: the main window shows no page ($shot)"
  [ -f "$home/data/com.halvyn.velmarind/velmarind.sqlite" ] || fail "$name: no database in the private data folder"

  kill -TERM "$app_pid"
  for _ in $(seq 300); do running || break; sleep 0.1; done
  running && fail "$name: still running 30 s after SIGTERM"
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "$name: exit status $status after SIGTERM:"$'\n'"$(cat "$work/$name.stderr")"
  echo "$name: window $id shown ($colours colours, $shot), exit status 0"
}

step "cmake --install into a temporary prefix"
"$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix "$work/prefix" >"$work/install.log" ||
  fail "cmake --install failed: $(cat "$work/install.log")"
check_tree "$work/prefix"
run_program "$work/prefix" installed

step "Debian package"
"$CPACK_COMMAND" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed:"$'\n'"$(cat "$work/cpack.log")"
deb=$(echo "$work"/package/*.deb)
[ -f "$deb" ] || fail "no .deb in $work/package"
[ "$(basename "$deb")" = "${PACKAGE_NAME}_${PACKAGE_VERSION}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package file name $(basename "$deb")"
contents=$(dpkg-deb -c "$deb")
listed=$(awk '{ print $6 }' <<<"$contents")
for path in ./usr/bin/velmarind ./usr/bin/velmarind-model-check \
  "./usr/$PRIVATE_LIBDIR/libsherpa-onnx-c-api.so" "./usr/$PRIVATE_LIBDIR/libonnxruntime.so" \
  ./usr/share/applications/com.halvyn.velmarind.desktop \
  ./usr/share/icons/hicolor/256x256/apps/com.halvyn.velmarind.png \
  ./usr/share/doc/velmarind/fonts/dm-sans.LICENSE ./usr/share/doc/velmarind/fonts/bangers.LICENSE; do
  grep -qxF "$path" <<<"$listed" || fail "$path is not in the package:"$'\n'"$contents"
done
owners=$(awk '$2 != "root/root"' <<<"$contents")
[ -z "$owners" ] || fail "files not owned by root:"$'\n'"$owners"

[ "$(dpkg-deb -f "$deb" Package)" = "$PACKAGE_NAME" ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$PACKAGE_VERSION" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer field"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libsecret-1-0 libpulse0 libcurl4 \
  libsqlite3-0 libbz2-1.0 libarchive13 gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package"
done

dpkg-deb -x "$deb" "$work/root"
check_tree "$work/root/usr"
run_program "$work/root/usr" package

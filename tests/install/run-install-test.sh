#!/usr/bin/env bash
# Installs the built tree under a fresh prefix and uses it as an integrator and a player would:
# the example in examples/integrate built with find_package(Velmor) and with pkg-config, and
# the installed player finding its package, Java components and iOS stand-in beside itself.
# Usage: run-install-test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || {
  cat "$work/install.log"
  fail "cmake --install"
}
for f in bin/velmor-player bin/velmor-pack bin/velmor-devserver \
  lib/cmake/Velmor/VelmorConfig.cmake lib/cmake/Velmor/VelmorConfigVersion.cmake \
  lib/pkgconfig/velmor.pc include/host/launcher/UpdateProgress.h include/velmor/Version.h \
  include/velmor/VelmorIosHost.h share/velmor/package/package.json \
  share/velmor/java/velmor-hostsdk.jar share/velmor/java/velmor-engine-java.jar \
  lib/velmor/libvelmor_ios_host_standin.so; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
if find "$prefix/include" -path '*/tests/*' | grep -q .; then
  fail "test headers are installed"
fi

# The example, with the CMake package.
expected="idle: 0 of 0 bytes (0 resumed, 0 fetched now)
asking: 0 of 4096 bytes (0 resumed, 0 fetched now)
downloading: 3072 of 4096 bytes (1024 resumed, 2048 fetched now)
done: 4096 of 4096 bytes (1024 resumed, 3072 fetched now)"
cmake -S "$src/examples/integrate" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release > "$work/example.log" 2>&1 || {
  cat "$work/example.log"
  fail "the example does not configure against the installed package"
}
cmake --build "$work/example" >> "$work/example.log" 2>&1 || {
  cat "$work/example.log"
  fail "the example does not build against the installed package"
}
[ "$("$work/example/update-progress")" = "$expected" ] || fail "the CMake-built example printed
$("$work/example/update-progress")"

# The same example with pkg-config.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
read -r -a flags <<< "$(pkg-config --cflags --libs velmor)" || fail "pkg-config velmor"
c++ "$src/examples/integrate/main.cpp" -o "$work/update-progress-pc" "${flags[@]}" \
  || fail "the example does not build with pkg-config's flags"
[ "$("$work/update-progress-pc")" = "$expected" ] || fail "the pkg-config-built example differs"

# Every program: --help and --version succeed, any parse error is the usage status 2.
while read -r want program args; do
  status=0
  # shellcheck disable=SC2086
  "$prefix/bin/$program" $args > "$work/usage.out" 2> "$work/usage.err" || status=$?
  [ "$status" = "$want" ] || fail "$program $args: exit status $status, not $want"
  if [ "$want" = 2 ] && ! [ -s "$work/usage.err" ]; then
    fail "$program $args: nothing on stderr"
  fi
done <<CASES
0 velmor-player --help
0 velmor-player --version
2 velmor-player --bogus
2 velmor-player --fps
2 velmor-player --fps sixty
2 velmor-player --network 5g
2 velmor-player --login-url HTTP:///no-host
0 velmor-pack --help
0 velmor-pack --version
0 velmor-pack build --help
2 velmor-pack
2 velmor-pack --bogus
2 velmor-pack build --bogus
2 velmor-pack reply
2 velmor-pack diff only-one
2 velmor-pack frobnicate
0 velmor-devserver --help
0 velmor-devserver --version
2 velmor-devserver
2 velmor-devserver --bogus
2 velmor-devserver --root $work --port abc
2 velmor-devserver --root $work --public-url ftp://x/
CASES
"$prefix/bin/velmor-player" --version | grep -q '^velmor-player ' || fail "velmor-player --version"

# The installed player finds the files it carries beside itself.
for platform in ios android; do
  status=0
  "$prefix/bin/velmor-player" --platform "$platform" --network none --data "$work/data-$platform" \
    --log "$work/$platform.log" --max-seconds 20 > "$work/$platform.out" 2>&1 || status=$?
  log="$work/$platform.log"
  grep -qF "velmor-player: package $prefix/share/velmor/package " "$log" ||
    fail "--platform $platform: the installed package was not used: $(grep 'package' "$log")"
  if [ "$platform" = ios ]; then
    grep -qF "iOS native host $prefix/lib/velmor/libvelmor_ios_host_standin.so" "$log" ||
      fail "the installed iOS stand-in was not used: $(grep 'iOS' "$log")"
  else
    grep -qF "with the host SDK component $prefix/share/velmor/java/velmor-hostsdk.jar" "$log" ||
      fail "the installed Java component was not used: $(grep 'Java' "$log")"
  fi
  echo "installed player, --platform $platform: exit status $status"
done
# The prefix moves: the player still finds what it carries, now in the new place.
mv "$prefix" "$work/moved"
status=0
"$work/moved/bin/velmor-player" --platform ios --network none --data "$work/data-moved" \
  --log "$work/moved.log" --max-seconds 20 > "$work/moved.out" 2>&1 || status=$?
grep -qF "velmor-player: package $work/moved/share/velmor/package " "$work/moved.log" ||
  fail "after the move the package was not found beside the player"
grep -qF "iOS native host $work/moved/lib/velmor/libvelmor_ios_host_standin.so" "$work/moved.log" ||
  fail "after the move the iOS stand-in was not found beside the player"
echo "install test passed"

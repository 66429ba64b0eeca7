#!/usr/bin/env bash
# What a host author and a Debian user get, checked from the outside: installs the build into a
# fresh prefix and uses only that prefix (headers alone, pkg-config, the CMake package, the example
# host on an SQLite file, offscreen, with a screenshot); then builds the Debian packages and checks
# what they hold. Exits non-zero on the first fault.
# Usage: bash scripts/installcheck.sh BUILD_DIR
set -euo pipefail
LOGONSPY_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/quarn-installcheck.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "installcheck: $*" >&2; exit 1; }
prefix=$work/prefix
export QT_QPA_PLATFORM=offscreen

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libquarnplatform.so.1' -print -quit)")
[ -n "$libdir" ] || fail "libquarnplatform.so.1 is not installed"
module=$libdir/quarn/modules/VelmorLogonSpy.so

# Nothing installed names the source or build folder (text files, strings in binaries).
if grep -rlaF -e "$LOGONSPY_ROOT" -e "$build_dir" "$prefix"; then
  fail "installed files above carry the build path"
fi
# (A grep at the end of a pipe reads it to its end: one that stopped at the first match would leave
# the writer to die of SIGPIPE, which pipefail reports as a failure.)
# The versioned SONAME, and a module that finds the platform library by its own RUNPATH.
readelf -d "$libdir/libquarnplatform.so.1" | grep -c 'SONAME.*\[libquarnplatform\.so\.1\]' >/dev/null || fail "no versioned SONAME"
found=$(ldd "$module" | sed -n 's/.*libquarnplatform\.so\.1 => \([^ ]*\) .*/\1/p')
[ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$libdir/libquarnplatform.so.1")" ] \
  || fail "the module does not find the installed platform library (found: ${found:-nothing})"
# Only public headers: each compiles on its own from the documented root; without C++20 the
# headers say what they need.
export PKG_CONFIG_PATH=$libdir/pkgconfig
cflags=$(pkg-config --cflags quarnplatform)
(cd "$prefix/include" && find quarn -name '*.h') | sort > "$work/headers"
[ -s "$work/headers" ] || fail "no headers installed"
! grep -E 'controlsupport|listitemsmodel' "$work/headers" || fail "private headers are installed"
# shellcheck disable=SC2016
xargs -P 4 -I{} sh -c 'printf "#include <{}>\n" | g++ -std=c++20 -fsyntax-only $0 -x c++ - || { echo "header {} does not compile alone" >&2; exit 255; }' \
  "$cflags" < "$work/headers"
printf '#include <quarn/platform/error.h>\n' | g++ -fsyntax-only $cflags -std=c++17 -x c++ - 2> "$work/cxx17.err" \
  && fail "the headers compiled as C++17"
grep -q 'need C++20' "$work/cxx17.err" || { cat "$work/cxx17.err" >&2; fail "no clear message without C++20"; }

# A small host built with the pkg-config line alone (its C++20 and the -fPIC Qt needs come from
# there) runs: an application object, a form of its own shown at its designed size, the installed
# module registered through the registry and found by its programmatic name.
cat > "$work/pchost.cpp" <<'CPP'
#include <quarn/platform/com/registry.h>
#include <quarn/platform/controls/form.h>
#include <QApplication>
#include <cstdio>
struct Window : platform::Form { void onLoad() override {} QSize sizeHint() const override { return {320, 200}; } };
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window window;
    window.showForm();
    auto &registry = platform::ComponentRegistry::instance();
    registry.setRegistryPath(QString::fromLocal8Bit(argv[1]));
    registry.registerServer(QString::fromLocal8Bit(argv[2]));
    std::printf("%s %s\n", qPrintable(registry.classIdFromProgId(QStringLiteral("VelmorLogonSpy.cCommander")).toString()),
                window.state() == platform::Form::State::Loaded ? "loaded" : "not loaded");
}
CPP
# shellcheck disable=SC2046
g++ -o "$work/pchost" "$work/pchost.cpp" $(pkg-config --cflags --libs quarnplatform) || fail "the pkg-config line does not build a host"
[ "$(pkg-config --variable=moduledir quarnplatform)" = "$(dirname "$module")" ] || fail "pkg-config's moduledir is not the module's folder"
LD_LIBRARY_PATH=$libdir "$work/pchost" "$work/pchost.json" "$module" > "$work/pchost.out" \
  || fail "the host built with the pkg-config line failed"
grep -qx '{055A7D3D-2B5C-457D-B313-095213F3D48E} loaded' "$work/pchost.out" || { cat "$work/pchost.out" >&2; fail "the pkg-config host saw something else"; }

# The installed host registers the installed module and opens it on an SQLite file.
registry=$work/components.json
"$prefix/bin/quarn" --registry "$registry" --register "$module" >/dev/null
export QUARN_COMPONENT_REGISTRY=$registry
administrator=5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14
"$prefix/bin/quarn" --database "sqlite:$work/host.db" --create --demo --user "$administrator" --command SPY \
  --screenshot "$work/quarn.png"
[ -s "$work/quarn.png" ] || fail "the installed quarn took no screenshot"

# The example host, configured against the fresh prefix only, on the same file.
cmake -S "$LOGONSPY_ROOT/examples/minimal-host" -B "$work/example" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/example" -j"$(nproc)" >/dev/null
# It registers the module the CMake package names, in a registry of its own, and opens it from there.
QUARN_COMPONENT_REGISTRY=$work/example.json "$work/example/minimal-host" --register >/dev/null
grep -qF "\"$(realpath "$module")\"" "$work/example.json" || fail "the example did not register the installed module"
QUARN_COMPONENT_REGISTRY=$work/example.json \
  "$work/example/minimal-host" "$work/host.db" "$administrator" --screenshot "$work/example.png"
[ -s "$work/example.png" ] || fail "the example host took no screenshot"
echo "installcheck: the example host ran against $prefix"

# The Debian packages: what they hold and what they run.
(cd "$build_dir" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$work/deb/quarn_$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")_$(dpkg --print-architecture).deb
dev=${deb/quarn_/quarn-dev_}
[ -f "$deb" ] && [ -f "$dev" ] || { ls "$work/deb" >&2; fail "packages missing"; }
dpkg-deb -c "$deb" | awk '{print $6}' > "$work/deb.files"
dpkg-deb -c "$dev" | awk '{print $6}' > "$work/dev.files"
for f in ./usr/bin/quarn ./usr/lib/libquarnplatform.so.1 ./usr/lib/quarn/modules/VelmorLogonSpy.so \
         ./usr/share/applications/quarn.desktop ./usr/share/icons/hicolor/scalable/apps/quarn.svg \
         ./usr/share/man/man1/quarn.1.gz ./usr/share/doc/quarn/README.md; do
  grep -qx -- "$f" "$work/deb.files" || fail "quarn package lacks $f"
done
for f in ./usr/include/quarn/host/hostinterfaces.h ./usr/include/quarn/host/hostclasses.h ./usr/lib/libquarnplatform.so \
         ./usr/lib/cmake/QuarnPlatform/QuarnPlatformConfig.cmake ./usr/lib/pkgconfig/quarnplatform.pc \
         ./usr/share/doc/quarn-dev/hosting.md ./usr/share/doc/quarn-dev/examples/minimal-host/main.cpp \
         ./usr/share/doc/quarn-dev/examples/minimal-host/CMakeLists.txt; do
  grep -qx -- "$f" "$work/dev.files" || fail "quarn-dev package lacks $f"
done
! grep -q '^./usr/include' "$work/deb.files" || fail "headers in the runtime package"
dpkg-deb -f "$deb" Depends | grep -c libqt6widgets6 >/dev/null || fail "no Qt dependency in the package"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -c '^./postinst$' >/dev/null || fail "no postinst to register the module"
dpkg-deb --fsys-tarfile "$dev" | tar -xO ./usr/lib/pkgconfig/quarnplatform.pc | grep -cx 'prefix=/usr' >/dev/null || fail "pkg-config prefix is not /usr"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/quarn.desktop > "$work/quarn.desktop"
grep -cx 'Exec=quarn' "$work/quarn.desktop" >/dev/null || fail "no menu entry for quarn"
desktop-file-validate "$work/quarn.desktop" || fail "the menu entry does not validate"
# The manual page: every option of --help, the module where the package puts it, the exit codes.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/quarn.1.gz | gunzip > "$work/quarn.1"
LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$work/quarn.1" > "$work/quarn.man" 2>/dev/null || fail "man cannot show the manual page"
for option in $("$prefix/bin/quarn" --help | grep -o -- ' --[a-z-]*' | sort -u); do
  grep -cE -- "^ *(-[a-z], )?${option}\b" "$work/quarn.man" >/dev/null || fail "the manual page has no entry for $option"
done
installed_module=$(grep -x '\./usr/lib/.*/VelmorLogonSpy\.so' "$work/deb.files" | sed 's|^\.||')
grep -cF -- "$installed_module" "$work/quarn.man" >/dev/null || fail "the manual page does not name $installed_module"
for code in 0 1 2 3; do grep -c -- "^ *$code  " "$work/quarn.man" >/dev/null || fail "the manual page lacks exit code $code"; done
echo "installcheck: packages $(basename "$deb") and $(basename "$dev") hold what they should"

#!/usr/bin/env bash
# The main job: builds the setup program and the demo product (cross build), then
# quellpack with that setup program built in, its Debian package, and with it the demo
# installer build/demo/setup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

# The setup program first: quellpack carries its image.
cmake --preset win32 -G Ninja >/dev/null
cmake --build build/win32
cmake --preset host -G Ninja -DQUELL_STUB="$PWD/build/win32/setup.exe" >/dev/null
cmake --build build/host

# The Debian package of quellpack: build/package/quellpack_<version>_<arch>.deb.
(cd build/host && cpack -G DEB -B "$PWD/../package" >/dev/null)
echo "quellpack package: $(ls build/package/quellpack_*.deb)"

# The demo installer, made with the built-in setup program image.
mkdir -p examples/demo/bin build/demo
cp build/win32/examples/demo/DemoPaint.exe examples/demo/bin/DemoPaint.exe
build/host/tools/quellpack/quellpack build examples/demo/quellpack.toml -o build/demo/setup.exe
echo "demo installer: build/demo/setup.exe"

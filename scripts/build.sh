#!/usr/bin/env bash
# The main job: builds quellpack, the setup program and the demo product, then the
# demo installer build/demo/setup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

cmake --preset host -G Ninja >/dev/null
cmake --build build/host
cmake --preset win32 -G Ninja >/dev/null
cmake --build build/win32

if [ -x build/host/tools/quellpack/quellpack ]; then
  mkdir -p examples/demo/bin build/demo
  cp build/win32/examples/demo/DemoPaint.exe examples/demo/bin/DemoPaint.exe
  build/host/tools/quellpack/quellpack build examples/demo/quellpack.toml \
    --stub build/win32/setup.exe -o build/demo/setup.exe
  echo "demo installer: build/demo/setup.exe"
else
  echo "setup program: build/win32/setup.exe"
fi

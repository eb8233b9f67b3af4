#!/usr/bin/env bash
# Every test: host unit tests, short fuzzing runs, and the end-to-end tests of the
# real setup program under Wine and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh

ctest --preset host -j2

scripts/fuzz.sh --short

/usr/bin/python3 -m pytest -q tests/e2e "$@"

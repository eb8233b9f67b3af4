#!/usr/bin/env python3
"""The layer check (cmake/check_layers.cmake), run as the build runs it: on a scratch
copy of the sources, the configuration must pass as the sources are, and fail with
the check's message for every forbidden include planted into the copy, one at a time.
The copy is configured once in full; the planted cases reuse that configuration and
stop at the check, so each costs a fraction of a second."""
import argparse
import shutil
import subprocess
import sys
from pathlib import Path

# (what the include slips past, the file it goes into, the line, what the check says).
CASES = [
    ("the plain form", "stream/decoder.cpp", '#include "config/config_block.h"',
     "stream/decoder.cpp includes config/config_block.h, but quell_stream does not link quell_config"),
    ("spaces after the hash", "stream/decoder.cpp", '#  include "config/config_block.h"',
     "stream/decoder.cpp includes config/config_block.h, but quell_stream does not link quell_config"),
    ("angle brackets", "stream/frame.cpp", "#include <config/config_block.h>",
     "stream/frame.cpp includes config/config_block.h, but quell_stream does not link quell_config"),
    ("a path from the including file", "stream/frame.h", '#include "../config/config_block.h"',
     "stream/frame.h includes config/config_block.h, but quell_stream does not link quell_config"),
    ("a file in a sub-folder", "stream/detail/bits.h", '#include "config/config_block.h"',
     "stream/detail/bits.h includes config/config_block.h, but quell_stream does not link quell_config"),
    ("an arrow up from a sub-folder", "archive/detail/more/deep.cpp", '#include "install/registration.h"',
     "archive/detail/more/deep.cpp includes install/registration.h, but quell_archive does not link quell_install"),
    ("the encoder in the setup program's libraries", "setup_ui/panel_layout.cpp", '#include "stream/encoder.h"',
     "setup_ui/panel_layout.cpp includes stream/encoder.h, which belongs to the host-only tool library "
     "quell_stream_writer"),
    ("a tool header of the same folder, named without it", "stream/decoder.h", '#include "lzhuf_writer.h"',
     "stream/decoder.h includes stream/lzhuf_writer.h, which belongs to the host-only tool library "
     "quell_stream_writer"),
    ("the archive writer in the entry point", "startup/entry_win32.cpp", '#include "archive/archive_writer.h"',
     "startup/entry_win32.cpp includes archive/archive_writer.h, which belongs to the host-only tool library "
     "quell_archive_writer"),
    ("the configuration builder in a feature", "install/registration.cpp", "# include <config/config_builder.h>",
     "install/registration.cpp includes config/config_builder.h, which belongs to the host-only tool library "
     "quell_config_builder"),
    ("a tool library beyond its own links", "config/config_builder.cpp", '#include "stream/encoder.h"',
     "config/config_builder.cpp includes stream/encoder.h, but quell_config_builder does not link "
     "quell_stream_writer"),
    ("quellpack's own code", "common/text_format.cpp", '#include "tools/quellpack/manifest.h"',
     "common/text_format.cpp includes tools/quellpack/manifest.h, which belongs to no library of the program"),
]

BROKEN = "The folders' layers are broken"


def copy_sources(source: Path, copy: Path):
    if copy.exists():
        shutil.rmtree(copy)
    skip = {"build", ".git", ".pytest_cache"}
    shutil.copytree(source, copy, ignore=lambda folder, names: [
        n for n in names if n in {"__pycache__"} or (Path(folder) == source and n in skip)])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--scratch", type=Path, required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--c-compiler", required=True)
    parser.add_argument("--cxx-compiler", required=True)
    args = parser.parse_args()

    copy, build = args.scratch / "src", args.scratch / "build"
    copy_sources(args.source.resolve(), copy)
    if build.exists():
        shutil.rmtree(build)

    def configure():
        result = subprocess.run([args.cmake, "-S", str(copy), "-B", str(build), "-G", args.generator,
                                 f"-DCMAKE_C_COMPILER={args.c_compiler}", f"-DCMAKE_CXX_COMPILER={args.cxx_compiler}",
                                 "-DQUELL_STUB="], capture_output=True, text=True)
        # CMake wraps long messages at spaces; the check's lines are compared unwrapped.
        return result.returncode, " ".join((result.stdout + result.stderr).split())

    failures = []
    code, said = configure()
    if code != 0 or BROKEN in said:
        failures.append(f"the sources as they are: configuration failed ({code}): {said[-3000:]}")

    for label, relative, line, expected in CASES:
        target = copy / relative
        original = target.read_bytes() if target.exists() else None
        made = [p for p in reversed(target.parents) if p != copy and copy in p.parents and not p.exists()]
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes((original or b"") + b"\n" + line.encode() + b"\n")
        try:
            code, said = configure()
        finally:
            if original is None:
                target.unlink()
                for folder in reversed(made):
                    folder.rmdir()
            else:
                target.write_bytes(original)
        if code == 0 or BROKEN not in said or " ".join(expected.split()) not in said:
            failures.append(f"{label} ({relative}: {line}): configuration ended {code}, expected the check to say "
                            f"{expected!r}; it said: {said[-3000:]}")

    for failure in failures:
        print("FAILED:", failure)
    print(f"{len(CASES)} planted includes and the sources as they are: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

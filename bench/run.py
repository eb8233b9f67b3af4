#!/usr/bin/python3
"""Benchmarks of quellsetup, each figure printed beside its comparison in one table.

    bench/run.py [--runs N] [--skip-callgrind] [--skip-wine] [--host-build DIR] [--win32-build DIR]

The machines we run on are shared and noisy, so nothing is timed alone: the figures to
be compared are taken in the same run, in turns, and the medians are shown.

  Decoder      DecodeStream's throughput on the benchmark corpus beside the plain
               bit-at-a-time decoder (bench/plain_decoder.cpp), the tree updates alone,
               memcpy and zlib's inflate; instructions per output byte from callgrind;
               and the same two decoders built as the setup program is (i686, its
               flags) and run under Wine.
  Encoder      EncodeStream's stream sizes and speed beside greedy parsing over the same
               window and match finder, and zlib -6's sizes.
  Size         the setup program (code and data, resources), a setup program with no
               product files and one with the eight corpus files, beside NSIS installers
               (bench/nsis/corpus.nsi) with no files, with zlib and with solid lzma.
  Installation the corpus product (bench/corpus_product.toml) installed under Wine, timed
               from the key that starts the installation to the last shortcut written,
               beside the NSIS zlib installer of the same files driven the same way.

It builds what it needs in build/bench-host and build/bench-win32 (or uses the given
build folders) and needs, beyond the test command's packages, Debian's nsis and valgrind:
run as root it installs them when they are missing, otherwise it names them and leaves
out the figures that need them.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def find_corpus():
    """The benchmark corpus: QUELL_CORPUS_DIR, else beside the checkout, else the shared folder
    (as the build looks for it)."""
    candidates = [Path(os.environ["QUELL_CORPUS_DIR"])] if os.environ.get("QUELL_CORPUS_DIR") else []
    candidates += [ROOT.parent / "shared" / "bench-corpus", Path("/work/shared/bench-corpus")]
    for folder in candidates:
        if (folder / "SHA256SUMS").exists():
            return folder.resolve()
    sys.exit("bench/run.py: no benchmark corpus (set QUELL_CORPUS_DIR)")


CORPUS = find_corpus()
CORPUS_FILES = ["program.exe", "library.dll", "headers.tar", "readme.txt",
                "picture.bmp", "photo.bmp", "random.bin", "zeros.bin"]
TOOLCHAIN = ROOT / "cmake" / "i686-w64-mingw32.cmake"
EXTRA_PACKAGES = {"makensis": "nsis", "valgrind": "valgrind"}

QUELL_PRODUCT = "Bench Corpus"          # bench/corpus_product.toml
NSIS_PRODUCT = "Bench Corpus NSIS"      # bench/nsis/corpus.nsi


def log(message):
    print(message, file=sys.stderr, flush=True)


# What went wrong in this run: a benchmark that failed or gave wrong bytes, a comparison
# that did not decode. The table is still printed (with "-" for the missing figures),
# and then the run fails, naming each of them.
FAILURES = []


def failed(what):
    log(f"FAILED: {what}")
    FAILURES.append(what)


def run(*args, **kwargs):
    kwargs.setdefault("check", True)
    return subprocess.run([str(a) for a in args], **kwargs)


def output_of(*args):
    return run(*args, capture_output=True, text=True).stdout


# --- set-up --------------------------------------------------------------------------


def ensure_extras():
    """Installs nsis and valgrind as root when missing; returns the set of tools at hand."""
    missing = [tool for tool in EXTRA_PACKAGES if shutil.which(tool) is None]
    if missing and os.geteuid() == 0:
        packages = sorted({EXTRA_PACKAGES[tool] for tool in missing})
        log(f"installing {' '.join(packages)}")
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        run("apt-get", "update", "-qq", env=env, check=False, stdout=subprocess.DEVNULL)
        run("apt-get", "install", "-y", "-qq", *packages, env=env, check=False,
            stdout=subprocess.DEVNULL)
    have = {tool for tool in EXTRA_PACKAGES if shutil.which(tool) is not None}
    for tool in sorted(set(EXTRA_PACKAGES) - have):
        log(f"{tool} is missing (Debian package {EXTRA_PACKAGES[tool]}): its figures are left out")
    return have


def build(host_dir, win32_dir):
    if not (host_dir / "CMakeCache.txt").exists():
        run("cmake", "-S", ROOT, "-B", host_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            stdout=subprocess.DEVNULL)
    run("cmake", "--build", host_dir, "-j2", "--target", "stream_bench", "quellpack", stdout=subprocess.DEVNULL)
    if not (win32_dir / "CMakeCache.txt").exists():
        run("cmake", "-S", ROOT, "-B", win32_dir, "-G", "Ninja", f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}",
            "-DCMAKE_BUILD_TYPE=MinSizeRel", stdout=subprocess.DEVNULL)
    run("cmake", "--build", win32_dir, "-j2", "--target", "quellsetup", "winprobe", "decode_bench",
        stdout=subprocess.DEVNULL)


# --- compressed streams ----------------------------------------------------------------


STREAM_BENCHMARKS = ["Decode", "PlainDecode", "TreeUpdates", "Memcpy", "Inflate", "Encode", "EncodeGreedy",
                     "EncodeClassic"]


def stream_figures(bench, runs):
    """Medians of the interleaved repetitions: {benchmark name: {"rate": B/s, counters...}}.
    A benchmark that reports an error (a decoder's wrong bytes, a comparison that does
    not decode) or gives no median is a failure of the run."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        status = run(bench, f"--benchmark_repetitions={runs}", "--benchmark_enable_random_interleaving=true",
                     "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2",
                     f"--benchmark_out={out.name}", "--benchmark_out_format=json", stdout=subprocess.DEVNULL,
                     check=False).returncode
        report = json.load(open(out.name)) if os.path.getsize(out.name) else {"benchmarks": []}
    if status != 0:
        failed(f"stream_bench exited with {status} (its messages are above)")
    figures = {}
    errors = {}
    for entry in report["benchmarks"]:
        name = entry.get("run_name", entry.get("name"))
        if entry.get("error_occurred"):
            errors[name] = entry.get("error_message", "error")
        elif entry.get("aggregate_name") == "median":
            figures[name] = dict(rate=entry.get("bytes_per_second", 0.0),
                                 stream_bytes=entry.get("stream_bytes"), symbols=entry.get("symbols"))
    for name, message in sorted(errors.items()):
        failed(f"{name}: {message}")
    for name in (f"{kind}/{file}" for kind in STREAM_BENCHMARKS for file in CORPUS_FILES):
        if name not in figures and name not in errors:
            failed(f"{name}: no figure")
    return figures


def callgrind_instructions(bench, mode, function, stream):
    with tempfile.TemporaryDirectory() as folder:
        out = Path(folder) / "callgrind.out"
        result = run("valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", "--collect-atstart=no",
                     f"--toggle-collect={function}", bench, mode, stream, capture_output=True, check=False)
        if result.returncode != 0:
            failed(f"callgrind {mode} {stream.name}: exit {result.returncode} {result.stderr.decode()[-300:]}")
            return None
        for line in out.read_text().splitlines():
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    failed(f"callgrind {mode} {stream.name}: no instruction count")
    return None


def encode_corpus(bench, work):
    """Writes EncodeStream's stream of every corpus file to work/<name>.stream."""
    for name in CORPUS_FILES:
        run(bench, "--encode", CORPUS / name, work / f"{name}.stream")


def instruction_figures(bench, work):
    """Instructions per output byte of DecodeStream and of the plain decoder, per file."""
    figures = {}
    for name in CORPUS_FILES:
        stream = work / f"{name}.stream"
        size = (CORPUS / name).stat().st_size
        ours = callgrind_instructions(bench, "--decode-once", "MeasuredDecode", stream)
        plain = callgrind_instructions(bench, "--plain-decode-once", "MeasuredPlainDecode", stream)
        if ours is None or plain is None:
            continue
        figures[name] = (ours / size, plain / size)
        log(f"  callgrind {name}: {ours / size:.1f} and {plain / size:.1f} instructions per byte")
    return figures


# --- sizes ---------------------------------------------------------------------------


def pe_sections(path):
    """[(name, size)] of a PE file's sections, from objdump."""
    sections = []
    for line in output_of("i686-w64-mingw32-objdump", "-h", path).splitlines():
        fields = line.split()
        if len(fields) >= 7 and fields[0].isdigit():
            sections.append((fields[1], int(fields[2], 16)))
    return sections


def resource_bytes_in_file(path):
    """Bytes the resource section takes in the file (its size rounded to the 512-byte
    file alignment)."""
    size = sum(size for name, size in pe_sections(path) if name == ".rsrc")
    return (size + 511) // 512 * 512


def quellpack_build(quellpack, stub, manifest, out):
    run(quellpack, "build", manifest, "--stub", stub, "-o", out, "-q")
    return out


def size_figures(quellpack, stub, have, work):
    figures = {"stub": stub.stat().st_size, "stub_resources": resource_bytes_in_file(stub)}
    # A product with nothing to install but an empty file: quellpack wants one [[file]].
    empty = work / "empty_product"
    empty.mkdir(exist_ok=True)
    (empty / "empty.txt").write_bytes(b"")
    manifest = (ROOT / "bench" / "corpus_product.toml").read_text()
    head = manifest.split("[[file]]")[0].replace(QUELL_PRODUCT, "Empty Product")
    (empty / "quellpack.toml").write_text(head + '[[file]]\nname = "empty.txt"\nsource = "empty.txt"\n')
    figures["empty_setup"] = quellpack_build(quellpack, stub, empty / "quellpack.toml", work / "empty_setup.exe").stat().st_size
    # The manifest names the corpus beside the checkout; point it at the one found.
    corpus_manifest = work / "corpus_product.toml"
    corpus_manifest.write_text(manifest.replace('source = "../../shared/bench-corpus/', f'source = "{CORPUS}/'))
    corpus_setup = quellpack_build(quellpack, stub, corpus_manifest, work / "corpus_setup.exe")
    figures["corpus_setup"] = corpus_setup.stat().st_size
    if "makensis" in have:
        script = ROOT / "bench" / "nsis" / "corpus.nsi"
        variants = {"nsis_empty": [], "nsis_modern_empty": ["-DMODERN_UI"], "nsis_zlib": [f"-DCORPUS={CORPUS}"],
                    "nsis_lzma": [f"-DCORPUS={CORPUS}", "-XSetCompressor /SOLID lzma"]}
        for key, extra in variants.items():
            out = work / f"{key}.exe"
            run("makensis", "-V1", f"-DOUTFILE={out}", *extra, script, stdout=subprocess.DEVNULL)
            figures[key] = out.stat().st_size
    return figures


# --- installation under Wine ---------------------------------------------------------


def wine_session(win32_dir):
    """(display, wine): an Xvfb display and the benchmark's Wine prefix, booted."""
    sys.path.insert(0, str(ROOT / "tests" / "e2e"))
    import conftest  # the end-to-end tests' Wine and Xvfb harness

    conftest.WINPROBE = win32_dir / "tests" / "e2e" / "winprobe.exe"
    display = conftest.Display(24)
    wine = conftest.Wine(ROOT / "build" / "bench-wine" / "prefix", display)
    wine.boot()
    return display, wine


def wine_decode_figures(wine, win32_dir, work, runs):
    """{file: (Decode, plain, Decode by the clock, plain by the clock)} in MB/s: the i686
    decoders of bench/decode_bench_win32.cpp on the corpus streams under Wine, medians
    of `runs` rounds, the first two by processor time (which leaves out what other
    programs take from a busy machine)."""
    exe = win32_dir / "bench" / "decode_bench.exe"
    streams = ["Z:" + str(work / f"{name}.stream") for name in CORPUS_FILES]
    result = wine.run(exe, str(runs), *streams, timeout=1800, check=False)
    lines = result.stdout.splitlines()
    if result.returncode != 0 or len(lines) != len(CORPUS_FILES):
        failed(f"decode_bench under Wine: exit {result.returncode} {result.stderr[-300:]}")
        return {}
    figures = {}
    for name, line in zip(CORPUS_FILES, lines):
        figures[name] = tuple(float(x) for x in line.split()[1:5])
        log(f"  i686 under Wine {name}: {figures[name][0]:.1f} and {figures[name][1]:.1f} MB/s")
    return figures


def install_times(wine, work, runs):
    """Median seconds from the key that starts the installation to the last shortcut,
    for the quellsetup corpus product and the NSIS zlib installer, run in turns."""
    try:
        programs = wine.shell_folder("Programs")
        products = {
            "quellsetup": dict(exe=work / "corpus_setup.exe", folder=QUELL_PRODUCT,
                               links=[f"Uninstall {QUELL_PRODUCT}.lnk", f"{QUELL_PRODUCT}.lnk"],
                               ready=lambda: quell_welcome(wine)),
            "nsis_zlib": dict(exe=work / "nsis_zlib.exe", folder=NSIS_PRODUCT,
                              links=[f"Uninstall {NSIS_PRODUCT}.lnk", f"{NSIS_PRODUCT}.lnk"],
                              ready=lambda: nsis_folder_page(wine)),
        }
        # One round first that is not counted: the first run in a prefix pays Wine's
        # one-time costs (DLLs loaded and registered for the first time), whoever runs first.
        for key, product in products.items():
            log(f"  install {key}, warming up: {time_one_install(wine, programs, product):.2f} s")
        times = {key: [] for key in products}
        for round_number in range(runs):
            for key, product in products.items():
                seconds = time_one_install(wine, programs, product)
                times[key].append(seconds)
                log(f"  install {key} #{round_number + 1}: {seconds:.2f} s")
        return times
    finally:
        wine.kill_all()


def quell_welcome(wine):
    window = wine.find_window(title="Install", cls="#32770")
    return window if window and 108 in (wine.controls_if_open(window) or {}) else None


def nsis_folder_page(wine):
    for window in wine.windows():
        if window["visible"] and window["cls"] == "#32770" and window["title"].startswith(NSIS_PRODUCT):
            if (wine.controls_if_open(window) or {}).get(1, {}).get("text") == "&Install":
                return window
    return None


def time_one_install(wine, programs, product):
    install_dir = wine.drive_c / "Program Files" / product["folder"]
    link_dir = programs / product["folder"]
    shutil.rmtree(install_dir, ignore_errors=True)
    shutil.rmtree(link_dir, ignore_errors=True)
    links = [link_dir / name for name in product["links"]]
    wine.start(product["exe"])
    conftest_wait(product["ready"], "the first page of the installer")
    time.sleep(0.5)  # let the page settle: the timing starts with the key alone
    env = wine.env
    desktop = run("xdotool", "search", "--name", "Wine desktop", env=env, capture_output=True, text=True,
                  check=False).stdout.split()
    if desktop:
        run("xdotool", "windowfocus", "--sync", desktop[0], env=env, capture_output=True, check=False)
    start = time.monotonic()
    run("xdotool", "key", "--clearmodifiers", "Return", env=env)
    deadline = start + 300
    while not all(link.exists() and link.stat().st_size > 0 for link in links):
        if time.monotonic() > deadline:
            raise RuntimeError(f"no shortcuts from {product['exe'].name} after 300 s")
        time.sleep(0.005)
    seconds = time.monotonic() - start
    wine.kill_all()
    return seconds


def conftest_wait(condition, what):
    import conftest
    return conftest.wait_until(condition, timeout=120, what=what)


# --- the table -------------------------------------------------------------------------


def mb(rate):
    return f"{rate / 1e6:8.1f}" if rate else "       -"


def change(size, reference):
    return f"{100 * (size / reference - 1):+.2f}%" if size and reference else "-"


def kb(size):
    return f"{size / 1024:7.1f} KB" if size else "         -"


def print_table(streams, instructions, wine_decoding, sizes, installs, runs):
    print(f"quellsetup benchmarks, {time.strftime('%Y-%m-%d %H:%M')}: medians of {runs} interleaved runs")
    print()
    print("Decoder on the corpus, MB/s of decoded bytes; instructions per output byte (callgrind)")
    print(f"{'file':<12} {'Decode':>8} {'plain':>8} {'x plain':>7} {'updates':>8} {'memcpy':>8} {'inflate':>8}"
          f" | {'instr/B':>8} {'plain':>8} {'ratio':>6}")
    for name in CORPUS_FILES:
        ours = streams.get(f"Decode/{name}", {}).get("rate", 0)
        plain = streams.get(f"PlainDecode/{name}", {}).get("rate", 0)
        ratio = f"{ours / plain:7.2f}" if ours and plain else "      -"
        line = (f"{name:<12} {mb(ours)} {mb(plain)} {ratio} {mb(streams.get(f'TreeUpdates/{name}', {}).get('rate'))}"
                f" {mb(streams.get(f'Memcpy/{name}', {}).get('rate'))} {mb(streams.get(f'Inflate/{name}', {}).get('rate'))}")
        if name in instructions:
            a, b = instructions[name]
            line += f" | {a:8.1f} {b:8.1f} {b / a:6.2f}"
        print(line)
    print("  (x plain: DecodeStream's throughput over the plain decoder's; updates: the tree updates alone,")
    print("   which every decoder of the format makes, one UpdateTree call per symbol)")
    print()
    print("Decoder as the setup program runs it (i686, its flags) under Wine, MB/s of decoded bytes")
    if wine_decoding:
        print(f"{'file':<12} {'Decode':>8} {'plain':>8} {'x plain':>7} | {'by the clock:':>13} {'Decode':>8} {'plain':>8}")
        for name in CORPUS_FILES:
            ours, plain, ours_wall, plain_wall = wine_decoding[name]
            print(f"{name:<12} {ours:8.1f} {plain:8.1f} {ours / plain:7.2f} | {'':>13} {ours_wall:8.1f} {plain_wall:8.1f}")
        print("  (by processor time, which leaves out what other programs take from a busy machine)")
    else:
        print("  left out")
    print()
    print("Encoder on the corpus: stream bytes; MB/s of input")
    print(f"{'file':<12} {'input':>9} {'classic':>9} {'greedy':>9} {'Encode':>9} {'vs classic':>10} {'vs greedy':>9}"
          f" {'zlib -6':>9} | {'Encode':>7} {'greedy':>7} {'speed':>5}")
    totals = [0, 0, 0, 0]
    for name in CORPUS_FILES:
        encode = streams.get(f"Encode/{name}", {})
        greedy = streams.get(f"EncodeGreedy/{name}", {})
        classic = streams.get(f"EncodeClassic/{name}", {})
        size = (CORPUS / name).stat().st_size
        ours, theirs, old = (int(x.get("stream_bytes") or 0) for x in (encode, greedy, classic))
        totals = [totals[0] + size, totals[1] + old, totals[2] + theirs, totals[3] + ours]
        speed = f"{encode['rate'] / greedy['rate']:5.2f}" if encode.get("rate") and greedy.get("rate") else "    -"
        print(f"{name:<12} {size:9d} {old:9d} {theirs:9d} {ours:9d} {change(ours, old):>10} {change(ours, theirs):>9}"
              f" {zlib_size(name):9d} | {mb(encode.get('rate')):>7} {mb(greedy.get('rate')):>7} {speed}")
    print(f"{'total':<12} {totals[0]:9d} {totals[1]:9d} {totals[2]:9d} {totals[3]:9d} {change(totals[3], totals[1]):>10}"
          f" {change(totals[3], totals[2]):>9} {sum(zlib_size(n) for n in CORPUS_FILES):9d}")
    print("  (classic: the 1988 encoder's greedy parse, bench/classic_greedy.cpp; greedy: the longest match at")
    print("   every position, the nearest of equally long ones, over EncodeStream's window and match finder;")
    print("   speed: EncodeStream's MB/s over greedy's)")
    print()
    print("Size")
    if sizes:
        code = sizes["stub"] - sizes["stub_resources"]
        print(f"  setup program            {kb(sizes['stub'])}: code and data {kb(code)}"
              f" (all but the resources), resources {kb(sizes['stub_resources'])}")
        print(f"  no product files         {kb(sizes['empty_setup'])}   NSIS, no files: {kb(sizes.get('nsis_empty'))}"
              f" with classic pages, {kb(sizes.get('nsis_modern_empty'))} with Modern UI pages")
        print(f"  the eight corpus files   {kb(sizes['corpus_setup'])}   NSIS zlib: {kb(sizes.get('nsis_zlib'))}"
              f"   NSIS solid lzma: {kb(sizes.get('nsis_lzma'))}")
    print()
    print("Installation of the eight corpus files under Wine: key to last shortcut, seconds")
    if installs:
        quell, nsis = installs["quellsetup"], installs["nsis_zlib"]
        print(f"  quellsetup  {statistics.median(quell):6.2f}   ({' '.join(f'{t:.2f}' for t in quell)})")
        print(f"  NSIS zlib   {statistics.median(nsis):6.2f}   ({' '.join(f'{t:.2f}' for t in nsis)})")
        print(f"  quellsetup takes {statistics.median(quell) / statistics.median(nsis):.2f} of NSIS's time")
    else:
        print("  left out")


_zlib_sizes = {}


def zlib_size(name):
    if name not in _zlib_sizes:
        import zlib
        _zlib_sizes[name] = len(zlib.compress((CORPUS / name).read_bytes(), 6))
    return _zlib_sizes[name]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="repetitions of every timing (at least 5)")
    parser.add_argument("--skip-callgrind", action="store_true")
    parser.add_argument("--skip-wine", action="store_true")
    parser.add_argument("--host-build", type=Path, default=ROOT / "build" / "bench-host")
    parser.add_argument("--win32-build", type=Path, default=ROOT / "build" / "bench-win32")
    args = parser.parse_args()
    runs = max(args.runs, 5)

    have = ensure_extras()
    log("building")
    build(args.host_build.resolve(), args.win32_build.resolve())
    bench = args.host_build.resolve() / "bench" / "stream_bench"
    quellpack = args.host_build.resolve() / "tools" / "quellpack" / "quellpack"
    stub = args.win32_build.resolve() / "setup.exe"

    with tempfile.TemporaryDirectory(prefix="quell-bench-") as folder:
        work = Path(folder)
        log("sizes")
        sizes = size_figures(quellpack, stub, have, work)
        log("stream benchmarks")
        streams = stream_figures(bench, runs)
        encode_corpus(bench, work)
        instructions = {}
        if "valgrind" in have and not args.skip_callgrind:
            log("callgrind")
            instructions = instruction_figures(bench, work)
        wine_decoding = {}
        installs = None
        if not args.skip_wine:
            display, wine = wine_session(args.win32_build.resolve())
            try:
                log("i686 decoders under Wine")
                wine_decoding = wine_decode_figures(wine, args.win32_build.resolve(), work, runs)
                if "makensis" in have:
                    log("installations under Wine")
                    installs = install_times(wine, work, runs)
            finally:
                wine.kill_all()
                display.stop()
        print_table(streams, instructions, wine_decoding, sizes, installs, runs)
    if FAILURES:
        sys.exit("bench/run.py: the run failed: " + "; ".join(FAILURES))


if __name__ == "__main__":
    main()

"""quellpack from the outside: build the demo, look inside with list, info,
extract and verify (as text and as JSON), make sure damage is reported, never
crashed on, and use quellpack as a publisher gets it: installed under a prefix or
unpacked from its Debian package, with the setup program image built in."""
import gzip
import hashlib
import json
import os
import pty
import re
import shutil
import tomllib
import subprocess

import pytest

from conftest import (DEMO_DIR, DEMO_FILES, DEMO_MANIFEST, HOST_BUILD, PANELS, QUELLPACK, ROOT, SETUP_STUB,
                      build_setup, demo_manifest, demo_source, quellpack, write_bmp24)


@pytest.fixture(scope="module")
def demo_setup(tmp_path_factory):
    out = tmp_path_factory.mktemp("demo") / "setup.exe"
    quellpack("build", DEMO_MANIFEST, "--stub", SETUP_STUB, "-o", out, "-q")
    return out


def test_info_shows_the_manifest_values(demo_setup):
    info = dict(line.split("=", 1) for line in quellpack("info", demo_setup).stdout.splitlines())
    assert info["ProductName"] == "Demo Paint"
    assert info["ProductVersion"] == "2.1"
    assert info["FileNames"] == "|".join(["uninst.exe"] + DEMO_FILES)
    assert info["FileCount"] == str(1 + len(DEMO_FILES))
    assert info["GroupFolder"] == "Quellmark"
    assert info["SubFolder"] == "Demo Paint"
    assert info["ProductWindowClass"] == "DemoPaintMain"
    assert info["StartupArgs"] == "/tray"
    assert info["UninstallLinkFormat"] == "Uninstall %s"
    assert info["ProgressFormat"] == "Installing %s"
    assert info["BackColor"] == "0x00AA8056"
    # "auto" leaves the choice to quellpack: the files it compressed count, each by
    # the size of its source.
    compressed = [DEMO_FILES[int(row[0][4:]) - 1] for row in list_rows(demo_setup)
                  if row[0].startswith("File") and row[1] == "compressed"]
    assert compressed and info["TotalBytes"] == str(sum(demo_source(name).stat().st_size for name in compressed))


def test_total_bytes_counts_the_files_that_are_compressed(tmp_path):
    """Only decoding moves the progress bar, so only the compressed files count, each
    by its size as installed."""
    compress = ["always", "never", "always", "never", "never", "always", "never"]
    files = [(name, demo_source(name), how) for name, how in zip(DEMO_FILES, compress)]
    setup = build_setup(demo_manifest(tmp_path, files), tmp_path / "setup.exe")
    info = dict(line.split("=", 1) for line in quellpack("info", setup).stdout.splitlines())
    assert info["TotalBytes"] == str(sum(source.stat().st_size for _, source, how in files if how == "always"))


def list_rows(setup):
    return [line.split("\t") for line in quellpack("list", setup).stdout.splitlines()]


def test_list_shows_main_files_and_panels(demo_setup):
    rows = list_rows(demo_setup)
    names = [row[0] for row in rows]
    assert names == ["MAIN"] + [f"File{i}" for i in range(1, len(DEMO_FILES) + 1)] + PANELS
    main = rows[0]
    assert main[1:4] == ["stored", "0", "0"]  # plain, at position 0: the uninstaller copies it as is
    assert int(main[6]) > 0  # where the configuration block was patched in
    for row in rows:
        assert len(row) == 7
        assert row[1] in ("stored", "compressed", "inline")


def installed_as(position, name):
    return ("Samples/" if position >= 4 else "") + name


def test_extract_writes_the_installed_layout(demo_setup, tmp_path):
    quellpack("extract", demo_setup, "-C", tmp_path)
    written = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file())
    assert written == sorted(["uninst.exe"] + [installed_as(i, name) for i, name in enumerate(DEMO_FILES, start=1)])
    for i, name in enumerate(DEMO_FILES, start=1):
        assert (tmp_path / installed_as(i, name)).read_bytes() == demo_source(name).read_bytes(), name
    # The uninstaller as the setup program writes it: the image and the panels.
    assert [row[0] for row in list_rows(tmp_path / "uninst.exe")] == ["MAIN"] + PANELS
    assert quellpack("info", tmp_path / "uninst.exe").stdout == quellpack("info", demo_setup).stdout


def test_extract_entries_gives_back_every_entry(demo_setup, tmp_path):
    quellpack("extract", demo_setup, "-C", tmp_path, "--entries")
    for i, name in enumerate(DEMO_FILES, start=1):
        assert (tmp_path / f"File{i}").read_bytes() == demo_source(name).read_bytes(), name
    assert (tmp_path / "BLUE").read_bytes()[:2] == b"BM"
    # "MAIN" is the patched program image: the stub with another configuration block,
    # then the languages it carries.
    main = (tmp_path / "MAIN").read_bytes()
    stub = SETUP_STUB.read_bytes()
    assert len(main) > len(stub) and main[:len(stub)] != stub


def test_extract_named_entries_only(demo_setup, tmp_path):
    quellpack("extract", demo_setup, "-C", tmp_path, "File2", "logo", "SUNSET.BMP")
    assert sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file()) == [
        "File2", "Samples/sunset.bmp", "logo"]
    assert (tmp_path / "Samples" / "sunset.bmp").read_bytes() == demo_source("sunset.bmp").read_bytes()
    result = quellpack("extract", demo_setup, "-C", tmp_path, "NoSuchEntry", check=False)
    assert result.returncode == 1 and "NoSuchEntry" in result.stderr


def test_verify_passes_an_intact_setup(demo_setup):
    quellpack("verify", demo_setup, "-q")


def test_verify_and_extract_catch_a_flipped_byte(demo_setup, tmp_path):
    rows = list_rows(demo_setup)
    file1 = next(row for row in rows if row[0] == "File1")
    assert file1[1] == "compressed"
    damaged = tmp_path / "damaged.exe"
    data = bytearray(demo_setup.read_bytes())
    data[int(file1[3]) + int(file1[4]) // 2] ^= 0x40
    damaged.write_bytes(data)
    result = quellpack("verify", damaged, check=False)
    assert result.returncode == 1 and "File1" in result.stderr
    result = quellpack("verify", damaged, "--json", check=False)
    report = json.loads(result.stdout)
    assert result.returncode == 1 and report["intact"] is False and report["damaged"] == 2
    assert report["checksum"] == "damaged"
    assert [e["name"] for e in report["entries"] if not e["intact"]] == ["File1"]
    # The frame check finds the damage: a damaged stream, not one cut short.
    assert next(e["problem"] for e in report["entries"] if e["name"] == "File1") == "its compressed stream is damaged"
    result = quellpack("extract", damaged, "-C", tmp_path / "out", "File1", check=False)
    assert result.returncode == 1 and "entry File1: damaged data; " in result.stderr
    assert (tmp_path / "out" / "File1").exists()  # the partial bytes stay written


@pytest.mark.parametrize("keep", [0, 39, 1000, "image", "directory"])
def test_truncated_setup_is_reported_not_crashed_on(demo_setup, tmp_path, keep):
    data = demo_setup.read_bytes()
    if keep == "image":
        keep = int(list_rows(demo_setup)[0][4]) + 100
    elif keep == "directory":
        keep = len(data) - 20
    cut = tmp_path / "cut.exe"
    cut.write_bytes(data[:keep])
    for command in (["list"], ["verify"], ["extract", "-C", tmp_path / "x"]):
        result = quellpack(command[0], cut, *command[1:], check=False)
        assert result.returncode == 1, (command, result.stderr)
        assert result.stderr.count("\n") >= 1 and "quellpack:" in result.stderr


def test_two_builds_are_byte_identical(demo_setup, tmp_path):
    again = tmp_path / "again.exe"
    quellpack("build", DEMO_MANIFEST, "--stub", SETUP_STUB, "-o", again, "-q")
    assert hashlib.sha256(again.read_bytes()).digest() == hashlib.sha256(demo_setup.read_bytes()).digest()


def test_usage_errors_exit_2_and_help_exits_0():
    assert quellpack("--help").returncode == 0
    assert "quellpack" in quellpack("--version").stdout
    assert quellpack("frobnicate", check=False).returncode == 2
    assert quellpack("build", check=False).returncode == 2
    assert "winget" in quellpack("--help").stdout


@pytest.mark.parametrize("words, says", [
    (["buld", "m.toml"], 'unknown command "buld"; did you mean "build"?'),
    (["-q", "verfiy", "setup.exe"], 'unknown command "verfiy"; did you mean "verify"?'),
    (["frobnicate"], 'unknown command "frobnicate"\n'),
])
def test_a_misspelt_command_gets_the_nearest_one(words, says):
    result = quellpack(*words, check=False)
    assert result.returncode == 2 and result.stderr.startswith("quellpack: " + says), result.stderr


def test_samples_label_without_samples_warns_and_builds(tmp_path):
    manifest = demo_manifest(tmp_path, [(name, demo_source(name), "auto") for name in DEMO_FILES[:3]])
    result = quellpack("build", manifest, "--stub", SETUP_STUB, "-o", tmp_path / "x.exe", "-q")
    assert result.returncode == 0 and (tmp_path / "x.exe").is_file()
    assert result.stderr.startswith(f"quellpack: warning: {manifest}:7: product.samples_label \"sample pictures\" "
                                    "is set, but no [[file]] is a sample"), result.stderr


def test_manifest_error_names_file_and_line(tmp_path):
    manifest = tmp_path / "m.toml"
    manifest.write_text(DEMO_MANIFEST.read_text().replace('uninstaller = "uninst.exe"', 'uninstaller = "remove.exe"'))
    shutil.copytree(DEMO_DIR / "files", tmp_path / "files")
    shutil.copytree(DEMO_DIR / "bin", tmp_path / "bin")
    result = quellpack("build", manifest, "--stub", SETUP_STUB, "-o", tmp_path / "x.exe", check=False)
    assert result.returncode == 1
    line = next(i for i, text in enumerate(manifest.read_text().splitlines(), 1) if "remove.exe" in text)
    assert f"{manifest}:{line}:" in result.stderr and "uninst" in result.stderr
    assert not (tmp_path / "x.exe").exists()


def test_replacement_panel_must_share_the_palette(tmp_path):
    manifest = tmp_path / "m.toml"
    shutil.copytree(DEMO_DIR / "files", tmp_path / "files")
    shutil.copytree(DEMO_DIR / "bin", tmp_path / "bin")
    write_bmp24(tmp_path / "files" / "logo24.bmp", 37, 11, lambda x, y: (x * 6, y * 20, 255 - x))
    # sunset.bmp has 8 bits and a colour table of its own.
    assert (tmp_path / "files" / "sunset.bmp").read_bytes()[28] == 8
    cases = [
        # A 24-bit picture has no colour table, so it goes with any palette...
        ("files/logo24.bmp", None),
        # ...an 8-bit one must use the palette of the other panels...
        ("files/sunset.bmp", "LOGO"),
        # ...and a file that is no bitmap is refused with the manifest line.
        ("files/readme.txt", "not a BMP"),
    ]
    for source, problem in cases:
        out = tmp_path / "x.exe"
        out.unlink(missing_ok=True)
        manifest.write_text(DEMO_MANIFEST.read_text() + f'\n[panels]\nLOGO = "{source}"\n')
        result = quellpack("build", manifest, "--stub", SETUP_STUB, "-o", out, check=False)
        if problem is None:
            assert result.returncode == 0, (source, result.stderr)
            quellpack("extract", out, "-C", tmp_path / "panels", "LOGO")
            assert (tmp_path / "panels" / "LOGO").read_bytes() == (tmp_path / source).read_bytes()
        else:
            assert result.returncode == 1 and problem in result.stderr, (source, result.stderr)
            assert not out.exists(), source


def test_the_reference_example_builds(tmp_path):
    """The annotated example of docs/manifest.md, copied as a publisher would copy it."""
    reference = (ROOT / "docs" / "manifest.md").read_text()
    example = reference.split("```toml\n", 1)[1].split("```", 1)[0]
    (tmp_path / "quellpack.toml").write_text(example)
    shutil.copytree(DEMO_DIR / "bin", tmp_path / "bin")
    shutil.copytree(DEMO_DIR / "files", tmp_path / "files")
    (tmp_path / "art").mkdir()
    write_bmp24(tmp_path / "art" / "logo.bmp", 226, 153, lambda x, y: (0x20, 0x60, 0xC0))
    quellpack("build", tmp_path / "quellpack.toml", "--stub", SETUP_STUB, "-o", tmp_path / "setup.exe", "-q")
    info = json.loads(quellpack("info", tmp_path / "setup.exe", "--json").stdout)
    assert info["product"]["group_folder"] == "Demo Paint" and info["product"]["startup_args"] == "/tray"
    assert [f["installed_as"] for f in info["files"]] == [
        "DemoPaint.exe", "readme.txt", "Guide.hlp", "Samples/sunset.bmp", "Samples/colors.txt"]
    quellpack("extract", tmp_path / "setup.exe", "-C", tmp_path / "out", "LOGO")
    assert (tmp_path / "out" / "LOGO").read_bytes() == (tmp_path / "art" / "logo.bmp").read_bytes()


# --- output for scripts and for people -------------------------------------------------


def test_json_says_what_the_text_says(demo_setup):
    rows = list_rows(demo_setup)
    listing = json.loads(quellpack("list", demo_setup, "--json").stdout)
    assert [[str(e[k]) for k in ("name", "kind", "xor_key", "data_offset", "stored_size", "extracted_size",
                                 "patch_position")] for e in listing["entries"]] == rows
    installed = {e["name"]: e["installed_as"] for e in listing["entries"]}
    assert installed["File2"] == "readme.txt" and installed["File4"] == "Samples/sunset.bmp"
    assert installed["MAIN"] is None and installed["LOGO"] is None

    info = json.loads(quellpack("info", demo_setup, "--json").stdout)
    text = dict(line.split("=", 1) for line in quellpack("info", demo_setup).stdout.splitlines())
    assert info["product"] == {
        "name": "Demo Paint", "id": "Demo Paint", "version": "2.1", "group_folder": "Quellmark",
        "sub_folder": "Demo Paint",
        "window_class": "DemoPaintMain", "samples_label": "sample pictures", "startup_args": "/tray",
        "uninstall_link": "Uninstall %s", "progress_text": "Installing %s", "back_color": "#5680AA",
        "publisher": "", "url": "", "scope": "machine", "architecture": "x86", "compression": "classic",
        "uninstaller": "uninst.exe"}
    assert (text["Scope"], text["Architecture"], text["Compression"]) == ("machine", "x86", "classic")
    assert [(f["position"], f["name"], f["entry"], f["installed_as"]) for f in info["files"]] == [
        (i, name, f"File{i}", installed_as(i, name)) for i, name in enumerate(DEMO_FILES, start=1)]
    assert info["total_bytes"] == int(text["TotalBytes"]) and info["file_count"] == int(text["FileCount"])
    assert info["install_folder"] == "<Program Files>\\Quellmark"
    assert info["quiet_uninstall_string"] == text["QuietUninstallString"]
    assert info["uninstall_string"] == text["UninstallString"] == '"<Program Files>\\Quellmark\\uninst.exe"'
    assert info["signature"] == {"signed": False, "covers_archive": False, "description": "none"}

    verify = json.loads(quellpack("verify", demo_setup, "--json").stdout)
    assert verify["intact"] is True and verify["damaged"] == 0 and verify["checksum"] == "intact"
    assert [e["name"] for e in verify["entries"]] == [row[0] for row in rows]


def on_terminal(*args):
    """Runs quellpack with its output on a terminal; returns what it printed."""
    leader, follower = pty.openpty()
    process = subprocess.Popen([str(QUELLPACK), *map(str, args)], stdout=follower, stderr=subprocess.DEVNULL)
    os.close(follower)
    output = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal's other end closed
            break
        if not chunk:
            break
        output += chunk
    os.close(leader)
    assert process.wait(60) == 0
    return output.decode().replace("\r\n", "\n")


def test_list_names_its_columns_on_a_terminal_only(demo_setup):
    lines = on_terminal("list", demo_setup).splitlines()
    assert lines[0].split("\t") == ["name", "kind", "xor_key", "data_offset", "stored_size", "extracted_size",
                                    "patch_position"]
    assert [line.split("\t") for line in lines[1:]] == list_rows(demo_setup)


# --- quellpack as publishers get it -----------------------------------------------------


def build_demo_from_elsewhere(quellpack_binary, folder):
    """Builds the demo with quellpack_binary, started in folder, without --stub."""
    shutil.copytree(DEMO_DIR, folder / "demo", ignore=shutil.ignore_patterns("*.c", "*.py", "CMakeLists.txt"))
    result = subprocess.run([str(quellpack_binary), "build", "demo/quellpack.toml", "-o", "setup.exe", "-q"],
                            cwd=folder, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    return folder / "setup.exe"


def test_installed_quellpack_builds_the_demo_from_any_folder(demo_setup, tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(HOST_BUILD), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    installed = prefix / "bin" / "quellpack"
    for doc in ("manifest.md", "setup-program.md", "quellpack.md"):
        assert (prefix / "share" / "doc" / "quellpack" / doc).stat().st_size > 0, doc
    # The built-in image is the stub the tests build with: the same bytes come out.
    work = tmp_path / "work"
    work.mkdir()
    assert build_demo_from_elsewhere(installed, work).read_bytes() == demo_setup.read_bytes()
    help_text = subprocess.run([str(installed), "build", "--help"], capture_output=True, text=True).stdout
    assert str(prefix / "share" / "doc" / "quellpack" / "manifest.md") in help_text


def test_debian_package_holds_a_working_quellpack(demo_setup, tmp_path):
    packages = sorted((HOST_BUILD.parent / "package").glob("quellpack_*.deb"))
    assert packages, "no package: scripts/build.sh makes build/package/quellpack_<version>_<arch>.deb"
    package = packages[-1]
    fields = subprocess.run(["dpkg-deb", "-f", str(package), "Package", "Depends"], capture_output=True, text=True,
                            check=True).stdout
    assert "Package: quellpack" in fields
    for library in ("libc6", "libstdc++6", "libtomlplusplus3"):
        assert library in fields, fields
    subprocess.run(["dpkg-deb", "-x", str(package), str(tmp_path / "root")], check=True)
    binary = tmp_path / "root" / "usr" / "bin" / "quellpack"
    assert (tmp_path / "root" / "usr" / "share" / "doc" / "quellpack" / "manifest.md").exists()
    work = tmp_path / "work"
    work.mkdir()
    assert build_demo_from_elsewhere(binary, work).read_bytes() == demo_setup.read_bytes()


def test_debian_package_holds_what_its_documentation_points_at(tmp_path):
    """A publisher has the package and nothing else: every page a page links to, the
    example manifest it names and the manual page are in it."""
    package = sorted((HOST_BUILD.parent / "package").glob("quellpack_*.deb"))[-1]
    subprocess.run(["dpkg-deb", "-x", str(package), str(tmp_path / "root")], check=True)
    docs = tmp_path / "root" / "usr" / "share" / "doc" / "quellpack"
    for page in docs.glob("*.md"):
        text = page.read_text()
        assert not re.search(r"README(?!\.TXT)", text), f"{page.name} points at the README, which is not installed"
        for target in re.findall(r"\]\(([^)#:]+)(?:#[^)]*)?\)", text):
            assert (docs / target).is_file(), f"{page.name} links to {target}, which is not installed"
    tomllib.loads((docs / "examples" / "quellpack.toml").read_text())
    man = gzip.decompress((tmp_path / "root" / "usr" / "share" / "man" / "man1" / "quellpack.1.gz").read_bytes())
    assert man.startswith(b".TH QUELLPACK 1") and b"@" not in man.split(b"\n", 1)[0]
    for command in (b"build", b"list", b"extract", b"verify", b"info", b"winget"):
        assert b".B quellpack " + command in man, command


def build_on_terminal(*args):
    """Runs quellpack with its standard error on a pseudo-terminal; returns what it showed there."""
    master, slave = pty.openpty()
    try:
        result = subprocess.run([str(QUELLPACK), *map(str, args)], stdout=subprocess.DEVNULL, stderr=slave,
                                timeout=300)
        os.close(slave)
        slave = None
        shown = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's other end is closed and drained
                break
            if not chunk:
                break
            shown += chunk
        assert result.returncode == 0, shown
        return shown.decode()
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)


def test_progress_line_on_a_terminal_and_nowhere_else(tmp_path):
    # Letters that take a second or so to compress, for the line to be redrawn a few times.
    import random
    text = random.Random(7).randbytes(20_000_000).translate(bytes(b"abcdefghijklmnop"[i % 16] for i in range(256)))
    (tmp_path / "big.txt").write_bytes(text)
    manifest = tmp_path / "m.toml"
    manifest.write_text('[product]\nname = "Progress"\n[[file]]\nname = "big.txt"\nsource = "big.txt"\n')

    shown = build_on_terminal("build", manifest, "--stub", SETUP_STUB, "-o", tmp_path / "a.exe")
    lines = [part for part in shown.split("\r") if part.startswith("compressing")]
    assert any(" of " in line and " MB " in line and "big.txt" in line for line in lines), lines
    assert shown.endswith("\r\033[K")  # cleared before the summary goes to standard output

    assert build_on_terminal("build", manifest, "--stub", SETUP_STUB, "-o", tmp_path / "b.exe", "-q") == ""
    piped = quellpack("build", manifest, "--stub", SETUP_STUB, "-o", tmp_path / "c.exe")
    assert "\r" not in piped.stderr and "compressing" not in piped.stderr
    assert (tmp_path / "a.exe").read_bytes() == (tmp_path / "c.exe").read_bytes()

"""quellpack from the outside: build the demo, look inside with list, info,
extract and verify, and make sure damage is reported, never crashed on."""
import hashlib
import shutil

import pytest

from conftest import (DEMO_DIR, DEMO_FILES, DEMO_MANIFEST, PANELS, SETUP_STUB, build_setup, demo_manifest,
                      demo_source, quellpack, write_bmp24)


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
    assert names == ["MAIN"] + [f"File{i}" for i in range(1, len(DEMO_FILES) + 1)] + PANELS + ["CHECKSUM"]
    main = rows[0]
    assert main[1:4] == ["stored", "0", "0"]  # plain, at position 0: the uninstaller copies it as is
    assert int(main[6]) > 0  # where the configuration block was patched in
    for row in rows:
        assert len(row) == 7
        assert row[1] in ("stored", "compressed", "inline")


def test_extract_gives_back_every_file(demo_setup, tmp_path):
    quellpack("extract", demo_setup, "-C", tmp_path)
    for i, name in enumerate(DEMO_FILES, start=1):
        assert (tmp_path / f"File{i}").read_bytes() == demo_source(name).read_bytes(), name
    assert (tmp_path / "BLUE").read_bytes()[:2] == b"BM"
    # "MAIN" is the patched program image: the stub with another configuration block.
    main = (tmp_path / "MAIN").read_bytes()
    stub = SETUP_STUB.read_bytes()
    assert len(main) == len(stub) and main != stub


def test_extract_named_entries_only(demo_setup, tmp_path):
    quellpack("extract", demo_setup, "-C", tmp_path, "File2", "logo")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["File2", "logo"]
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
    result = quellpack("extract", damaged, "-C", tmp_path / "out", "File1", check=False)
    assert result.returncode == 1 and "File1" in result.stderr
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

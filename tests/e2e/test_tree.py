"""Tree products from the outside: a product laid out as folders and files of any
names and depth, installed by its setup program with /S and with the dialogs, taken
back by a rollback after Cancel or a failure, and removed by its uninstaller, which
leaves exactly the files the user added and says so."""
import random
import shutil
import time
from pathlib import Path

import pytest

from conftest import build_setup, demo_source, quellpack, read_log, wait_until
from test_install import (TRACE, cancel_during_big_file, cleanup_scripts, files_below, lnk, start_setup, trace_lines,
                          wait_dialog)
from test_unattended import run_unattended

PRODUCT = "Tree Demo"
INSTALL_DIR = "C:\\Program Files\\Treeware"
UNINSTALLER = INSTALL_DIR + "\\uninst.exe"
UNINSTALL_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Tree Demo"
LOG = "C:\\tree-log.txt"

# Installed path -> contents; folders several deep, names in several scripts.
FILES = {
    "bin/app.exe": demo_source("DemoPaint.exe").read_bytes(),
    "bin/readme.txt": b"read me\r\n",
    "share/locale/nb/LC_MESSAGES/Les meg f\u00f8rst.txt": "Les meg f\u00f8rst\r\n".encode(),
    "\u0434\u043e\u043a\u0438/\u0444\u0430\u0439\u043b.txt": "\u0444\u0430\u0439\u043b\r\n".encode(),
    "\u65e5\u672c/\u8aac\u660e.txt": "\u8aac\u660e\r\n".encode(),
    "share/empty.dat": b"",
    "share/words.txt": b"".join(b"tree %d branch leaf root\r\n" % i for i in range(20000)),
}
# The links the manifest names: Start menu, Start menu with arguments, Startup.
SHORTCUTS = [("bin/app.exe", "Tree Demo", "", False), ("bin/app.exe", "Tree Demo (safe)", "--safe", False),
             ("bin/app.exe", "Tree Agent", "--tray", True)]


def tree_manifest(folder: Path, files=FILES, shortcuts=SHORTCUTS, compress=None, compression="classic") -> Path:
    """A tree product: the files under folder/source, taken as a [[tree]], plus links."""
    source = folder / "source"
    shutil.rmtree(source, ignore_errors=True)
    for path, data in files.items():
        (source / path).parent.mkdir(parents=True, exist_ok=True)
        (source / path).write_bytes(data)
    lines = ["[product]", f'name = "{PRODUCT}"', 'version = "1.0"', 'group_folder = "Treeware"',
             'window_class = "DemoPaintMain"', 'uninstaller = "uninst.exe"', f'compression = "{compression}"', "",
             "[[tree]]", f"source = '{source}'"]
    if compress:
        lines.append(f'compress = "{compress}"')
    for target, name, args, startup in shortcuts:
        lines += ["", "[[shortcut]]", f'target = "{target}"', f'name = "{name}"', f'args = "{args}"',
                  f"startup = {'true' if startup else 'false'}"]
    manifest = folder / "tree.toml"
    manifest.write_text("\n".join(lines) + "\n", encoding="utf-8")
    return manifest


def install_dir(wine) -> Path:
    return wine.host_path(INSTALL_DIR)


def group_folder(wine) -> Path:
    return wine.shell_folder("Programs") / "Treeware"


def startup_folder(wine) -> Path:
    return wine.shell_folder("StartUp")


def expected_layout(files=FILES):
    """Every folder and file below the install folder, as files_below lists them."""
    entries = {"uninst.exe"}
    for path in files:
        parts = path.split("/")
        entries.update("/".join(parts[:i]) for i in range(1, len(parts) + 1))
    return sorted(entries)


def forget(wine):
    for folder in (install_dir(wine), group_folder(wine)):
        shutil.rmtree(folder, ignore_errors=True)
    for path in [startup_folder(wine) / "Tree Agent.lnk", wine.host_path(LOG), wine.host_path(TRACE)] + \
            cleanup_scripts(wine):
        path.unlink(missing_ok=True)
    wine.reg_delete(UNINSTALL_KEY)


def log_lines(wine):
    path = wine.host_path(LOG)
    return read_log(path) if path.exists() else []


def assert_tree_installed(wine, files=FILES):
    """Every file byte for byte at its path, nothing else; the links as LINKS names them."""
    root = install_dir(wine)
    assert files_below(root) == expected_layout(files)
    for path, data in files.items():
        assert (root / path).read_bytes() == data, path
    assert sorted(p.name for p in group_folder(wine).iterdir()) == sorted(
        ["Uninstall Tree Demo.lnk", "Tree Demo.lnk", "Tree Demo (safe).lnk"])
    program = INSTALL_DIR + "\\bin\\app.exe"
    plain = lnk(group_folder(wine) / "Tree Demo.lnk")
    assert plain["Local path"] == program and "Command line arguments" not in plain
    assert lnk(group_folder(wine) / "Tree Demo (safe).lnk")["Command line arguments"] == "--safe"
    agent = lnk(startup_folder(wine) / "Tree Agent.lnk")
    assert (agent["Local path"], agent["Command line arguments"]) == (program, "--tray")
    assert lnk(group_folder(wine) / "Uninstall Tree Demo.lnk")["Local path"] == UNINSTALLER
    values = wine.reg_query(UNINSTALL_KEY)
    assert values["InstallLocation"] == ("REG_SZ", INSTALL_DIR)
    installed = sum(len(data) for data in files.values())
    assert int(values["EstimatedSize"][1], 16) >= (installed + 1023) // 1024


def assert_tree_gone(wine, left=()):
    """Nothing of the product but the files in left (and the folders that hold them)."""
    wait_until(lambda: not (install_dir(wine) / "uninst.exe").exists() and not cleanup_scripts(wine),
               what="the clean-up script to finish")
    if left:
        assert files_below(install_dir(wine)) == [p for p in expected_layout(dict.fromkeys(left)) if p != "uninst.exe"]
    else:
        assert not install_dir(wine).exists()
    assert not group_folder(wine).exists()
    assert not (startup_folder(wine) / "Tree Agent.lnk").exists()
    assert wine.reg_query(UNINSTALL_KEY) is None


@pytest.fixture(scope="module")
def tree_setup(tmp_path_factory):
    folder = tmp_path_factory.mktemp("tree")
    return build_setup(tree_manifest(folder), folder / "setup.exe")


@pytest.fixture
def tree_clean(wine):
    forget(wine)
    yield wine
    forget(wine)  # the prefix is shared: the next test finds no tree product


def test_tree_installs_exactly_and_the_uninstaller_keeps_only_the_users_files(tree_clean, tree_setup):
    wine = tree_clean
    # Twice: the second run goes over the first, whose folders are there already, and
    # its uninstaller must still take them.
    for _ in range(2):
        code, seen = run_unattended(wine, tree_setup, "/S", f"/LOG={LOG}")
        assert (code, seen) == (0, [])
    assert_tree_installed(wine)
    assert trace_lines(wine) == []  # nothing started

    # The record of what this run made travels in the uninstaller, with the links.
    rows = [row.split("\t") for row in quellpack("list", install_dir(wine) / "uninst.exe").stdout.splitlines()]
    directory = [row[0] for row in rows if row[1] in ("stored", "compressed", "inline")]
    assert directory[-2:] == ["LINKS", "INSTALLED"]

    # The user's own files, beside the product's and in a folder of its own.
    own = ["notes.txt", "\u0434\u043e\u043a\u0438/\u043c\u043e\u0451.txt", "mine/deep/x.txt"]
    for path in own:
        (install_dir(wine) / path).parent.mkdir(parents=True, exist_ok=True)
        (install_dir(wine) / path).write_bytes(b"the user's")
    wine.host_path(LOG).unlink()
    code, seen = run_unattended(wine, install_dir(wine) / "uninst.exe", "/S", f"/LOG={LOG}")
    assert (code, seen) == (0, [])
    assert_tree_gone(wine, left=own)
    for path in own:
        assert (install_dir(wine) / path).read_bytes() == b"the user's"
    kept = sorted(line for line in log_lines(wine) if line.startswith("Kept "))
    assert kept == sorted(f"Kept {INSTALL_DIR}\\{path.replace('/', chr(92))}: not installed by the setup program"
                          for path in own)


def test_tree_with_the_dialogs(tree_clean, tree_setup):
    """Installed through the dialogs, the finish dialog offers the program below the
    install folder and starts it; the uninstaller's farewell names the user's file."""
    wine = tree_clean
    process = start_setup(wine, tree_setup)
    finished = wait_dialog(wine, "Finished", item=108, timeout=300)
    assert wine.controls(finished)[1001]["text"] == "Run Tree Demo"
    wine.screenshot("tree-install-finished")
    wine.keys("Return")
    assert wine.wait_exit(process) == 0
    assert_tree_installed(wine)
    wait_until(lambda: any(INSTALL_DIR + "\\bin\\app.exe" in line for line in trace_lines(wine)),
               what="the program to start")
    wine.run("taskkill", "/f", "/im", "DemoPaint.exe", check=False)
    wine.run("taskkill", "/f", "/im", "app.exe", check=False)
    wait_until(lambda: not any(n.lower() == "app.exe" for n in wine.running_programs()), what="the program to end")

    (install_dir(wine) / "bin" / "settings.ini").write_bytes(b"[user]\r\n")
    process = wine.start(install_dir(wine) / "uninst.exe")
    wait_dialog(wine, "Uninstall", item=108)
    wine.keys("Tab", "space")
    done = wait_dialog(wine, "Finished", item=108)
    text = wine.controls(done)[108]["text"]
    assert f"1 file of your own was kept in {INSTALL_DIR}." in text
    wine.screenshot("tree-uninstall-finished")
    wine.keys("Return")
    assert wine.wait_exit(process) == 0
    assert_tree_gone(wine, left=["bin/settings.ini"])


def test_a_failure_rolls_back_exactly_what_the_run_made(tree_clean, tree_setup):
    """A folder where a file belongs: the installation fails there, and what it made
    goes again, while the folders that were there before stay."""
    wine = tree_clean
    blocker = install_dir(wine) / "\u65e5\u672c" / "\u8aac\u660e.txt"
    blocker.mkdir(parents=True)
    code, seen = run_unattended(wine, tree_setup, "/S", f"/LOG={LOG}")
    assert (code, seen) == (2, [])
    assert files_below(install_dir(wine)) == ["\u65e5\u672c", "\u65e5\u672c/\u8aac\u660e.txt"]
    assert not group_folder(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None
    assert any(line.startswith("Rollback: removed folder") for line in log_lines(wine))


@pytest.fixture(scope="module")
def big_tree_setup(tmp_path_factory):
    """The tree with 48 MB of poorly compressible text at the end, to cancel during:
    decoding it keeps the progress dialog up long enough on a fast machine too."""
    folder = tmp_path_factory.mktemp("bigtree")
    generator = random.Random(20261213)
    text = "".join(f"{generator.getrandbits(64):016x} leaf\r\n" for _ in range(48 << 20 >> 5))
    files = dict(FILES)
    files["zz/big.txt"] = text.encode()
    return build_setup(tree_manifest(folder, files, compress="always"), folder / "setup.exe")


def test_cancel_rolls_back_a_tree(tree_clean, big_tree_setup):
    """Held to one processor, so that the big file is decoded while its path shows (on
    several, other threads decode it meanwhile: test_parallel_install cancels those)."""
    wine = tree_clean
    (install_dir(wine) / "share").mkdir(parents=True)  # there before: it stays
    process = cancel_during_big_file(wine, big_tree_setup, "y", one_processor=True)
    assert wine.wait_exit(process, timeout=300) == 1
    assert files_below(install_dir(wine)) == ["share"]
    assert not group_folder(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None


def test_twenty_thousand_files_in_a_thousand_folders(tree_clean, tmp_path):
    """Generated here: 1,000 folders two deep, 20 small files each."""
    wine = tree_clean
    files = {}
    for folder in range(1000):
        for number in range(20):
            files[f"d{folder // 40:02d}/f{folder:04d}/n{number:02d}.txt"] = b"%d/%d\r\n" % (folder, number)
    setup = build_setup(tree_manifest(tmp_path, files, shortcuts=[]), tmp_path / "setup.exe")
    started = time.monotonic()
    code, seen = run_unattended(wine, setup, timeout=1800)
    installed = time.monotonic() - started
    assert (code, seen) == (0, [])
    root = install_dir(wine)
    assert sum(1 for p in root.rglob("*") if p.is_file()) == 20001
    assert sum(1 for p in root.rglob("*") if p.is_dir()) == 1000 + 25
    for path in ("d00/f0000/n00.txt", "d24/f0999/n19.txt"):
        assert (root / path).read_bytes() == files[path]
    started = time.monotonic()
    code, seen = run_unattended(wine, root / "uninst.exe", timeout=1800)
    removed = time.monotonic() - started
    assert (code, seen) == (0, [])
    wait_until(lambda: not root.exists(), timeout=120, what="the install folder to go")
    print(f"\n20,000 files in 1,000 folders under Wine: installed in {installed:.1f} s, removed in {removed:.1f} s")


@pytest.fixture(scope="module")
def lzma_tree_setup(tmp_path_factory):
    folder = tmp_path_factory.mktemp("tree-lzma")
    setup = build_setup(tree_manifest(folder, compress="always", compression="lzma"), folder / "setup.exe")
    assert "Compression=lzma" in quellpack("info", setup).stdout.splitlines()
    return setup


def test_an_lzma_tree_installs_and_uninstalls_exactly(tree_clean, lzma_tree_setup):
    """The second method: every file decoded (the program through the branch filter,
    the empty file too), and an uninstaller whose panels are LZMA entries copied from
    the setup program, through its dialogs."""
    wine = tree_clean
    code, seen = run_unattended(wine, lzma_tree_setup, "/S")
    assert (code, seen) == (0, [])
    assert_tree_installed(wine)
    process = wine.start(install_dir(wine) / "uninst.exe")
    wait_dialog(wine, "Uninstall", item=108)
    wine.keys("Tab", "space")
    wait_dialog(wine, "Finished", item=108)
    wine.screenshot("tree-lzma-uninstall-finished")
    wine.keys("Return")
    assert wine.wait_exit(process) == 0
    assert_tree_gone(wine)

"""Files written on every processor. The setup program hands its files to one writing
thread per processor and finishes them in list order, so the outcome must be the one a
single processor gives: every file byte for byte, the log's "Wrote" lines in the same
order, and damaged data in one file refused with every file of the run taken back,
those that other threads wrote after it included. Held to one processor (taskset), the
program writes every file itself, one after the other, as it always did."""
import random
import subprocess

import pytest

from conftest import build_setup, product_forgotten, quellpack, read_log, wait_until
from test_damaged import words
from test_damaged_data import list_entries, without_checksum
from test_install import files_below, start_setup, wait_dialog
from test_tree import INSTALL_DIR as TREE_DIR
from test_tree import UNINSTALL_KEY as TREE_KEY
from test_tree import forget as forget_tree
from test_tree import group_folder as tree_group
from test_tree import tree_manifest

PRODUCT = "Parallel Demo"
GROUP = "ParallelCo"
UNINSTALL_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + PRODUCT
LOG = "C:\\parallel.log"
FILE_COUNT = 22  # a full directory: a setup program without the checksum can be built from it
DAMAGED = 8      # list position of the damaged file: others come after it


def classic_files():
    """file01 .. file22: text that compresses and noise that is stored, 20 KB to 400 KB."""
    files = {}
    for i in range(1, FILE_COUNT + 1):
        size = random.Random(i).randint(20_000, 400_000)
        files[f"file{i:02d}.{'bin' if i % 3 == 0 else 'txt'}"] = (
            random.Random(i).randbytes(size) if i % 3 == 0 else words(size, i))
    return files


def tree_files():
    """300 files in 30 folders two deep, 1 to 64 KB, half text, half noise."""
    generator = random.Random(29)
    files = {}
    for n in range(300):
        size = generator.randint(1024, 65536)
        data = generator.randbytes(size) if n % 2 else words(size, n)
        files[f"part{n % 5}/sub{n % 6}/file{n:03d}.{'bin' if n % 2 else 'txt'}"] = data
    return files


@pytest.fixture(scope="module")
def classic(tmp_path_factory):
    """(setup, damaged setup, files): the 22-file product, and a copy without the
    whole-file checksum whose file at DAMAGED has a changed byte in its stream."""
    folder = tmp_path_factory.mktemp("parallel")
    files = classic_files()
    lines = ["[product]", f'name = "{PRODUCT}"', 'version = "1.0"', f'group_folder = "{GROUP}"',
             'window_class = "ParallelDemoMain"', 'startup_args = "|"', 'uninstaller = "uninst.exe"']
    for name, data in files.items():
        (folder / name).write_bytes(data)
        lines += ["", "[[file]]", f'name = "{name}"', f'source = "{name}"']
    (folder / "quellpack.toml").write_text("\n".join(lines) + "\n")
    setup = build_setup(folder / "quellpack.toml", folder / "setup.exe")

    entries = list_entries(setup)
    kind, offset, stored = entries[f"File{DAMAGED}"]
    assert kind == "compressed" and stored > 10 + 10240 + 6 + 4000
    data = bytearray(setup.read_bytes())
    data[offset + 10 + 10240 + 6 + 4000] ^= 0x20  # a byte of the second data frame's bit stream
    damaged = folder / "damaged.exe"
    damaged.write_bytes(without_checksum(bytes(data), len(entries)))
    assert quellpack("verify", "-q", damaged, check=False).returncode == 1
    return setup, damaged, files


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """The tree product with the second method: the writing threads decode both (the
    classic product has the first)."""
    folder = tmp_path_factory.mktemp("parallel-tree")
    files = tree_files()
    return build_setup(tree_manifest(folder, files, shortcuts=[], compression="lzma"), folder / "setup.exe"), files


@pytest.fixture(scope="module")
def long_tree(tmp_path_factory):
    """400 files of 128 KB of poorly compressible text in 20 folders: several seconds of
    decoding, spread over every thread, with the installation waiting on one file after
    another all the while."""
    folder = tmp_path_factory.mktemp("parallel-long")
    generator = random.Random(4)
    files = {}
    for n in range(400):
        text = "".join(f"{generator.getrandbits(64):016x} leaf\r\n" for _ in range(128 << 10 >> 5))
        files[f"part{n % 20}/file{n:03d}.txt"] = text.encode()
    return build_setup(tree_manifest(folder, files, shortcuts=[], compress="always"), folder / "setup.exe")


def install_dir(wine):
    return wine.drive_c / "Program Files" / GROUP


@pytest.fixture
def clean(wine):
    yield from product_forgotten(wine, GROUP, UNINSTALL_KEY, LOG, forget_tree)


def run_silent(wine, setup, one_processor):
    """setup /S /LOG=LOG to its end, on every processor or held to the first; the exit code."""
    command = (["taskset", "-c", "0"] if one_processor else []) + ["wine", str(setup), "/S", f"/LOG={LOG}"]
    process = subprocess.Popen(command, env=wine.env, cwd=str(setup.parent), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    wine.processes.append(process)
    return process.wait(300)


def written(wine):
    return [line for line in read_log(wine.host_path(LOG)) if line.startswith("Wrote ")]


@pytest.mark.parametrize("layout", ["classic", "tree"])
def test_every_processor_writes_what_one_writes_in_the_same_order(clean, classic, tree, layout):
    wine = clean
    if layout == "classic":
        setup, _, files = classic
        root, placed = install_dir(wine), lambda i, name: ("Samples/" if i >= 4 else "") + name
        expected = {placed(i, name): data for i, (name, data) in enumerate(files.items(), 1)}
    else:
        (setup, expected), root = tree, wine.host_path(TREE_DIR)
    logs = []
    for one_processor in (False, True):
        assert run_silent(wine, setup, one_processor) == 0
        for path, data in expected.items():
            assert (root / path).read_bytes() == data, path
        logs.append(written(wine))
        # Over the same files again: every run writes each file afresh.
        wine.host_path(LOG).unlink()
    assert len(logs[0]) == len(expected) + 1  # the uninstaller too
    assert logs[0] == logs[1]


def place_own_files(root, paths):
    """Files of the user's own at paths below root, before any installation: {path: bytes}."""
    own = {}
    for path in paths:
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        own[path] = f"the user's own {path}\r\n".encode()
        (root / path).write_bytes(own[path])
    return own


def assert_only(root, own):
    """Below root only the user's own files (and their folders), each as it was."""
    assert [p for p in files_below(root) if (root / p).is_file()] == sorted(own)
    for path, data in own.items():
        assert (root / path).read_bytes() == data, path


def test_damaged_data_stops_every_thread_and_takes_back_every_file(clean, classic):
    """The run's files go, and a file of the user's at one of the product's places, one
    written over by a thread before the failure or one after it, is back as it was."""
    wine = clean
    _, damaged, files = classic
    names = list(files)
    own = place_own_files(install_dir(wine), [names[0], f"Samples/{names[DAMAGED + 1]}", f"Samples/{names[-1]}"])
    assert run_silent(wine, damaged, one_processor=False) == 2
    assert_only(install_dir(wine), own)
    assert not (wine.shell_folder("Programs") / GROUP).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None

    log = read_log(wine.host_path(LOG))
    failures = [line for line in log if line.startswith("Could not make")]
    assert len(failures) == 1, log
    assert failures[0].endswith(f"\\Samples\\{list(files)[DAMAGED - 1]}: damaged data in the setup program"
                                " (a damaged download)")
    # Only the files before it are finished; the rollback deletes every file the run made.
    assert written(wine)[-1].split("\\")[-1].startswith(list(files)[DAMAGED - 2])
    assert log[-1].startswith("Exit code 2")


def test_cancel_while_threads_write_takes_back_every_file(clean, long_tree):
    """Cancel once files are being written: every thread stops, and the rollback takes
    back every file and folder of the run, those written ahead of the one shown
    included; a folder that was there before stays, and so does each file of the
    user's at one of the product's places, the first ones (handed to threads) included."""
    wine = clean
    root = wine.host_path(TREE_DIR)
    (root / "part3").mkdir(parents=True)
    own = place_own_files(root, ["part0/file000.txt", "part0/file020.txt", "part0/file040.txt",
                                 "part0/file380.txt", "part19/file399.txt"])
    process = start_setup(wine, long_tree)
    progress = wait_dialog(wine, "Installing", item=106)
    wait_until(lambda: "\\part" in wine.controls(progress)[106]["text"], 120, what="the first file to be written")
    wine.keys("Escape")
    wait_dialog(wine, "Confirm")
    wine.keys("y")
    assert wine.wait_exit(process, timeout=300) == 1
    assert_only(root, own)
    assert sorted(p.name for p in root.iterdir()) == ["part0", "part19", "part3"]
    assert not tree_group(wine).exists()
    assert wine.reg_query(TREE_KEY) is None

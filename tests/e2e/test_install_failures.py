"""Installations that cannot write everything: the user is told what could not be
written and why, what was written is taken back, nothing is registered, and the exit
code is 2, with the dialogs as with /S.

The cases: a file held open by another program, a file standing where the install
folder belongs, a path longer than the system takes, and a full disk (an 8 MB tmpfs
drive as Program Files; it needs root to mount, and is skipped otherwise)."""
import os
import random
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import E2E, WINPROBE, build_setup, wait_until
from test_install import start_setup
from test_unattended import run_unattended

PRODUCT = "Failing Product"
GROUP = "FailCo"
UNINSTALL_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + PRODUCT
PROGRAM_FILES_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion"
LONG_NAME = "a-file-whose-name-is-long-" + "n" * 100 + ".txt"  # 130 characters
BIG_SIZE = 9 * 1024 * 1024  # does not fit the 8 MB drive


@pytest.fixture(scope="module")
def failing_setup(tmp_path_factory):
    """uninst.exe, a.txt, big.bin (9 MB that does not compress), c.txt and a file with
    a long name, in that order: a failure at any of them leaves earlier files to take
    back."""
    folder = tmp_path_factory.mktemp("failing")
    files = {"a.txt": b"first file\n" * 100, "big.bin": random.Random(7).randbytes(BIG_SIZE),
             "c.txt": b"third file\n" * 100, LONG_NAME: b"long name\n"}
    lines = ["[product]", f'name = "{PRODUCT}"', 'version = "1.0"', f'group_folder = "{GROUP}"',
             'window_class = "FailingMain"', 'startup_args = "|"', 'uninstaller = "uninst.exe"']
    for name, data in files.items():
        (folder / name).write_bytes(data)
        lines += ["", "[[file]]", f'name = "{name}"', f'source = "{name}"', 'compress = "never"']
    (folder / "quellpack.toml").write_text("\n".join(lines) + "\n")
    return build_setup(folder / "quellpack.toml", folder / "setup.exe")


def program_files(wine):
    return wine.reg_query(PROGRAM_FILES_KEY, "ProgramFilesDir")["ProgramFilesDir"][1]


def set_program_files(wine, path):
    wine.reg_add(PROGRAM_FILES_KEY, "ProgramFilesDir", path)


@pytest.fixture
def failing(wine):
    """The prefix with nothing of the product, its Program Files restored afterwards."""
    original = program_files(wine)
    shutil.rmtree(wine.host_path(original) / GROUP, ignore_errors=True)
    wine.run("reg", "delete", UNINSTALL_KEY, "/f", check=False)
    yield wine
    wine.kill_all()
    set_program_files(wine, original)
    shutil.rmtree(wine.host_path(original) / GROUP, ignore_errors=True)


def links_folder(wine):
    return wine.shell_folder("Programs") / GROUP


def assert_nothing_of_the_product(wine, install_dir: Path, allowed=()):
    """Nothing the setup wrote is left: only what was there before (allowed, relative
    to the install folder) stays; no links, no Uninstall entry."""
    left = sorted(str(p.relative_to(install_dir)) for p in install_dir.rglob("*")) if install_dir.exists() else []
    assert left == sorted(allowed)
    assert not links_folder(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None


def run_with_dialogs(wine, setup):
    """Welcome, Finish; then the failure message, whose text is returned; OK; the
    rollback; the end, with no finish dialog on the way."""
    process = start_setup(wine, setup)

    def failure_message():
        if wine.find_window(title="Finished") is not None:
            raise AssertionError("the finish dialog came after a failure")
        return wine.dialog_text("Install", lambda text: text.startswith("Setup could not"))

    _, text = wait_until(failure_message, 300, what="the failure message")
    wine.screenshot("install-failure")
    wine.keys("Return")
    code = wine.wait_exit(process, timeout=120)
    assert wine.find_window(title="Finished") is None
    return code, text


def run_case(wine, setup, mode):
    """(exit code, message shown or None)."""
    if mode == "dialogs":
        return run_with_dialogs(wine, setup)
    code, seen = run_unattended(wine, setup)
    assert seen == []
    return code, None


MODES = ["dialogs", "/S"]


def held_question(wine):
    """The question about a held file, once it shows: (window, text)."""
    return wait_until(lambda: wine.dialog_text("Install", lambda text: text.startswith("Another program is using")),
                      300, what="the question about the held file")


@pytest.mark.parametrize("mode", ["dialogs-cancel", "/S"])
def test_a_file_held_by_another_program(failing, failing_setup, mode):
    """With the dialogs the held file is named with Retry and Cancel, and Cancel is the
    user's: exit code 1; under /S it is a failure: exit code 2. Either way what was
    written is taken back."""
    wine = failing
    install_dir = wine.host_path(program_files(wine)) / GROUP
    install_dir.mkdir(parents=True)
    held = install_dir / "c.txt"
    held.write_bytes(b"held by another program")
    holder = wine.hold(f"{program_files(wine)}\\{GROUP}\\c.txt")
    try:
        if mode == "/S":
            code, seen = run_unattended(wine, failing_setup)
            assert seen == []
        else:
            process = start_setup(wine, failing_setup)
            _, text = held_question(wine)
            assert f"{program_files(wine)}\\{GROUP}\\c.txt" in text
            wine.screenshot("install-file-held")
            wine.keys("Escape")  # Cancel
            code = wine.wait_exit(process, timeout=120)
    finally:
        wine.release(holder)
        wine.run(str(WINPROBE), "windows", check=False)  # let the server see the holder go
    assert code == (2 if mode == "/S" else 1)
    # uninst.exe, a.txt and big.bin were written and are gone again; c.txt is the holder's.
    assert held.read_bytes() == b"held by another program"
    assert_nothing_of_the_product(wine, install_dir, allowed=["c.txt"])


def test_retry_once_the_held_file_is_free_completes_the_installation(failing, failing_setup):
    wine = failing
    install_dir = wine.host_path(program_files(wine)) / GROUP
    install_dir.mkdir(parents=True)
    holder = wine.hold(f"{program_files(wine)}\\{GROUP}\\c.txt")
    process = start_setup(wine, failing_setup)
    held_question(wine)
    wine.release(holder)
    wine.run(str(WINPROBE), "windows", check=False)
    wine.keys("Return")  # Retry, the default
    wait_until(lambda: wine.find_window(title="Finished"), 300, what="the finish dialog")
    wine.keys("Tab", "space", "Return")  # nothing to run: the box off, then Finish
    assert wine.wait_exit(process, timeout=120) == 0
    assert (install_dir / "c.txt").read_bytes() == b"third file\n" * 100
    assert wine.reg_query(UNINSTALL_KEY) is not None
    # What the later tests must not find: the links and the entry (the folder goes with the fixture).
    shutil.rmtree(links_folder(wine))
    wine.reg_delete(UNINSTALL_KEY)


@pytest.mark.parametrize("mode", MODES)
def test_a_file_where_the_install_folder_belongs(failing, failing_setup, mode):
    wine = failing
    blocker = wine.host_path(program_files(wine)) / GROUP
    blocker.write_bytes(b"not a folder")
    try:
        code, text = run_case(wine, failing_setup, mode)
        assert code == 2
        if text is not None:
            assert f"{program_files(wine)}\\{GROUP}\n" in text
        assert blocker.read_bytes() == b"not a folder"
        assert not links_folder(wine).exists()
        assert wine.reg_query(UNINSTALL_KEY) is None
    finally:
        blocker.unlink()


@pytest.mark.parametrize("mode", MODES)
def test_a_path_too_long_writes_nothing_at_all(failing, failing_setup, mode):
    """A Program Files folder deep enough that the long name's path passes the
    system's limit: the setup finds out before it writes the first file."""
    wine = failing
    deep = "C:\\" + "P" * 120
    set_program_files(wine, deep)
    try:
        code, text = run_case(wine, failing_setup, mode)
        assert code == 2
        if text is not None:
            assert LONG_NAME[:40] in text
        assert_nothing_of_the_product(wine, wine.host_path(deep) / GROUP)
    finally:
        shutil.rmtree(wine.host_path(deep), ignore_errors=True)


@pytest.fixture
def small_drive(failing):
    """An 8 MB tmpfs as drive D:, with Program Files on it."""
    if os.geteuid() != 0:
        pytest.skip("mounting the 8 MB drive for the disk-full case needs root")
    wine = failing
    mount = E2E / "small-drive"
    mount.mkdir(parents=True, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", str(mount)], check=True)
    link = wine.prefix / "dosdevices" / "d:"
    link.unlink(missing_ok=True)
    link.symlink_to(mount)
    (mount / "Program Files").mkdir()
    set_program_files(wine, "D:\\Program Files")
    try:
        yield wine, mount
    finally:
        wine.kill_all()
        link.unlink(missing_ok=True)
        subprocess.run(["umount", str(mount)], check=False)


@pytest.mark.parametrize("mode", MODES)
def test_a_full_disk(small_drive, failing_setup, mode):
    wine, mount = small_drive
    code, text = run_case(wine, failing_setup, mode)
    assert code == 2
    if text is not None:
        assert f"D:\\Program Files\\{GROUP}\\big.bin" in text
    # The cut-short big.bin and everything before it are gone, and the folder with them.
    assert_nothing_of_the_product(wine, mount / "Program Files" / GROUP)
    assert sorted(p.name for p in mount.iterdir()) == ["Program Files"]

"""Unattended runs with /S: the setup program installs and the uninstaller removes
with no window and no dialog at all, and the setup program's exit code tells
whether the installation completed (0) or not (2). While each run lasts, the
windows are watched; none of the program's may ever appear."""
import time
from pathlib import Path

import pytest

from conftest import DEADLINE, demo_source
from test_install import cancel_setup, clean  # noqa: F401  (the fixtures)
from test_install import (UNINSTALL_KEY, assert_installed, assert_nothing_registered, assert_product_not_started,
                          group_folder, install_dir, installed_path, lnk, startup_link)
from test_uninstall import assert_cleaned_up, machine_snapshot

# Every window the program makes: its full-desktop windows and its dialogs and
# message boxes (the dialog class).
PROGRAM_WINDOW_CLASSES = {"QuellmarkSetupClass", "UnInstallProg", "#32770"}


def run_unattended(wine, program: Path, *switches, timeout=300):
    """Runs program with the switches (/S when none are given) to its end, looking at the
    windows all the while. Returns the exit code and the program windows seen (none is
    right)."""
    switches = switches or ("/S",)
    process = wine.start(program, *switches)
    seen = []
    end = time.monotonic() + timeout
    while process.poll() is None:
        seen += [w for w in wine.windows() if w["cls"] in PROGRAM_WINDOW_CLASSES]
        if time.monotonic() > end:
            raise AssertionError(f"{program.name} {switches} still runs after {timeout} s; windows seen: {seen}")
    return process.returncode, seen


def test_setup_installs_everything_without_a_window(clean, cancel_setup):
    """The demo with 30 MB to decode among its samples: time enough to catch a window."""
    wine = clean
    setup, files = cancel_setup
    code, seen = run_unattended(wine, setup)
    assert (code, seen) == (0, [])

    # The same files, links and Uninstall values as an installation through the
    # dialogs, the Startup link included.
    assert_installed(wine, [(name, source) for name, source, _ in files])
    assert lnk(startup_link(wine))["Command line arguments"] == "/tray"

    assert_product_not_started(wine)


@pytest.mark.parametrize("damage", ["cut-short", "byte-changed"])
def test_setup_of_a_damaged_program_exits_2_and_installs_nothing(clean, demo_setup, tmp_path, damage):
    wine = clean
    data = demo_setup.read_bytes()
    if damage == "cut-short":
        data = data[:len(data) * 2 // 3]
    else:
        data = bytearray(data)
        data[len(data) // 2] ^= 0x20  # the directory stays whole; the checksum tells
    setup = tmp_path / "setup.exe"
    setup.write_bytes(bytes(data))

    # A message box would wait for a key forever: the run ending at all shows there was none.
    code, seen = run_unattended(wine, setup, "/s", timeout=DEADLINE)
    assert (code, seen) == (2, [])
    assert not install_dir(wine).exists()
    assert_nothing_registered(wine)


def test_setup_that_cannot_write_a_file_exits_2(clean, demo_setup):
    """A folder where readme.txt belongs: that file cannot be written. The files
    written before it are taken back, nothing is registered, and the exit code tells
    the installation did not complete."""
    wine = clean
    blocked = installed_path(wine, 2, "readme.txt")
    blocked.mkdir(parents=True)
    code, seen = run_unattended(wine, demo_setup)
    assert (code, seen) == (2, [])
    assert sorted(p.name for p in install_dir(wine).iterdir()) == ["readme.txt"]  # the folder that was there
    assert_nothing_registered(wine)


def test_uninstaller_removes_everything_without_a_window(clean, demo_setup):
    wine = clean
    before = machine_snapshot(wine)
    assert run_unattended(wine, demo_setup) == (0, [])
    assert startup_link(wine).exists()

    uninstaller = install_dir(wine) / "uninst.exe"
    code, seen = run_unattended(wine, uninstaller)
    assert (code, seen) == (0, [])
    # Removed by the uninstaller itself; the script deletes it and its folder after.
    assert not group_folder(wine).exists()
    assert not startup_link(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None
    assert_cleaned_up(wine, uninstaller, before)


def test_other_arguments_change_nothing(clean, demo_setup):
    """Without /S as a whole argument the setup runs with its window as always."""
    wine = clean
    process = wine.start(demo_setup, "/Silent", "-S")
    wine.wait_window(title="Install", cls="QuellmarkSetupClass")
    assert process.poll() is None
    assert not install_dir(wine).exists()

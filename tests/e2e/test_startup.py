"""The program decides its mode from what it carries and its own path: a setup program
(it carries the product's files) is always one; the uninstaller it writes (only the
program and its panels) is the uninstaller when its path contains "uninst" anywhere,
folder names included. The programs under test are the demo installer, whose
configuration block quellpack wrote, and the uninstaller quellpack extracts from it
exactly as the setup program writes it."""
import shutil

import pytest

from conftest import quellpack

PATHS = ["setup.exe", "Uninst.exe", "UNINSTALL.EXE", "myuninstaller.exe", "Uninstallers/setup.exe"]


@pytest.mark.parametrize("program", ["uninstaller", "setup"])
@pytest.mark.parametrize("relative_path", PATHS)
def test_mode_follows_what_the_program_carries_and_its_path(wine, demo_setup, tmp_path, program, relative_path):
    if program == "uninstaller":
        quellpack("extract", demo_setup, "-C", tmp_path)
        source = tmp_path / "uninst.exe"
        uninstalls = "uninst" in relative_path.lower()
    else:
        source = demo_setup
        uninstalls = False  # never, whatever its path
    title, cls = ("Uninstall", "UnInstallProg") if uninstalls else ("Install", "QuellmarkSetupClass")
    # Below a folder whose own name has no "uninst" in it.
    target = wine.drive_c / "modes" / ("bare" if program == "uninstaller" else "full") / relative_path
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(source, target)
    process = wine.start(target)
    window = wine.wait_window(title=title, cls=cls)
    other = "UnInstallProg" if cls == "QuellmarkSetupClass" else "QuellmarkSetupClass"
    assert wine.find_window(cls=other, visible=False) is None
    wine.screenshot(f"mode-{program}-{relative_path.replace('/', '_')}")
    wine.kill(window["pid"])
    wine.wait_exit(process)

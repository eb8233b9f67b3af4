"""The program decides its mode from its own path: setup, or uninstaller when the
path contains "uninst" anywhere, folder names included. The program under test is
the demo installer, whose configuration block quellpack wrote."""
import shutil

import pytest


@pytest.mark.parametrize("relative_path, title, cls", [
    ("setup.exe", "Install", "QuellmarkSetupClass"),
    ("Uninst.exe", "Uninstall", "UnInstallProg"),
    ("UNINSTALL.EXE", "Uninstall", "UnInstallProg"),
    ("myuninstaller.exe", "Uninstall", "UnInstallProg"),
    ("Uninstallers/setup.exe", "Uninstall", "UnInstallProg"),
])
def test_mode_follows_the_program_path(wine, demo_setup, relative_path, title, cls):
    target = wine.drive_c / "modes" / relative_path
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(demo_setup, target)
    process = wine.start(target)
    window = wine.wait_window(title=title, cls=cls)
    other = "UnInstallProg" if cls == "QuellmarkSetupClass" else "QuellmarkSetupClass"
    assert wine.find_window(cls=other, visible=False) is None
    wine.screenshot(f"mode-{relative_path.replace('/', '_')}")
    wine.kill(window["pid"])
    wine.wait_exit(process)

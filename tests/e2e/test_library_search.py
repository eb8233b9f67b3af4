"""No code from the program's own folder or the current folder: copies of a small
library that records its loading (planted.dll) lie beside the setup program, beside
the uninstaller and in the current folder under the names of the system libraries
the program loads or causes to load. Wine is told to prefer a library found on the
search path to its own (the order Windows uses for libraries outside its known
set), so any load by bare name would take a planted copy. None may ever run, and
the installation and the removal still complete.

One exception, Wine's own: its user32 imports version.dll, and with the native-first
order Wine takes that import from the program's folder while the process starts,
before a line of the program runs. (Windows resolves the imports of its known
system libraries from the system folder only.) So version.dll is planted in the
current folder only."""
import shutil

import pytest

from conftest import WINPROBE, wait_until
from test_install import clean  # noqa: F401  (the fixture)
from test_install import (DEMO_FILES, UNINSTALL_KEY, assert_installed, demo_source, files_below, finish_setup,
                          group_folder, install_dir, startup_link, wait_dialog)

BESIDE_PROGRAM = ["comctl32.dll", "shell32.dll", "ole32.dll", "uxtheme.dll"]
IN_CURRENT_FOLDER = BESIDE_PROGRAM + ["version.dll"]
NATIVE_FIRST = ",".join(name[:-4] for name in IN_CURRENT_FOLDER) + "=n,b"
MARKER = "C:\\planted-ran.txt"


def plant(folder, names):
    folder.mkdir(parents=True, exist_ok=True)
    for name in names:
        shutil.copy(WINPROBE.parent / "planted.dll", folder / name)


@pytest.fixture
def planted(clean):
    """A download folder and a current folder, each with the planted copies, and
    Wine's native-first order for their names. Returns (wine, downloads, current)."""
    wine = clean
    downloads, current = wine.drive_c / "Downloads", wine.drive_c / "Current"
    for folder, names in ((downloads, BESIDE_PROGRAM), (current, IN_CURRENT_FOLDER)):
        shutil.rmtree(folder, ignore_errors=True)
        plant(folder, names)
    marker = wine.host_path(MARKER)
    marker.unlink(missing_ok=True)
    saved = wine.env["WINEDLLOVERRIDES"]
    wine.env["WINEDLLOVERRIDES"] = saved + ";" + NATIVE_FIRST
    yield wine, downloads, current
    wine.kill_all()
    wine.env["WINEDLLOVERRIDES"] = saved
    for folder in (downloads, current):
        shutil.rmtree(folder, ignore_errors=True)


def ran(wine):
    marker = wine.host_path(MARKER)
    return marker.read_text(errors="replace").splitlines() if marker.exists() else []


def test_a_bare_name_load_here_takes_the_planted_copy(planted):
    """The arrangement works: a program that loads a library by its bare name gets
    the copy beside it, and the copy leaves its trace."""
    wine, downloads, current = planted
    probe = shutil.copy(WINPROBE, downloads / "probe.exe")
    assert wine.run(str(probe), "load", "comctl32.dll").stdout.strip() == "failed"  # the copy refuses to load
    assert ran(wine) == ["C:\\Downloads\\comctl32.dll"]


@pytest.mark.parametrize("silent", [False, True], ids=["dialogs", "silent"])
def test_planted_libraries_never_run(planted, demo_setup, silent):
    wine, downloads, current = planted
    setup = shutil.copy(demo_setup, downloads / "setup.exe")
    if silent:
        process = wine.start(setup, "/S", cwd=current)
        assert wine.wait_exit(process, timeout=300) == 0
    else:
        process = wine.start(setup, cwd=current)
        wait_dialog(wine, "Install", item=108)
        wine.keys("Return")
        finish_setup(wine, process, run_product=False)
    assert ran(wine) == []
    # The progress bar's library, COM and the shell all worked: the links are there.
    assert_installed(wine, [(name, demo_source(name)) for name in DEMO_FILES])

    # The uninstaller runs from the install folder: copies planted there too.
    plant(install_dir(wine), BESIDE_PROGRAM)
    uninstaller = install_dir(wine) / "uninst.exe"
    if silent:
        assert wine.wait_exit(wine.start(uninstaller, "/S", cwd=current)) == 0
    else:
        process = wine.start(uninstaller, cwd=current)
        wait_dialog(wine, "Uninstall", item=108)
        wine.keys("Tab", "space")
        wait_dialog(wine, "Finished", item=108)
        wine.keys("Return")
        assert wine.wait_exit(process) == 0
    wait_until(lambda: not uninstaller.exists(), what="the clean-up script to delete the uninstaller")
    assert ran(wine) == []
    assert files_below(install_dir(wine)) == sorted(BESIDE_PROGRAM)
    assert not group_folder(wine).exists() and not startup_link(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None

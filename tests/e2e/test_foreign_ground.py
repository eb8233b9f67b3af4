"""The setup program touches nothing that is not its own. A /D= folder is resolved
as the system resolves it (trailing dots and blanks, "." and "..", links) before it
is checked, recorded and used; a folder the system cannot resolve without guessing is
refused. Nothing is written through a link or junction in the install folder. The
Uninstall entry's command is quoted. A setup program that carries the product's files
never acts as an uninstaller, wherever it lies.

Links: Wine 8 makes none with "mklink /J" or "mklink /D", but shows a Unix symbolic
link inside its drives as a reparse point (FILE_ATTRIBUTE_REPARSE_POINT) and names
its target as the final path; the tests make links so."""
import os
import shutil

import pytest

from conftest import DEMO_FILES, WINPROBE, read_log, unescape, wait_until
from test_install import UNINSTALL_KEY, assert_nothing_registered, forget_product, install_dir, wait_dialog
from test_unattended import run_unattended
from test_deployment import assert_installed_in

APPS = "C:\\Custom Apps"


@pytest.fixture
def ground(wine):
    """The prefix without the demo product and without the folders these tests make."""
    made = [wine.host_path(APPS), wine.host_path("C:\\users\\Public\\My Apps"),
            wine.host_path("C:\\users\\Public\\My.exe"), wine.host_path("C:\\users\\Public\\Uninstall helpers")]

    def remove():
        for path in made:
            if path.is_symlink() or path.is_file():
                path.unlink()
            else:
                shutil.rmtree(path, ignore_errors=True)
    forget_product(wine)
    remove()
    wine.host_path(APPS).mkdir()
    yield wine
    wine.kill_all()
    forget_product(wine)
    remove()


def link(wine, windows_path, target_windows_path):
    """A link at windows_path to target_windows_path, as Wine shows one."""
    os.symlink(wine.host_path(target_windows_path), wine.host_path(windows_path))


def tree(path):
    """Every name below path with its bytes (None for a folder), links not followed."""
    return {str(p.relative_to(path)): (None if p.is_dir() else p.read_bytes()) for p in sorted(path.rglob("*"))}


def test_a_folder_is_resolved_as_the_system_resolves_it_before_it_is_checked(ground, demo_setup):
    wine = ground
    system32 = wine.host_path("C:\\windows\\system32")
    before = {p.name for p in system32.iterdir()}
    link(wine, APPS + "\\ToWindows", "C:\\windows")
    # Each names the Windows folder in a way no comparison of texts sees.
    for folder in ("C:\\Windows.\\System32", "C:\\Windows \\Demo", "C:\\Custom Apps\\..\\Windows.. \\Demo",
                   APPS + "\\ToWindows\\Demo"):
        assert run_unattended(wine, demo_setup, "/S", f"/D={folder}") == (2, []), folder
        assert {p.name for p in system32.iterdir()} == before, folder
        assert not wine.host_path("C:\\windows\\Demo").exists(), folder
        assert_nothing_registered(wine)

    # The folder the system would use is the one recorded: "Demo." is "Demo".
    assert run_unattended(wine, demo_setup, "/S", f"/D={APPS}\\Demo. ") == (0, [])
    assert_installed_in(wine, APPS + "\\Demo")


@pytest.mark.parametrize("folder", [APPS + '\\a"b', APPS + "\\a<b", APPS + "\\a*", APPS + "\\a?b"],
                         ids=["quote", "less", "star", "question"])
def test_a_folder_with_characters_windows_forbids_is_refused(ground, demo_setup, folder):
    wine = ground
    assert run_unattended(wine, demo_setup, "/S", f"/D={folder}") == (2, [])
    assert tree(wine.host_path(APPS)) == {}  # not "a b", "ab" or anything else
    assert_nothing_registered(wine)


# Where the link is, relative to the install folder APPS\Demo, and what it leads to.
LINKS = {"install folder": ("", "C:\\Custom Apps\\Elsewhere"),
         "Samples": ("\\Samples", "C:\\Custom Apps\\Pictures"),
         "a file": ("\\readme.txt", "C:\\Custom Apps\\notes.txt")}


@pytest.mark.parametrize("where", LINKS)
def test_nothing_is_written_through_a_link_in_the_install_folder(ground, demo_setup, where):
    wine = ground
    below, target = LINKS[where]
    apps = wine.host_path(APPS)
    (apps / "Elsewhere").mkdir()
    (apps / "Pictures").mkdir()
    (apps / "Pictures" / DEMO_FILES[4]).write_bytes(b"the user's own picture")
    (apps / "notes.txt").write_bytes(b"the user's notes")
    if below:
        (apps / "Demo").mkdir()
    link(wine, APPS + "\\Demo" + below, target)
    before = tree(apps)

    assert run_unattended(wine, demo_setup, "/S", f"/LOG=C:\\links.txt", f"/D={APPS}\\Demo") == (2, [])
    assert tree(apps) == before  # the link stays, nothing was written through it or beside it
    assert_nothing_registered(wine)
    log = read_log(wine.host_path("C:\\links.txt"))
    wine.host_path("C:\\links.txt").unlink()
    assert f"{APPS}\\Demo{below} is a link or junction: nothing is written through it" in log
    assert log[-1] == "Exit code 2 (not completed)"


def test_the_dialogs_say_which_link_stopped_the_installation(ground, demo_setup):
    wine = ground
    (wine.host_path(APPS) / "Demo").mkdir()
    (wine.host_path(APPS) / "Pictures").mkdir()
    link(wine, APPS + "\\Demo\\Samples", APPS + "\\Pictures")
    process = wine.start(demo_setup, f"/D={APPS}\\Demo")
    wait_dialog(wine, "Install", item=108)
    wine.keys("Return")
    _, text = wait_until(lambda: wine.dialog_text("Install", lambda t: "link or junction" in t),
                         what="the message about the link")
    assert f"{APPS}\\Demo\\Samples" in text
    wine.screenshot("foreign-ground-link")
    wine.keys("Return")
    assert wine.wait_exit(process) == 2
    assert tree(wine.host_path(APPS) / "Pictures") == {}
    assert_nothing_registered(wine)


def test_the_uninstall_command_is_quoted(ground, demo_setup):
    """The system's program list starts the command as it is: unquoted, a folder with
    blanks would start C:\\users\\Public\\My.exe instead of the uninstaller."""
    wine = ground
    folder = "C:\\users\\Public\\My Apps\\Demo"
    assert run_unattended(wine, demo_setup, "/S", f"/D={folder}") == (0, [])
    shutil.copy(WINPROBE, wine.host_path("C:\\users\\Public\\My.exe"))
    key = UNINSTALL_KEY.split("\\", 1)[1]
    assert [unescape(f) for record in wine.probe("starts", key, "UninstallString") for f in record] == [
        folder + "\\uninst.exe"]
    assert run_unattended(wine, wine.host_path(folder + "\\uninst.exe"), "/S") == (0, [])


def test_a_full_setup_program_never_acts_as_uninstaller(ground, demo_setup):
    """A copy of the setup program in a user's "Uninstall helpers" folder beside a file
    of a product file's name: it installs, and the installation and the file stay."""
    wine = ground
    assert run_unattended(wine, demo_setup, "/S") == (0, [])
    helpers = wine.host_path("C:\\users\\Public\\Uninstall helpers")
    helpers.mkdir()
    shutil.copy(demo_setup, helpers / "setup.exe")
    (helpers / "readme.txt").write_bytes(b"the user's own readme")

    assert run_unattended(wine, helpers / "setup.exe", "/S") == (0, [])
    assert tree(helpers) == {"setup.exe": demo_setup.read_bytes(), "readme.txt": b"the user's own readme"}
    assert (install_dir(wine) / "readme.txt").exists()
    assert wine.reg_query(UNINSTALL_KEY) is not None

    # The uninstaller it wrote is still one.
    assert run_unattended(wine, install_dir(wine) / "uninst.exe", "/S") == (0, [])
    assert wine.reg_query(UNINSTALL_KEY) is None

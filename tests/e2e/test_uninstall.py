"""The uninstaller from the outside: the demo installed by its real setup program,
then the uninstaller it wrote, driven by keys under Wine. What it removes, what it
leaves, and the clean-up script that deletes the uninstaller, its folder and itself
once the uninstaller has ended."""
import shutil

import pytest

from conftest import wait_until
from test_install import clean  # noqa: F401  (the fixture)
from test_install import (INSTALL_DIR, UNINSTALL_KEY, cleanup_scripts, files_below, forget_product, group_folder, install,
                          install_dir, link_folder, startup_link, wait_dialog)

CONFIRM_TEXT = ("Welcome to the Demo Paint uninstall program.\n\nThis program will remove all of the files, components "
                "and shortcuts that were installed on your computer by the Demo Paint setup program.\n\n"
                "If you do not want to remove the software, then click on Cancel.")
DONE_TEXT = ("The uninstall program has successfully removed the Demo Paint 2.1 software from your computer.\n\n"
             "If you would like to use this software again, you will need to run the setup program and "
             "re-install it.\n\nPress the OK button.")


def start_uninstaller(wine, path):
    """Starts an uninstaller and waits for its confirmation dialog."""
    process = wine.start(path)
    confirm = wait_dialog(wine, "Uninstall", item=108)
    return process, confirm


def uninstall(wine, path, screenshot=None, done_text=DONE_TEXT):
    """Runs an uninstaller through "Uninstall" and the farewell dialog to its end.
    Returns what was left in the install folder while the farewell dialog showed."""
    process, _ = start_uninstaller(wine, path)
    wine.keys("Tab", "space")  # from "Cancel", the default, to "Uninstall"
    done = wait_dialog(wine, "Finished", item=108)
    assert wine.controls(done)[108]["text"] == done_text
    left_during_farewell = files_below(path.parent)
    if screenshot:
        wine.screenshot(screenshot)
    wine.keys("Return")
    assert wine.wait_exit(process) == 0
    return left_during_farewell


def wait_cleanup(wine, uninstaller):
    """The clean-up script has deleted the uninstaller and then itself."""
    wait_until(lambda: not uninstaller.exists() and not cleanup_scripts(wine), what="the clean-up script to finish")


def product_state(wine):
    """Everything of the product's that an uninstaller could remove."""
    return (files_below(install_dir(wine)), files_below(group_folder(wine)), startup_link(wine).exists(),
            wine.reg_query(UNINSTALL_KEY))


def drive_c_files(wine):
    """Every file and folder on drive C: outside the Windows folder (whose caches
    Wine itself changes)."""
    return {p for p in files_below(wine.drive_c) if not p.startswith("windows")}


UNINSTALL_ROOT = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall"


def machine_snapshot(wine):
    """What an install followed by an uninstall must leave as it found it: the files
    on drive C: and the Uninstall entries of every product."""
    return drive_c_files(wine), wine.run("reg", "query", UNINSTALL_ROOT).stdout


def assert_cleaned_up(wine, uninstaller, before):
    """The clean-up script has run and the machine is as it was in before."""
    wait_cleanup(wine, uninstaller)
    wait_until(lambda: not install_dir(wine).exists(), what="the install folder to go")
    assert machine_snapshot(wine) == before


@pytest.mark.parametrize("keys", [("space",), ("Escape",), ("Return",)], ids=["cancel-button", "escape", "enter"])
def test_cancel_removes_nothing(wine, demo_setup, keys):
    # The earlier cancel tests keep the installation; only a missing one is made.
    if not (install_dir(wine) / "uninst.exe").exists() or wine.reg_query(UNINSTALL_KEY) is None:
        forget_product(wine)
        install(wine, demo_setup, run_product=False)
    before = product_state(wine)
    assert before[2] and before[3]

    process, confirm = start_uninstaller(wine, install_dir(wine) / "uninst.exe")
    controls = wine.controls(confirm)
    assert controls[108]["text"] == CONFIRM_TEXT
    assert (controls[2]["text"], controls[1]["text"]) == ("Cancel", "Uninstall")
    if keys == ("space",):
        wine.screenshot("uninstall-confirm")
    wine.keys(*keys)  # the focus and the default are on "Cancel"
    assert wine.wait_exit(process) == 1  # cancelled

    assert product_state(wine) == before
    assert not cleanup_scripts(wine)


@pytest.fixture(params=["nt", "win98"])
def platform_family(request, clean):
    """The uninstaller as Wine shows it a Windows NT (the script is started as it
    is) or a Windows 98 (the script runs through the COMSPEC command processor)."""
    wine = clean
    key = "HKCU\\Software\\Wine\\AppDefaults\\uninst.exe"
    if request.param == "win98":
        wine.reg_add(key, "Version", "win98")
    yield wine
    wine.reg_delete(key)


def test_install_and_uninstall_leave_nothing_behind(platform_family, demo_setup):
    wine = platform_family
    before = machine_snapshot(wine)
    install(wine, demo_setup, run_product=False)
    # The help viewer's index files beside the help file go with it.
    for name in ("Guide.gid", "Guide.fts"):
        (install_dir(wine) / name).write_bytes(b"index")
    assert startup_link(wine).exists()

    uninstaller = install_dir(wine) / "uninst.exe"
    left = uninstall(wine, uninstaller, screenshot="uninstall-finished")
    # Removed before the farewell: every listed file but the running uninstaller,
    # "Samples", the links with their folders, the Uninstall key, the Startup link.
    assert left == ["uninst.exe"]
    assert not group_folder(wine).exists()
    assert not startup_link(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None

    assert_cleaned_up(wine, uninstaller, before)


def test_what_is_not_the_products_stays(clean, demo_setup):
    """A file the product made keeps the install folder; a link of another product
    keeps the group folder. The script deletes the uninstaller and itself all the
    same."""
    wine = clean
    install(wine, demo_setup, run_product=False)
    (install_dir(wine) / "settings.ini").write_text("[view]\r\nzoom=2\r\n")
    (group_folder(wine) / "Other Product.lnk").write_bytes(b"another product's link")

    uninstaller = install_dir(wine) / "uninst.exe"
    # The farewell says that the user's own file stays, and where.
    kept = DONE_TEXT.replace("Press the OK", "1 file of your own was kept in C:\\Program Files\\Quellmark.\n\nPress the OK")
    uninstall(wine, uninstaller, done_text=kept)
    wait_cleanup(wine, uninstaller)

    assert files_below(install_dir(wine)) == ["settings.ini"]
    assert files_below(group_folder(wine)) == ["Other Product.lnk"]
    assert not link_folder(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None


def test_a_copied_uninstaller_removes_the_files_of_its_own_folder_only(clean, demo_setup):
    wine = clean
    install(wine, demo_setup, run_product=False)
    installed = files_below(install_dir(wine))

    # A copy of the uninstaller and of some listed files in another folder.
    elsewhere = wine.drive_c / "Copied Product"
    for relative in ("uninst.exe", "readme.txt", "Guide.hlp", "Samples/sunset.bmp"):
        (elsewhere / relative).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(install_dir(wine) / relative, elsewhere / relative)

    uninstaller = elsewhere / "uninst.exe"
    assert uninstall(wine, uninstaller) == ["uninst.exe"]
    wait_cleanup(wine, uninstaller)
    wait_until(lambda: not elsewhere.exists(), what="the copy's folder to go")

    # Nothing of the installation where the setup put it was the copy's to remove: its
    # files, its links, its Startup link and its Uninstall entry (which names the
    # installation's folder, not the copy's) all stay, and its own uninstaller still
    # removes it.
    assert files_below(install_dir(wine)) == installed
    assert group_folder(wine).exists() and startup_link(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY)["InstallLocation"][1] == INSTALL_DIR
    uninstall(wine, install_dir(wine) / "uninst.exe")
    wait_cleanup(wine, install_dir(wine) / "uninst.exe")
    assert not group_folder(wine).exists() and not startup_link(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None


SHELL_FOLDERS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"


@pytest.fixture
def shell_folders(clean):
    """The Shell Folders values, put back after the test."""
    wine = clean
    saved = wine.reg_query(SHELL_FOLDERS)
    yield wine, {name: wine.host_path(value) for name, (_, value) in saved.items() if value[1:3] == ":\\"}
    for name in ("Programs", "StartUp"):
        kind, value = saved[name]
        wine.reg_add(SHELL_FOLDERS, name, value, kind)


def test_links_follow_the_shell_folders_key(shell_folders, demo_setup):
    """A "Programs" value that refers to an environment variable is expanded, for
    making the links and for removing them; without a "StartUp" value there is no
    Startup link, and no link lands anywhere else instead."""
    wine, standard = shell_folders
    profile = wine.run("cmd", "/c", "echo %USERPROFILE%").stdout.strip()
    expanded = wine.host_path(profile + "\\Expanded Programs")
    expanded.mkdir(exist_ok=True)
    wine.reg_add(SHELL_FOLDERS, "Programs", "%USERPROFILE%\\Expanded Programs", "REG_EXPAND_SZ")
    wine.run("reg", "delete", SHELL_FOLDERS, "/v", "StartUp", "/f")

    install(wine, demo_setup, run_product=False)
    assert files_below(expanded) == ["Quellmark", "Quellmark/Demo Paint", "Quellmark/Demo Paint/Demo Paint Help.lnk",
                                     "Quellmark/Demo Paint/Demo Paint.lnk",
                                     "Quellmark/Demo Paint/Uninstall Demo Paint.lnk"]
    assert not (standard["Programs"] / "Quellmark").exists()
    assert not (standard["StartUp"] / "Demo Paint.lnk").exists()
    assert not (wine.drive_c / "Demo Paint.lnk").exists()
    assert wine.reg_query(UNINSTALL_KEY) is not None

    uninstaller = install_dir(wine) / "uninst.exe"
    uninstall(wine, uninstaller)
    wait_cleanup(wine, uninstaller)
    assert files_below(expanded) == []
    assert wine.reg_query(UNINSTALL_KEY) is None
    expanded.rmdir()

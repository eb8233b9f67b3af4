"""The switches administrators use: /D=PATH chooses the install folder (the last
argument, blanks allowed without quotes) for /S and for the dialogs, and everything
follows it: files, links, the Uninstall entry, the finish text, the uninstaller;
/LOG=PATH writes one line per action. A folder that cannot be used installs nothing."""
import os
import shutil

import pytest

from conftest import DEMO_FILES, read_log, wait_until
from test_install import (UNINSTALL_KEY, assert_nothing_registered, cleanup_scripts, forget_product, link_folder, lnk,
                          wait_dialog)
from test_unattended import run_unattended

CHOSEN = "C:\\Custom Apps\\Demo Paint Folder"


@pytest.fixture
def chosen(wine):
    """The prefix without the demo product, and without the chosen folder's parent."""
    forget_product(wine)
    parent = wine.host_path("C:\\Custom Apps")

    def remove():
        shutil.rmtree(parent, ignore_errors=True)
    remove()
    yield wine
    wine.kill_all()
    forget_product(wine)
    remove()


def assert_installed_in(wine, folder_windows):
    folder = wine.host_path(folder_windows)
    assert sorted(p.name for p in folder.iterdir()) == sorted(["uninst.exe", "DemoPaint.exe", "readme.txt", "Guide.hlp",
                                                               "Samples"])
    assert sorted(p.name for p in (folder / "Samples").iterdir()) == sorted(DEMO_FILES[3:])
    entry = wine.reg_query(UNINSTALL_KEY)
    assert entry["InstallLocation"] == ("REG_SZ", folder_windows)
    assert entry["UninstallString"] == ("REG_SZ", f'"{folder_windows}\\uninst.exe"')
    assert entry["QuietUninstallString"] == ("REG_SZ", f'"{folder_windows}\\uninst.exe" /S')
    assert lnk(link_folder(wine) / "Demo Paint.lnk")["Local path"] == folder_windows + "\\DemoPaint.exe"
    return folder


def test_unattended_install_into_a_chosen_folder_and_back_out(chosen, demo_setup):
    """The command line as a deployment tool writes it: the folder's blanks unquoted."""
    wine = chosen
    setup = "Z:" + str(demo_setup).replace("/", "\\")
    result = wine.run("cmd", "/c", f"{setup} /S /D={CHOSEN}", timeout=300, check=False)
    assert result.returncode == 0, result.stderr
    folder = assert_installed_in(wine, CHOSEN)
    assert not wine.host_path("C:\\Program Files\\Quellmark").exists()

    # The quiet uninstall string as a deployment tool runs it.
    assert run_unattended(wine, folder / "uninst.exe", "/S") == (0, [])
    # The folder made above it for /D= goes with it (it was not there before).
    wait_until(lambda: not wine.host_path("C:\\Custom Apps").exists(), what="the chosen folder to go")
    assert_nothing_registered(wine)


def test_the_dialogs_follow_a_chosen_folder(chosen, demo_setup):
    wine = chosen
    process = wine.start(demo_setup, f"/D={CHOSEN}")  # passed on in quotes: "/D=C:\..."
    wait_dialog(wine, "Install", item=108)
    wine.keys("Return")
    finished = wait_dialog(wine, "Finished", item=108, timeout=300)
    assert f"can be found in {CHOSEN}\\Samples" in wine.controls(finished)[108]["text"]
    wine.keys("Tab", "space", "Return")  # the "Run" box off
    assert wine.wait_exit(process) == 0
    assert_installed_in(wine, CHOSEN)


BAD_FOLDERS = ["Relative\\Folder", "C:\\", "C:\\windows\\Demo", "C:\\Apps\\CON", "C:\\Apps\\..\\Windows",
               "\\\\server\\share\\Demo", "C:\\" + "x" * 250]


@pytest.mark.parametrize("folder", BAD_FOLDERS, ids=["relative", "root", "windows", "device", "dots", "unc", "long"])
def test_a_folder_that_cannot_be_used_installs_nothing(chosen, demo_setup, folder):
    wine = chosen
    assert run_unattended(wine, demo_setup, "/S", f"/D={folder}") == (2, [])
    assert not wine.host_path("C:\\Program Files\\Quellmark").exists()
    assert_nothing_registered(wine)


def test_the_dialogs_say_why_a_folder_cannot_be_used(chosen, demo_setup):
    wine = chosen
    process = wine.start(demo_setup, "/D=Relative Folder")

    wait_until(lambda: wine.dialog_text("Install", lambda text: "cannot be used" in text and "Relative Folder" in text),
               what="the message about the folder")
    wine.screenshot("deployment-bad-folder")
    wine.keys("Return")
    assert wine.wait_exit(process) == 2
    assert_nothing_registered(wine)


def test_the_log_has_a_line_per_action(chosen, demo_setup, tmp_path):
    wine = chosen
    assert run_unattended(wine, demo_setup, "/S", "/LOG=C:\\setup log.txt", f"/D={CHOSEN}") == (0, [])
    log = read_log(wine.host_path("C:\\setup log.txt"))
    assert log[0].startswith("Started: ")
    assert any(line.startswith("Install folder from /D=" + CHOSEN) for line in log)
    assert any(line.startswith("Folder created: C:\\Custom Apps") for line in log)
    for name in ("uninst.exe", "DemoPaint.exe", "Samples\\colors.txt"):
        assert any(line.startswith(f"Wrote {CHOSEN}\\{name} (") for line in log), name
    assert any(line.startswith("Link ") and f"Demo Paint.lnk to {CHOSEN}\\DemoPaint.exe: ok" in line for line in log)
    assert any(line.startswith("Registry value DisplayName of SOFTWARE\\") and line.endswith(": ok") for line in log)
    assert log[-1] == "Exit code 0 (done)"

    # An installation that fails logs why, and every file it takes back.
    forget_product(wine)
    shutil.rmtree(wine.host_path(CHOSEN))
    wine.host_path(CHOSEN + "\\readme.txt").mkdir(parents=True)
    assert run_unattended(wine, demo_setup, "/S", "/LOG=C:\\failed.txt", f"/D={CHOSEN}") == (2, [])
    log = read_log(wine.host_path("C:\\failed.txt"))
    assert any(line.startswith(f"Could not make {CHOSEN}\\readme.txt: error ") for line in log)
    assert f"Rollback: deleted {CHOSEN}\\uninst.exe" in log
    assert log[-1] == "Exit code 2 (not completed)"
    for name in ("setup log.txt", "failed.txt"):
        wine.host_path("C:\\" + name).unlink()


def test_a_log_is_added_to_and_never_written_through_another_name(chosen, demo_setup):
    """An existing log keeps its lines, the setup program's and the uninstaller's go
    after them; a name that is one of several names of a file (a hard link to
    another program's file) is no log: that file stays as it was."""
    wine = chosen
    log = wine.host_path("C:\\kept log.txt")
    log.write_bytes(b"an earlier line\r\n")
    theirs = wine.host_path("C:\\their file.txt")
    theirs.write_bytes(b"another program's data\r\n")
    linked = wine.host_path("C:\\linked log.txt")
    os.link(theirs, linked)
    try:
        assert run_unattended(wine, demo_setup, "/S", "/LOG=C:\\kept log.txt", f"/D={CHOSEN}") == (0, [])
        uninstaller = wine.host_path(CHOSEN) / "uninst.exe"
        assert run_unattended(wine, uninstaller, "/S", "/LOG=C:\\kept log.txt") == (0, [])
        lines = read_log(log, lines_before=1)
        assert lines[0] == "an earlier line"
        starts = [i for i, line in enumerate(lines) if line.startswith("Started: ")]
        assert len(starts) == 2 and starts[0] == 1
        assert "uninst.exe" in lines[starts[1]]
        assert [line for line in lines if line.startswith("Exit code")] == ["Exit code 0 (done)"] * 2
        wait_until(lambda: not uninstaller.exists() and not cleanup_scripts(wine), what="the clean-up script")

        assert run_unattended(wine, demo_setup, "/S", "/LOG=C:\\linked log.txt", f"/D={CHOSEN}") == (0, [])
        assert theirs.read_bytes() == b"another program's data\r\n"
        assert wine.reg_query(UNINSTALL_KEY) is not None
    finally:
        for path in (log, theirs, linked):
            path.unlink(missing_ok=True)


@pytest.mark.parametrize("there_before, record, gone_after", [
    ("C:\\Custom Apps\\Demo Paint Folder", "0x100", []),  # an empty folder chosen: it stays
    ("C:\\Custom Apps", "0x101", [CHOSEN]),
    (None, "0x102", [CHOSEN, "C:\\Custom Apps"]),        # and the folder made above it goes too
], ids=["chosen-folder-there", "parent-there", "nothing-there"])
def test_the_uninstaller_removes_only_the_folders_the_installation_made(chosen, demo_setup, there_before, record,
                                                                        gone_after):
    wine = chosen
    if there_before:
        wine.host_path(there_before).mkdir(parents=True)
    assert run_unattended(wine, demo_setup, "/S", f"/D={CHOSEN}") == (0, [])
    assert wine.reg_query(UNINSTALL_KEY, "CreatedFolders") == {"CreatedFolders": ("REG_DWORD", record)}
    uninstaller = wine.host_path(CHOSEN) / "uninst.exe"
    assert run_unattended(wine, uninstaller, "/S") == (0, [])
    wait_until(lambda: not uninstaller.exists() and not cleanup_scripts(wine), what="the clean-up script")
    for folder in gone_after:
        wait_until(lambda: not wine.host_path(folder).exists(), what=f"{folder} to go")
    if there_before:
        assert wine.host_path(there_before).is_dir()
        assert list(wine.host_path(there_before).iterdir()) == []
    assert wine.reg_query(UNINSTALL_KEY) is None


def test_an_installation_without_a_record_is_removed_as_always(chosen, demo_setup):
    """An entry without the record (written by an earlier setup program): the
    install folder and Samples go when empty, no folder above them."""
    wine = chosen
    assert run_unattended(wine, demo_setup, "/S", f"/D={CHOSEN}") == (0, [])
    wine.reg_delete(UNINSTALL_KEY, "CreatedFolders")
    uninstaller = wine.host_path(CHOSEN) / "uninst.exe"
    assert run_unattended(wine, uninstaller, "/S") == (0, [])
    wait_until(lambda: not wine.host_path(CHOSEN).exists(), what="the install folder to go")
    assert wine.host_path("C:\\Custom Apps").is_dir()


def test_a_log_that_cannot_be_opened_stops_nothing(chosen, demo_setup):
    wine = chosen
    assert run_unattended(wine, demo_setup, "/S", "/LOG=Z:\\no\\such\\folder\\log.txt") == (0, [])
    assert wine.reg_query(UNINSTALL_KEY) is not None

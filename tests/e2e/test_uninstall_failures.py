"""The uninstaller when it cannot remove everything, and where its clean-up script
goes. Each case runs with /S and with the dialogs, and checks what the user was
told, the exit code, what is gone and what stays:

- a listed file held open by another program: with the dialogs it is named with
  Retry (which deletes it once the holder let go) and Cancel; a file that stays is
  named among what stays, the uninstaller, its link and the Uninstall entry stay
  with it, exit code 2; once the holder is gone, running the uninstaller again
  removes everything;
- the running product: asked to close (WM_CLOSE) first; one that will not close
  keeps everything, exit code 2 under /S, 1 after Cancel with the dialogs;
- a link held open, and an Uninstall entry that another program put a key below:
  they stay and are named, with the uninstaller, which stays with the entry;
- read-only files: removed as any other, the uninstaller included;
- a Samples folder replaced by a link: nothing is deleted through it;
- the clean-up script: in the temporary folder under a name of its own, whatever
  the current folder (a read-only drive, another drive); files of its old name
  planted beforehand neither used nor run; two products removed at once; no place
  at all for it (then the uninstaller stays, and says so)."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import DEMO_FILES, WINPROBE, build_setup, demo_manifest, demo_source, wait_until
from test_install import clean  # noqa: F401  (the fixture)
from test_install import (INSTALL_DIR, TRACE, UNINSTALL_KEY, UNINSTALLER, cleanup_scripts, files_below, group_folder,
                          install_dir, link_folder, startup_link, temp_folder, wait_dialog)
from test_uninstall import DONE_TEXT, SHELL_FOLDERS, assert_cleaned_up, machine_snapshot

MESSAGE_BOX_TEXT = 65535  # the message box's text control
HEAD = "Demo Paint 2.1 was not removed completely. These files are still there:\n\n"
TAIL = "\nClose the program that uses them, then run the uninstall program again."
ALL_LINKS = ["Demo Paint Help.lnk", "Demo Paint.lnk", "Uninstall Demo Paint.lnk"]


def incomplete_text(*paths):
    return HEAD + "".join(path + "\n" for path in paths) + TAIL


def install_silently(wine, setup):
    assert wine.wait_exit(wine.start(setup, "/S"), timeout=300) == 0
    assert wine.reg_query(UNINSTALL_KEY) is not None


def held_text(path):
    return f"Another program is using\n\n{path}\n\nClose that program, then click Retry."


def run_uninstaller(wine, path, silent, cwd=None, at_the_end=None, held=()):
    """Runs an uninstaller to its end: with /S, or through "Uninstall" and whatever
    it shows last (the farewell dialog or a message box), which is left with Return.
    With the dialogs, each file another program holds is asked about first: held
    names them in the order asked, and each is answered with Cancel. at_the_end()
    runs while that last window shows. Returns the exit code and what the user was
    told: (title, text), None under /S."""
    if silent:
        return wine.wait_exit(wine.start(path, "/S", cwd=cwd), timeout=300), None
    process = wine.start(path, cwd=cwd)
    wait_dialog(wine, "Uninstall", item=108)
    wine.keys("Tab", "space")  # from "Cancel", the default, to "Uninstall"
    asked = {}  # question window -> its text

    def last_window():
        for window in wine.windows():
            if window["cls"] != "#32770" or not window["visible"]:
                continue
            item = {"Finished": 108, "Uninstall": MESSAGE_BOX_TEXT}.get(window["title"])
            text = (wine.controls_if_open(window) or {}).get(item, {}).get("text") if item else None
            if text and text.startswith("Another program is using"):
                if window["hwnd"] not in asked:
                    asked[window["hwnd"]] = text
                    wine.keys("Escape")  # Cancel: the file stays
                return None
            if text:
                return window["title"], text
        return None
    told = wait_until(last_window, 120, what="the farewell dialog or the message")
    assert list(asked.values()) == [held_text(name) for name in held]
    if at_the_end:
        at_the_end()
    wine.keys("Return")
    return wine.wait_exit(process), told


def told_incomplete(silent, told, *paths):
    return told is None if silent else told == ("Uninstall", incomplete_text(*paths))


def told_done(silent, told):
    return told is None if silent else told == ("Finished", DONE_TEXT)


def assert_no_cleanup_script(wine, uninstaller):
    """After the uninstaller has ended: no clean-up script runs, and none ran. The
    script is a command processor that starts before the uninstaller ends and keeps
    running until the uninstaller's file is gone; so with no command processor left,
    an uninstaller that is still there proves that no script ever started."""
    assert "cmd.exe" not in [name.lower() for name in wine.running_programs()]
    assert uninstaller.exists()


def assert_stays(wine, files, links, startup):
    """After an incomplete removal: the files that stay and the uninstaller, its link,
    the Uninstall entry; everything else removed. No clean-up script ran."""
    assert files_below(install_dir(wine)) == sorted(files + ["uninst.exe"])
    assert sorted(p.name for p in link_folder(wine).iterdir()) == sorted(links + ["Uninstall Demo Paint.lnk"])
    assert startup_link(wine).exists() == startup
    assert wine.reg_query(UNINSTALL_KEY) is not None
    assert_no_cleanup_script(wine, install_dir(wine) / "uninst.exe")


@pytest.fixture(params=[True, False], ids=["silent", "dialogs"])
def silent(request):
    return request.param


@pytest.fixture
def installed(clean, demo_setup):
    """The demo installed with /S; yields (wine, the machine as it was before)."""
    wine = clean
    before = machine_snapshot(wine)
    install_silently(wine, demo_setup)
    yield wine, before


# --- files that stay ----------------------------------------------------------------


def test_a_file_held_open_stays_named_and_keeps_the_uninstaller(installed, silent):
    wine, before = installed
    uninstaller = install_dir(wine) / "uninst.exe"
    holder = wine.hold(INSTALL_DIR + "\\readme.txt")

    code, told = run_uninstaller(wine, uninstaller, silent, held=[INSTALL_DIR + "\\readme.txt"])
    assert code == 2
    assert told_incomplete(silent, told, INSTALL_DIR + "\\readme.txt")
    # The program and the help file went, with their links and the Startup link.
    assert_stays(wine, ["readme.txt"], [], startup=False)

    wine.release(holder)
    assert run_uninstaller(wine, uninstaller, silent=True) == (0, None)
    assert_cleaned_up(wine, uninstaller, before)


def test_retry_deletes_a_file_once_its_holder_let_go(installed):
    wine, before = installed
    uninstaller = install_dir(wine) / "uninst.exe"
    holder = wine.hold(INSTALL_DIR + "\\readme.txt")
    process = wine.start(uninstaller)
    wait_dialog(wine, "Uninstall", item=108)
    wine.keys("Tab", "space")
    wait_until(lambda: wine.dialog_text("Uninstall", lambda text: text == held_text(INSTALL_DIR + "\\readme.txt")),
               120, what="the question about the held file")
    wine.screenshot("uninstall-file-held")
    wine.release(holder)
    wine.run(str(WINPROBE), "windows", check=False)  # let the server see the holder go
    wine.keys("Return")  # Retry, the default
    wait_dialog(wine, "Finished", item=108)
    wine.keys("Return")
    assert wine.wait_exit(process) == 0
    assert_cleaned_up(wine, uninstaller, before)


def test_the_running_product_is_closed_first(installed, silent):
    """The product gets WM_CLOSE, as from its close box: one that ignores the quit
    message still closes, and everything is removed."""
    wine, before = installed
    uninstaller = install_dir(wine) / "uninst.exe"
    product = wine.start(install_dir(wine) / "DemoPaint.exe", "/stubborn")
    wine.wait_window(cls="DemoPaintMain")

    code, told = run_uninstaller(wine, uninstaller, silent)
    assert code == 0 and told_done(silent, told)
    assert wine.wait_exit(product) == 0
    wine.host_path(TRACE).unlink()
    assert_cleaned_up(wine, uninstaller, before)


def test_a_product_that_will_not_close_keeps_everything(installed, silent):
    """A product window that stays (its user did not let it close): under /S exit code
    2, with the dialogs the product is named with Retry and Cancel, and Cancel ends
    the run with exit code 1. Nothing is removed either way."""
    wine, before = installed
    uninstaller = install_dir(wine) / "uninst.exe"
    installed_files = files_below(install_dir(wine))
    window = wine.product_window("DemoPaintMain", refuse=True)
    if silent:
        assert wine.wait_exit(wine.start(uninstaller, "/S"), timeout=300) == 2
    else:
        process = wine.start(uninstaller)
        wait_dialog(wine, "Uninstall", item=108)
        wine.keys("Tab", "space")
        _, text = wait_until(lambda: wine.dialog_text("Uninstall", lambda t: "still running" in t), 120,
                             what="the question about the running product")
        assert text == "Demo Paint is still running.\n\nClose it, then click Retry.  Cancel changes nothing."
        wine.screenshot("uninstall-product-running")
        wine.keys("Escape")  # Cancel
        assert wine.wait_exit(process) == 1
    assert files_below(install_dir(wine)) == installed_files
    assert sorted(p.name for p in link_folder(wine).iterdir()) == ALL_LINKS
    assert startup_link(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is not None

    wine.release(window)
    assert run_uninstaller(wine, uninstaller, silent=True) == (0, None)
    assert_cleaned_up(wine, uninstaller, before)


def test_many_files_that_stay_are_named_a_few_and_counted(installed):
    """Every file held: the first four by name, the others counted."""
    wine, _ = installed
    names = ["DemoPaint.exe", "readme.txt", "Guide.hlp", "Samples\\sunset.bmp", "Samples\\forest.bmp",
             "Samples\\harbour.bmp", "Samples\\colors.txt"]
    for name in names:
        wine.hold(INSTALL_DIR + "\\" + name)
    code, told = run_uninstaller(wine, install_dir(wine) / "uninst.exe", silent=False,
                                 held=[INSTALL_DIR + "\\" + name for name in names])
    assert code == 2
    assert told == ("Uninstall", HEAD + "".join(INSTALL_DIR + "\\" + name + "\n" for name in names[:4]) +
                    "and 3 more\n" + TAIL)
    assert sorted(p.name for p in link_folder(wine).iterdir()) == ALL_LINKS
    assert startup_link(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is not None


def assert_only_the_uninstaller_stays(wine, uninstaller, links):
    """After a removal that left a link or the Uninstall entry: every file but the
    uninstaller gone, the links named still there, the entry kept, and no clean-up
    script deleting the uninstaller."""
    assert files_below(install_dir(wine)) == ["uninst.exe"]
    assert (sorted(p.name for p in link_folder(wine).iterdir()) if link_folder(wine).exists() else []) == links
    assert not startup_link(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is not None
    assert_no_cleanup_script(wine, uninstaller)


def test_a_link_held_open_stays_named_with_the_uninstaller(installed, silent):
    wine, before = installed
    uninstaller = install_dir(wine) / "uninst.exe"
    programs = wine.reg_query(SHELL_FOLDERS, "Programs")["Programs"][1]
    link = programs + "\\Quellmark\\Demo Paint\\Demo Paint Help.lnk"
    holder = wine.hold(link)

    code, told = run_uninstaller(wine, uninstaller, silent)
    assert code == 2
    assert told_incomplete(silent, told, link, UNINSTALLER)
    assert_only_the_uninstaller_stays(wine, uninstaller, ["Demo Paint Help.lnk"])

    wine.release(holder)
    assert run_uninstaller(wine, uninstaller, silent=True) == (0, None)
    assert_cleaned_up(wine, uninstaller, before)


def test_an_uninstall_entry_with_a_key_of_another_program_stays_named(installed, silent):
    """The entry cannot be deleted while another program's key is below it."""
    wine, before = installed
    uninstaller = install_dir(wine) / "uninst.exe"
    wine.run("reg", "add", UNINSTALL_KEY + "\\Other", "/f")

    code, told = run_uninstaller(wine, uninstaller, silent)
    assert code == 2
    assert told_incomplete(silent, told, UNINSTALL_KEY.split("\\", 1)[1], UNINSTALLER)
    assert_only_the_uninstaller_stays(wine, uninstaller, [])

    wine.reg_delete(UNINSTALL_KEY + "\\Other")
    assert run_uninstaller(wine, uninstaller, silent=True) == (0, None)
    assert_cleaned_up(wine, uninstaller, before)


def test_read_only_files_are_removed(installed, silent):
    wine, before = installed
    uninstaller = install_dir(wine) / "uninst.exe"
    for name in ("Guide.hlp", "Samples\\sunset.bmp", "uninst.exe"):
        wine.run("cmd", "/c", "attrib", "+r", INSTALL_DIR + "\\" + name)
    assert "R" in wine.run("cmd", "/c", "attrib", INSTALL_DIR + "\\Guide.hlp").stdout.split(INSTALL_DIR)[0]

    code, told = run_uninstaller(wine, uninstaller, silent)
    assert (code, told_done(silent, told)) == (0, True)
    assert_cleaned_up(wine, uninstaller, before)


# --- links and junctions inside the install folder -----------------------------------


def test_a_samples_folder_replaced_by_a_link_is_not_followed(installed, silent, tmp_path):
    """Samples made a link to the user's pictures, which hold files of the same names:
    nothing is deleted through the link; the link stays, is named, and keeps the
    uninstaller and its entry (exit code 2). Wine shows a Unix symbolic link inside
    the prefix as a reparse point, as Windows shows a junction or a folder link."""
    wine, before = installed
    uninstaller = install_dir(wine) / "uninst.exe"
    pictures = wine.drive_c / "users" / "Public" / "Pictures-u24"
    pictures.mkdir(parents=True)
    samples = install_dir(wine) / "Samples"
    theirs = {}
    for installed_file in samples.iterdir():
        theirs[installed_file.name] = b"the user's own " + installed_file.name.encode()
        (pictures / installed_file.name).write_bytes(theirs[installed_file.name])
    shutil.rmtree(samples)
    samples.symlink_to(pictures, target_is_directory=True)
    try:
        code, told = run_uninstaller(wine, uninstaller, silent)
        assert code == 2
        assert told_incomplete(silent, told, INSTALL_DIR + "\\Samples")
        assert {p.name: p.read_bytes() for p in pictures.iterdir()} == theirs
        assert samples.is_symlink()
        assert sorted(p.name for p in install_dir(wine).iterdir()) == ["Samples", "uninst.exe"]
        assert wine.reg_query(UNINSTALL_KEY) is not None
        assert_no_cleanup_script(wine, uninstaller)

        # The user takes the link away; the next run removes the rest.
        samples.unlink()
        assert run_uninstaller(wine, uninstaller, silent=True) == (0, None)
        shutil.rmtree(pictures)
        assert_cleaned_up(wine, uninstaller, before)
    finally:
        if samples.is_symlink():
            samples.unlink()
        shutil.rmtree(pictures, ignore_errors=True)


# --- where the clean-up script goes ------------------------------------------------------


@pytest.fixture
def drive(wine):
    """Maps drive letters to folders through the prefix's dosdevices; removed after."""
    made = []

    def map_drive(letter, folder):
        link = wine.prefix / "dosdevices" / f"{letter}:"
        link.unlink(missing_ok=True)
        link.symlink_to(folder)
        made.append(link)
        return f"{letter.upper()}:\\"
    yield map_drive
    for link in made:
        link.unlink(missing_ok=True)


@pytest.fixture
def read_only_folder(tmp_path):
    """A folder no one can write to, the superuser included: a read-only mount."""
    folder = tmp_path / "read-only"
    folder.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", str(folder)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        if os.geteuid() != 0:
            pytest.skip("a read-only drive needs a read-only mount, which needs root")
        pytest.fail("the read-only mount failed: " + mounted.stderr.strip())
    yield folder
    subprocess.run(["umount", str(folder)], check=False)


def script_waiting(wine):
    """A check, made while the farewell dialog shows: this run's clean-up script waits
    in the temporary folder under a name of its own, still empty (its text is written
    only when it starts), and no other program can write into it meanwhile."""
    def check():
        scripts = cleanup_scripts(wine)
        assert len(scripts) == 1 and scripts[0].parent == wine.host_path(temp_folder(wine)), scripts
        assert re.fullmatch(r"DelUS-\d+-0\.bat", scripts[0].name), scripts[0].name
        windows_path = temp_folder(wine) + "\\" + scripts[0].name
        wine.run("cmd", "/c", "echo echo written> C:\\written.txt>>" + windows_path, check=False)
        assert scripts[0].read_bytes() == b""
    return check


def test_a_current_folder_on_a_read_only_drive(installed, silent, drive, read_only_folder):
    wine, before = installed
    drive("r", read_only_folder)
    uninstaller = install_dir(wine) / "uninst.exe"
    code, told = run_uninstaller(wine, uninstaller, silent, cwd=read_only_folder,
                                 at_the_end=script_waiting(wine))
    assert (code, told_done(silent, told)) == (0, True)
    assert_cleaned_up(wine, uninstaller, before)


def test_a_current_folder_on_another_drive(installed, silent, drive, tmp_path):
    wine, before = installed
    other = tmp_path / "other-drive"
    other.mkdir()
    drive("q", other)
    uninstaller = install_dir(wine) / "uninst.exe"

    def nothing_on_the_other_drive():
        script_waiting(wine)()
        assert list(other.iterdir()) == []
    code, told = run_uninstaller(wine, uninstaller, silent, cwd=other, at_the_end=nothing_on_the_other_drive)
    assert (code, told_done(silent, told)) == (0, True)
    assert_cleaned_up(wine, uninstaller, before)
    assert list(other.iterdir()) == []


def test_a_planted_script_is_never_used(installed, silent):
    """Files of the names the script once had, one in the root of drive C: and one in
    the temporary folder, each with commands of their own: neither is written, nor
    run, nor deleted."""
    wine, before = installed
    uninstaller = install_dir(wine) / "uninst.exe"
    planted = [wine.host_path("C:\\DelUS.bat"), wine.host_path(temp_folder(wine)) / "DelUS.bat"]
    text = b"echo planted> C:\\planted.txt\r\n"
    for path in planted:
        path.write_bytes(text)
    try:
        code, told = run_uninstaller(wine, uninstaller, silent)
        assert (code, told_done(silent, told)) == (0, True)
        wait_until(lambda: not uninstaller.exists() and set(cleanup_scripts(wine)) == set(planted),
                   what="the clean-up script to finish")
        wait_until(lambda: not install_dir(wine).exists(), what="the install folder to go")
        assert [path.read_bytes() for path in planted] == [text, text]
        assert not wine.host_path("C:\\planted.txt").exists()
    finally:
        for path in planted:
            path.unlink(missing_ok=True)
    assert machine_snapshot(wine) == before


def test_two_products_removed_at_once_both_go(installed, tmp_path):
    """A second product removed from start to end while the first one's farewell
    dialog shows, its clean-up script prepared: each script deletes its own
    uninstaller and folder."""
    wine, before = installed
    manifest = demo_manifest(tmp_path / "other", files=[(name, demo_source(name), "auto") for name in DEMO_FILES[:3]])
    manifest.write_text(manifest.read_text().replace('"Demo Paint"', '"Other Paint"')
                        .replace('"Quellmark"', '"Otherware"').replace('"DemoPaintMain"', '"OtherPaintMain"'))
    other_setup = build_setup(manifest, tmp_path / "other" / "setup.exe")
    assert wine.wait_exit(wine.start(other_setup, "/S"), timeout=300) == 0
    other_dir = wine.host_path("C:\\Program Files\\Otherware")
    assert (other_dir / "uninst.exe").exists()
    uninstaller = install_dir(wine) / "uninst.exe"

    def the_other_goes_meanwhile():
        assert wine.wait_exit(wine.start(other_dir / "uninst.exe", "/S"), timeout=300) == 0
        wait_until(lambda: not other_dir.exists(), what="the other product's folder to go")
    code, told = run_uninstaller(wine, uninstaller, silent=False, at_the_end=the_other_goes_meanwhile)
    assert (code, told_done(False, told)) == (0, True)
    assert_cleaned_up(wine, uninstaller, before)


@pytest.fixture
def no_temp_folder(wine):
    """The temporary folder replaced by a file of its name, where no file can be made;
    yields the call that puts the folder back (made again at the end, if not before)."""
    folder = wine.host_path(temp_folder(wine))
    aside = folder.with_name(folder.name + ".aside")
    folder.rename(aside)
    folder.write_bytes(b"")

    def put_back():
        if aside.exists():
            folder.unlink()
            aside.rename(folder)
    yield put_back
    put_back()


def test_no_place_for_the_script_keeps_the_uninstaller_and_says_so(installed, silent, no_temp_folder):
    wine, before = installed
    uninstaller = install_dir(wine) / "uninst.exe"
    code, told = run_uninstaller(wine, uninstaller, silent)
    assert code == 2
    assert told_incomplete(silent, told, INSTALL_DIR + "\\uninst.exe")
    assert_stays(wine, [], [], startup=False)
    no_temp_folder()

    # With a place for it again, the uninstaller removes itself.
    assert run_uninstaller(wine, uninstaller, silent=True) == (0, None)
    wait_until(lambda: not uninstaller.exists(), what="the clean-up script to delete the uninstaller")
    wait_until(lambda: not install_dir(wine).exists(), what="the install folder to go")
    assert wine.reg_query(UNINSTALL_KEY) is None
    assert not group_folder(wine).exists()

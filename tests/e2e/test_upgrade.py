"""The second release: version 1.0 installed, then 1.1 over it. An upgrade leaves exactly
1.1's files and the user's, a repair restores, a downgrade is refused unless allowed,
/D= elsewhere moves the product, and a 1.1 that is cancelled, meets a held file or a
full disk, or is killed, leaves 1.0 as it was (or the next run completes): its files
byte for byte, its Uninstall entry and links, and an uninstaller that removes it."""
import random
import shutil
from pathlib import Path

import pytest

from conftest import build_setup, demo_source, wait_until
from test_install import files_below, start_setup, temp_folder, wait_dialog
from test_install_failures import failing, small_drive  # noqa: F401 (fixtures)
from test_unattended import run_unattended

PRODUCT = "Upgrade Demo"
GROUP = "UpCo"
KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + PRODUCT
KEPT = ("~setup-kept", "~setup-kept-done")
APP = demo_source("DemoPaint.exe").read_bytes()

# 1.0 has a library and a folder 1.1 no longer has; 1.1 a file 1.0 had not.
V10 = {"bin/app.exe": APP, "bin/old.dll": b"old library\r\n", "share/a.txt": b"a of 1.0\r\n",
       "only10/x.txt": b"only in 1.0\r\n"}
V11 = {"bin/app.exe": APP, "share/a.txt": b"a of 1.1, longer\r\n", "share/new.txt": b"new in 1.1\r\n"}
MINE = "share/mine.txt"  # the user's own file, made after 1.0 was installed
LINKS = [f"Uninstall {PRODUCT}.lnk", f"{PRODUCT}.lnk"]
DESKTOP = f"{PRODUCT}.lnk"
STARTUP = "Run Demo"  # a Startup shortcut of 1.0's


def slow_text(size):
    """Text that compresses poorly, so that decoding it keeps 1.1 busy for a while."""
    generator = random.Random(26)
    lines = []
    while size > 0:
        line = "".join(f"{generator.getrandbits(64):016x} " for _ in range(4)) + "\r\n"
        lines.append(line)
        size -= len(line)
    return "".join(lines).encode()


def tree_setup(folder: Path, version, files, compress="auto", keys=(), more=()):
    """keys: more lines of [product]; more: more manifest lines at the end (shortcuts)."""
    source = folder / "source"
    for path, data in files.items():
        (source / path).parent.mkdir(parents=True, exist_ok=True)
        (source / path).write_bytes(data)
    lines = ["[product]", f'name = "{PRODUCT}"', f'version = "{version}"', f'group_folder = "{GROUP}"',
             'window_class = "UpgradeMain"', 'uninstaller = "uninst.exe"', *keys, "", "[[tree]]", f"source = '{source}'",
             f'compress = "{compress}"', "", "[[shortcut]]", 'target = "bin/app.exe"', f'name = "{PRODUCT}"', *more]
    (folder / "quellpack.toml").write_text("\n".join(lines) + "\n", encoding="utf-8")
    return build_setup(folder / "quellpack.toml", folder / "setup.exe")


@pytest.fixture(scope="module")
def setups(tmp_path_factory):
    root = tmp_path_factory.mktemp("upgrade")
    return {
        "1.0": tree_setup(root / "v10", "1.0", V10),
        "1.1": tree_setup(root / "v11", "1.1", V11),
        # 24 MB more, compressed: long enough to cancel or kill in, too big for the small drive.
        "1.1 slow": tree_setup(root / "v11slow", "1.1", {**V11, "share/big.txt": slow_text(24 << 20)}, "always"),
    }


def host_path(wine, windows_path):
    """X:\\a\\b on any drive of the prefix -> the host path."""
    return (wine.prefix / "dosdevices" / windows_path[:2].lower()).joinpath(*windows_path[3:].split("\\"))


def install_dir(wine, key=KEY):
    return host_path(wine, wine.reg_query(key, "InstallLocation")["InstallLocation"][1])


def links(wine):
    folder = wine.shell_folder("Programs") / GROUP
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def link_bytes(wine):
    """The product's links (and any kept aside) in its group, on the desktop and in the
    Startup folder, with their bytes. (The desktop is the Unix user's, shared with other
    prefixes: only the product's names count.)"""
    places = [wine.shell_folder("Programs") / GROUP, wine.shell_folder("Desktop"), wine.shell_folder("Startup")]
    return {str(p): p.read_bytes() for place in places if place.exists() for p in place.glob("*.lnk*")
            if p.is_file() and (place.name == GROUP or p.name.startswith((PRODUCT, STARTUP)))}


def state(wine, folder: Path, key=KEY):
    """Every file below folder with its bytes, the Uninstall entry and the links."""
    files = {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}
    return files, wine.reg_query(key), links(wine), link_bytes(wine)


def expected_files(files):
    return {**files, MINE: b"mine\r\n"}


def run(wine, setup, *switches):
    code, seen = run_unattended(wine, setup, *switches)
    assert seen == []
    return code


@pytest.fixture
def installed(wine):
    """1.0 installed with /S in the default folder, and a file of the user's in it."""
    wine.reg_delete(KEY)
    for place in ("C:\\Program Files\\" + GROUP, "C:\\Elsewhere"):
        shutil.rmtree(wine.host_path(place), ignore_errors=True)
    shutil.rmtree(wine.shell_folder("Programs") / GROUP, ignore_errors=True)
    (wine.shell_folder("Desktop") / DESKTOP).unlink(missing_ok=True)

    def install(setups):
        assert run(wine, setups["1.0"]) == 0
        folder = install_dir(wine)
        (folder / MINE).write_bytes(b"mine\r\n")
        return folder
    yield install
    wine.kill_all()


def assert_version(wine, folder, files, version):
    """Exactly files (and the user's), the uninstaller, the entry of version, one link,
    nothing kept aside."""
    now, entry, made, _ = state(wine, folder)
    uninstaller = now.pop("uninst.exe")
    assert uninstaller[:2] == b"MZ"
    assert now == expected_files(files)
    assert not any((folder / name).exists() for name in KEPT)
    assert entry["DisplayVersion"][1] == version
    assert install_dir(wine) == folder
    assert int(entry["EstimatedSize"][1], 16) >= sum(map(len, files.values())) // 1024
    assert made == LINKS
    # No folder but those of the files: 1.0's "only10" went with its file.
    assert {p for p in files_below(folder) if (folder / p).is_dir()} == {str(Path(p).parent) for p in [*files, MINE]}


def assert_uninstalls(wine, folder):
    """The uninstaller that the entry names removes the product, the user's file apart."""
    assert run(wine, folder / "uninst.exe", "/S") == 0
    wait_until(lambda: not (folder / "uninst.exe").exists(), what="the uninstaller to go")
    assert files_below(folder) == ["share", MINE]
    assert wine.reg_query(KEY) is None and links(wine) == []


# --- upgrade, repair, downgrade, move ------------------------------------------------------


def test_upgrade_leaves_only_the_new_files_and_the_users(installed, setups, wine):
    folder = installed(setups)
    assert run(wine, setups["1.1"]) == 0
    assert_version(wine, folder, V11, "1.1")
    assert_uninstalls(wine, folder)


def test_upgrade_with_the_dialogs_says_from_which_version(installed, setups, wine):
    folder = installed(setups)
    process = wine.start(setups["1.1"])
    _, text = wait_until(lambda: wine.dialog_text("Install", lambda t: "update" in t), 120, what="the welcome")
    assert f"This setup will update {PRODUCT} V1.0 to V1.1" in text
    wine.screenshot("upgrade-welcome")
    wine.keys("Return")
    wait_dialog(wine, "Finished", item=108, timeout=300)
    wine.keys("Tab", "space", "Return")  # "Run" off, Finish
    assert wine.wait_exit(process) == 0
    assert_version(wine, folder, V11, "1.1")


def test_repair_restores_deleted_and_changed_files(installed, setups, wine):
    folder = installed(setups)
    assert run(wine, setups["1.1"]) == 0
    (folder / "share/new.txt").unlink()
    (folder / "share/a.txt").write_bytes(b"changed")
    assert run(wine, setups["1.1"]) == 0
    assert_version(wine, folder, V11, "1.1")


@pytest.mark.parametrize("mode", ["/S", "dialogs"])
def test_downgrade_is_refused_and_changes_nothing(installed, setups, wine, mode):
    folder = installed(setups)
    assert run(wine, setups["1.1"]) == 0
    before = state(wine, folder)
    if mode == "/S":
        assert run(wine, setups["1.0"]) == 2
    else:
        process = wine.start(setups["1.0"])
        _, text = wait_until(lambda: wine.dialog_text("Install", lambda t: "is installed" in t), 120,
                             what="the refusal")
        assert text.startswith(f"{PRODUCT} V1.1 is installed, which is newer than V1.0") and "/DOWNGRADE" in text
        wine.screenshot("downgrade-refused")
        wine.keys("Return")
        assert wine.wait_exit(process) == 2
    assert state(wine, folder) == before
    # Allowed with the switch: 1.0 again, exactly.
    assert run(wine, setups["1.0"], "/S", "/DOWNGRADE") == 0
    assert_version(wine, folder, V10, "1.0")


def test_another_folder_moves_the_product(installed, setups, wine):
    old = installed(setups)
    assert run(wine, setups["1.1"], "/S", "/D=C:\\Elsewhere\\UpCo") == 0
    new = host_path(wine, "C:\\Elsewhere\\UpCo")
    assert install_dir(wine) == new
    # The new copy has no file of the user's; the old folder keeps only that one.
    now, entry, made, _ = state(wine, new)
    assert now.pop("uninst.exe")[:2] == b"MZ" and now == V11
    assert files_below(old) == ["share", MINE]
    assert made == LINKS


# --- failures: 1.0 stays as it was ---------------------------------------------------------


def cancel(wine, setup, folder):
    process = start_setup(wine, setup)
    progress = wait_dialog(wine, "Installing", item=106)
    wine.wait_text_ending(progress, 106, "big.txt", 120, then_cancel=True)
    assert (folder / "~setup-kept" / "share" / "a.txt").exists()  # 1.0's file aside meanwhile
    wait_dialog(wine, "Confirm")
    wine.keys("y")
    return wine.wait_exit(process, timeout=300)


def held(wine, setup, folder):
    holder = wine.hold(wine.reg_query(KEY, "InstallLocation")["InstallLocation"][1] + "\\share\\a.txt")
    try:
        return run(wine, setup)
    finally:
        wine.release(holder)


def killed(wine, setup, folder):
    process = wine.start(setup, "/S")
    wait_until(lambda: (folder / "share" / "big.txt").exists() and (folder / "~setup-kept").exists(), 120,
               interval=0.05, what="1.1 to be writing")
    process.kill()
    process.wait(30)
    wine.kill_all()
    return "killed"


FAILURES = {"cancel": (cancel, 1), "held file": (held, 2), "killed": (killed, "killed")}


@pytest.mark.parametrize("case", FAILURES)
def test_a_failed_upgrade_leaves_the_installed_version_as_it_was(installed, setups, wine, case):
    folder = installed(setups)
    before = state(wine, folder)
    action, code = FAILURES[case]
    assert action(wine, setups["1.1 slow"], folder) == code
    if case == "killed":
        # The next run puts 1.0 back first, then completes.
        assert run(wine, setups["1.1"]) == 0
        assert_version(wine, folder, V11, "1.1")
        return
    assert state(wine, folder) == before
    assert not any((folder / name).exists() for name in KEPT)
    assert_uninstalls(wine, folder)


def test_a_full_disk_during_the_upgrade(small_drive, installed, setups):  # noqa: F811
    wine, mount = small_drive
    folder = installed(setups)
    assert wine.reg_query(KEY, "InstallLocation")["InstallLocation"][1].startswith("D:\\")
    before = state(wine, folder)
    assert run(wine, setups["1.1 slow"]) == 2
    assert state(wine, folder) == before
    assert not any((folder / name).exists() for name in KEPT)
    assert_uninstalls(wine, folder)


# --- a classic product, and a per-user one -------------------------------------------------


def classic_setup(folder: Path, version, files):
    lines = ["[product]", 'name = "Classic Up"', f'version = "{version}"', 'group_folder = "ClassicUp"',
             'window_class = "ClassicUpMain"', 'startup_args = "|"', 'uninstaller = "uninst.exe"']
    for name, data in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
        lines += ["", "[[file]]", f'name = "{name}"', f'source = "{name}"']
    (folder / "quellpack.toml").write_text("\n".join(lines) + "\n")
    return build_setup(folder / "quellpack.toml", folder / "setup.exe")


def per_user_setup(folder: Path, version, files, compress="auto"):
    setup = tree_setup(folder, version, files, compress)
    manifest = folder / "quellpack.toml"
    manifest.write_text(manifest.read_text().replace("[product]\n", '[product]\nscope = "user"\n'))
    return build_setup(manifest, setup)


KINDS = {
    # product key, its setup, 1.0's files and 1.1's
    "classic": ("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Classic Up", classic_setup,
                {"DemoPaint.exe": APP, "readme.txt": b"1.0\r\n", "extra.txt": b"dropped in 1.1\r\n"},
                {"DemoPaint.exe": APP, "readme.txt": b"1.1 reads better\r\n"}),
    "per user": ("HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + PRODUCT, per_user_setup, V10, V11),
}


@pytest.fixture(scope="module")
def kind_setups(tmp_path_factory):
    """The setup programs of 1.0 and 1.1 of a kind, built once."""
    built = {}

    def setups(kind):
        if kind not in built:
            _, make, old, new = KINDS[kind]
            root = tmp_path_factory.mktemp(kind.replace(" ", "-"))
            built[kind] = {version: make(root / version, version, files) for version, files in (("1.0", old), ("1.1", new))}
        return built[kind]
    return setups


def uninstall(wine, folder, key):
    assert run(wine, folder / "uninst.exe", "/S") == 0
    wait_until(lambda: not (folder / "uninst.exe").exists(), what="the uninstaller to go")
    assert wine.reg_query(key) is None


@pytest.mark.parametrize("moved", [False, True], ids=["same folder", "moved"])
@pytest.mark.parametrize("kind", KINDS)
def test_upgrade_of_a_classic_and_a_per_user_product(wine, kind_setups, kind, moved):
    """Moved with /D=, the old folder keeps only the user's file: also a file only 1.0's list had."""
    key, _, _, new = KINDS[kind]
    setups = kind_setups(kind)
    wine.reg_delete(key)
    elsewhere = host_path(wine, "C:\\Elsewhere\\Moved")
    shutil.rmtree(elsewhere, ignore_errors=True)
    assert run(wine, setups["1.0"]) == 0
    folder = install_dir(wine, key)
    (folder / "mine.txt").write_bytes(b"mine\r\n")
    assert run(wine, setups["1.1"], *(["/S", "/D=C:\\Elsewhere\\Moved"] if moved else [])) == 0
    mine = ["mine.txt"]
    if moved:
        assert files_below(folder) == mine
        folder, mine = elsewhere, []
    assert install_dir(wine, key) == folder
    now = {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}
    assert now.pop("uninst.exe")[:2] == b"MZ"
    assert now == {**new, **{name: b"mine\r\n" for name in mine}}
    assert wine.reg_query(key, "DisplayVersion")["DisplayVersion"][1] == "1.1"
    uninstall(wine, folder, key)
    assert files_below(folder) == mine


def test_a_cancelled_per_user_upgrade(wine, kind_setups, tmp_path):
    key = KINDS["per user"][0]
    setups = kind_setups("per user")
    slow = per_user_setup(tmp_path, "1.1", {**V11, "share/big.txt": slow_text(24 << 20)}, "always")
    wine.reg_delete(key)
    assert run(wine, setups["1.0"]) == 0
    folder = install_dir(wine, key)
    before = state(wine, folder, key)
    assert cancel(wine, slow, folder) == 1
    assert state(wine, folder, key) == before
    assert not any((folder / name).exists() for name in KEPT)
    uninstall(wine, folder, key)


def test_the_uninstaller_after_a_killed_upgrade_hands_over_to_the_old_one(installed, setups, wine):
    """Started while a killed 1.1 left its keep-aside folder, the uninstaller (1.1's, cut
    short, with no record of its own) puts 1.0's files back, its uninstaller among them,
    and runs that one: one run removes the product, and no copy of either is left."""
    folder = installed(setups)
    killed(wine, setups["1.1 slow"], folder)
    assert (folder / "~setup-kept").exists()
    assert_uninstalls(wine, folder)
    temp = wine.host_path(temp_folder(wine))
    wait_until(lambda: not list(temp.glob("~setup-*.exe")), what="the renamed uninstaller to go")


def test_the_uninstaller_removes_links_a_killed_registration_kept_aside(installed, setups, wine):
    """A run killed while it registered the new version left the installed copy's links
    renamed to "<link>~", one with the new version's link made again beside it: the
    uninstaller removes both, and the group folder with them."""
    folder = installed(setups)
    group = wine.shell_folder("Programs") / GROUP
    aside, again = (group / name for name in LINKS)
    aside.rename(f"{aside}~")
    shutil.copyfile(again, f"{again}~")
    assert_uninstalls(wine, folder)
    assert not group.exists()


# --- the links across releases -------------------------------------------------------------


def shortcut(name):
    return ["", "[[shortcut]]", 'target = "bin/app.exe"', f'name = "{name}"']


def desktop(box):
    return [f'desktop_link = "{box}"']


AT_STARTUP = ["", "[[shortcut]]", 'target = "bin/app.exe"', f'name = "{STARTUP}"', "startup = true"]
MOVE = ("/S", "/D=C:\\Elsewhere\\UpCo")

LINK_CASES = {
    # 1.0's [product] keys and more shortcuts, 1.1's; 1.1's switches and exit code; afterwards
    # the group's links and whether the desktop link is there (no Startup link is left)
    "1.1 drops a shortcut": (([], shortcut("Old Tool")), ([], []), (), 0, LINKS, False),
    "moved, 1.1 drops the Startup shortcut": (([], AT_STARTUP), ([], []), MOVE, 0, LINKS, False),
    "desktop box declined by 1.0": ((desktop("ask-unchecked"), []), (desktop("ask"), []), (), 0, LINKS, False),
    "desktop box checked by 1.0": ((desktop("ask"), []), (desktop("ask-unchecked"), []), (), 0, LINKS, True),
    "1.1 no longer has a desktop link": ((desktop("always"), []), ([], []), (), 0, LINKS, False),
    # "Broken.lnk" is a folder: 1.1's registration fails after it made links of 1.0's names.
    "failed registration": ((desktop("always"), shortcut("Old Tool")), ([], shortcut("Broken")), (), 2, None, None),
}


@pytest.mark.parametrize("case", LINK_CASES)
def test_links_after_an_upgrade_are_exactly_the_new_versions(installed, wine, tmp_path, case):
    (keys10, more10), (keys11, more11), switches, code, group, on_desktop = LINK_CASES[case]
    (wine.shell_folder("Startup") / f"{STARTUP}.lnk").unlink(missing_ok=True)
    folder = installed({"1.0": tree_setup(tmp_path / "v10", "1.0", V10, keys=keys10, more=more10)})
    new = tree_setup(tmp_path / "v11", "1.1", V11, keys=keys11, more=more11)
    if code:
        (wine.shell_folder("Programs") / GROUP / "Broken.lnk").mkdir()
    before = state(wine, folder)
    assert (wine.shell_folder("Startup") / f"{STARTUP}.lnk").exists() == (more10 == AT_STARTUP)
    assert run(wine, new, *switches) == code
    if code:
        assert state(wine, folder) == before  # the links byte for byte
        return
    assert links(wine) == group
    assert (wine.shell_folder("Desktop") / DESKTOP).exists() == on_desktop
    assert not (wine.shell_folder("Startup") / f"{STARTUP}.lnk").exists()
    assert not [name for name in link_bytes(wine) if name.endswith("~")]
    if not switches:
        assert_uninstalls(wine, folder)

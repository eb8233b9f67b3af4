"""The attended install's pages: the licence to accept, the folder with its space, and
the links the user chooses, all from the keyboard; /S takes the publisher's choices;
the uninstaller removes the links that were made and no other. And no dialog cuts
its text, at the longest texts the manifest allows, at 96, 144 and 192 DPI."""
import shutil
import subprocess

import pytest

from conftest import ROOT, WINPROBE, Display, Wine, build_setup, demo_source, unescape, wait_until
from test_install import wait_dialog
from test_setup_shell import rgb_pixels, shown_picture
from test_unattended import run_unattended

PRODUCT = "Pages Demo"
GROUP = "Pages Group"
UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + PRODUCT
# Long enough to scroll many times, with a line that is not ASCII.
LICENCE = "Licence terms for Pages Demo\n\nÉté, naïve, Ærøskøbing.\n" + "".join(
    f"Clause {n}: the software is provided as it is.\n" for n in range(1, 3001))


def pages_manifest(folder, name=PRODUCT, group=GROUP, sub="", samples="", tree=False, version="1.0", extra=()):
    (folder / "LICENSE.txt").write_text(LICENCE, encoding="utf-8")
    manifest = folder / "quellpack.toml"
    manifest.write_text("\n".join([
        "[product]", f'name = "{name}"', f'version = "{version}"', f'group_folder = "{group}"', f'sub_folder = "{sub}"',
        f'samples_label = "{samples}"', 'uninstaller = "uninst.exe"', 'license_file = "LICENSE.txt"',
        "folder_page = true", 'desktop_link = "ask"', 'startup_link = "ask-unchecked"',
        *(['uninstall_link = "%s"'] if tree else []), *extra, "",
        "[[file]]", 'name = "PagesDemo.exe"', f'source = "{demo_source("DemoPaint.exe")}"', "",
        *(["[[shortcut]]", 'target = "PagesDemo.exe"', 'name = "Pages"', "startup = true",
           ""] if tree else [])]),
        encoding="utf-8")
    return manifest


@pytest.fixture(scope="module")
def pages_setup(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pages")
    return build_setup(pages_manifest(folder), folder / "setup.exe")


@pytest.fixture
def no_product(wine):
    def forget():
        for path in (wine.drive_c / "Program Files" / GROUP, wine.drive_c / "Chosen Place",
                     wine.shell_folder("Desktop") / GROUP,
                     wine.shell_folder("Programs") / GROUP):
            shutil.rmtree(path, ignore_errors=True)
        for folder in ("Desktop", "Startup"):
            (wine.shell_folder(folder) / f"{PRODUCT}.lnk").unlink(missing_ok=True)
        wine.run("reg", "delete", "HKLM\\" + UNINSTALL_KEY, "/f", check=False)
    forget()
    yield wine
    wine.kill_all()
    forget()


def text_fits(wine, window, item):
    return wine.run(str(WINPROBE), "textfits", window["hwnd"], str(item)).stdout.strip()


def links(wine):
    return {folder: (wine.shell_folder(folder) / f"{PRODUCT}.lnk").exists() for folder in ("Desktop", "Startup")}


def test_every_page_from_the_keyboard(no_product, pages_setup):
    wine = no_product
    process = wine.start(pages_setup)
    welcome = wait_dialog(wine, "Install", item=108)
    assert wine.controls(welcome)[6]["text"] == "&Next >"
    wine.screenshot("pages-welcome")
    wine.keys("Return")

    # The licence, whole and scrolling; Install waits for the choice.
    licence = wait_dialog(wine, "Licence Agreement", item=1120)
    controls = wine.controls(licence)
    assert unescape(controls[1120]["text"]).startswith("Licence terms for Pages Demo")
    assert not controls[6]["enabled"] and controls[6]["text"] == "&Next >"
    wine.screenshot("pages-licence")
    wine.keys("Return")  # nothing to accept yet: the page stays
    wine.keys("alt+a")
    wait_until(lambda: wine.controls(licence)[6]["enabled"], what="Next once the licence is accepted")
    wine.keys("Return")

    # The folder page: the default folder, the space, the boxes as the publisher set them.
    page = wait_dialog(wine, "Install Folder", item=1111)
    controls = wine.controls(page)
    assert controls[1121]["text"] == f"C:\\Program Files\\{GROUP}"
    assert controls[1111]["text"].startswith("Space needed: ")
    assert (controls[1109]["checked"], controls[1110]["checked"]) == (1, 0)
    assert controls[6]["enabled"] and controls[6]["text"] == "&Install"
    wine.screenshot("pages-folder")
    # Browse: the system's picker; the folder it gives gets the product's group folder.
    wine.keys("alt+r")
    picker = wait_until(lambda: next((w for w in wine.windows() if w["cls"] == "#32770" and w["visible"]
                                      and w["title"] not in ("Install Folder", "")), None), what="the folder picker")
    wine.screenshot("pages-browse")
    wine.keys("space")  # OK, with the folder the picker starts at
    wait_until(lambda: wine.find_window(title=picker["title"], cls="#32770") is None, what="the picker to close")
    chosen = wait_until(lambda: wine.controls(page)[1121]["text"], what="the chosen folder")
    assert chosen.endswith(f"\\{GROUP}") and chosen != f"C:\\Program Files\\{GROUP}", chosen
    # A folder /D= would refuse is refused here, with Install disabled.
    wine.keys("alt+f", "End", "shift+Home")
    type_text(wine, "C:\\windows\\pages")
    wait_until(lambda: "cannot be used" in wine.controls(page)[1111]["text"], what="the refusal")
    assert not wine.controls(page)[6]["enabled"]
    wine.keys("alt+f", "End", "shift+Home")
    type_text(wine, "C:\\Chosen Place\\Pages")
    wait_until(lambda: wine.controls(page)[6]["enabled"], what="Install for a usable folder")
    wine.keys("alt+w")  # the Startup link after all
    wine.keys("Return")

    wait_dialog(wine, "Finished", item=108, timeout=300)
    wine.keys("Tab", "space", "Return")  # nothing started
    assert wine.wait_exit(process) == 0
    install_dir = wine.drive_c / "Chosen Place" / "Pages"
    assert (install_dir / "PagesDemo.exe").exists()
    assert links(wine) == {"Desktop": True, "Startup": True}

    assert run_unattended(wine, install_dir / "uninst.exe") == (0, [])
    wait_until(lambda: not install_dir.exists(), what="the uninstaller's clean-up")
    assert links(wine) == {"Desktop": False, "Startup": False}


def picture_shown(wine, window, shot, picture):
    """The share of the picture control's pixels in a screenshot that show about the
    colour of the bitmap's pixel there (each channel within 40: an enlarged picture's
    pixels fall a little apart from a single sampling of it), the control showing the
    bitmap over its client area."""
    x, y, width, height = wine.picture_rect(window)
    expected = rgb_pixels(str(ROOT / "resources" / "art" / f"dialog_{picture}.bmp"), "-sample", f"{width}x{height}!")
    shown = rgb_pixels(str(shot), "-crop", f"{width}x{height}+{x}+{y}", "+repage")
    close = sum(max(abs(a - b) for a, b in zip(want, got)) <= 40 for want, got in zip(expected, shown))
    return close / len(expected)


def type_text(wine, text):
    """Types text into the focused control, as a user at the keyboard."""
    subprocess.run(["xdotool", "type", "--delay", "30", text], env=wine.env, check=True, timeout=60)


@pytest.mark.parametrize("page,keys", [("Licence Agreement", ["Escape"]), ("Install Folder", ["alt+a", "Return", "Escape"])])
def test_escape_cancels_on_each_page(no_product, pages_setup, page, keys):
    wine = no_product
    process = wine.start(pages_setup)
    wait_dialog(wine, "Install", item=108)
    wine.keys("Return")
    wait_dialog(wine, "Licence Agreement", item=1120)
    wine.keys(*keys)
    wait_until(lambda: wine.find_window(title="Confirm") is not None, what="the question")
    wine.keys("Return")  # Yes
    assert wine.wait_exit(process) == 1  # cancelled
    assert not (wine.drive_c / "Program Files" / GROUP).exists()


def test_unattended_takes_the_publishers_choices_and_the_uninstaller_removes_only_those(no_product, pages_setup):
    wine = no_product
    # A Startup link of the user's own under the product's name is not the product's.
    (wine.shell_folder("Startup") / f"{PRODUCT}.lnk").write_bytes(b"the user's own")
    assert run_unattended(wine, pages_setup) == (0, [])
    install_dir = wine.drive_c / "Program Files" / GROUP
    assert links(wine) == {"Desktop": True, "Startup": True}
    assert (wine.shell_folder("Startup") / f"{PRODUCT}.lnk").read_bytes() == b"the user's own"
    assert run_unattended(wine, install_dir / "uninst.exe") == (0, [])
    wait_until(lambda: not install_dir.exists(), what="the uninstaller's clean-up")
    assert links(wine) == {"Desktop": False, "Startup": True}


def test_an_update_through_the_pages_moves_to_the_folder_chosen(no_product, pages_setup, tmp_path):
    """1.0 installed with its desktop link; 1.1's pages start at 1.0's folder, and another
    folder chosen there moves the product, the desktop link declined going with 1.0."""
    wine = no_product
    assert run_unattended(wine, pages_setup) == (0, [])
    old = wine.drive_c / "Program Files" / GROUP
    assert links(wine) == {"Desktop": True, "Startup": False}
    update = build_setup(pages_manifest(tmp_path, version="1.1"), tmp_path / "setup.exe")
    process = wine.start(update)
    welcome = wait_dialog(wine, "Install", item=108)
    text = unescape(wine.controls(welcome)[108]["text"])
    assert f"This setup will update {PRODUCT} V1.0 to V1.1" in text and text.endswith("click Next.")
    wine.keys("Return")
    wait_dialog(wine, "Licence Agreement", item=1120)
    wine.keys("alt+a", "Return")
    page = wait_dialog(wine, "Install Folder", item=1111)
    assert wine.controls(page)[1121]["text"] == f"C:\\Program Files\\{GROUP}"
    wine.keys("alt+f", "End", "shift+Home")
    type_text(wine, "C:\\Chosen Place\\Pages")
    wait_until(lambda: wine.controls(page)[1121]["text"].endswith("Pages"), what="the folder typed")
    wine.keys("alt+d", "Return")  # no desktop link this time
    wait_dialog(wine, "Finished", item=108, timeout=300)
    wine.keys("Tab", "space", "Return")
    assert wine.wait_exit(process) == 0
    new = wine.drive_c / "Chosen Place" / "Pages"
    assert (new / "PagesDemo.exe").exists() and (new / "uninst.exe").exists()
    assert not old.exists()
    entry = wine.reg_query("HKLM\\" + UNINSTALL_KEY)
    assert entry["InstallLocation"][1] == "C:\\Chosen Place\\Pages" and entry["DisplayVersion"][1] == "1.1"
    assert links(wine) == {"Desktop": False, "Startup": False}


@pytest.fixture
def density(wine, request):
    """The prefix at request.param DPI, on a screen as much larger than 1024x768 as the
    density is (a screen of that density has the pixels), for the test; as it was after."""
    dpi = request.param
    size = f"{1024 * dpi // 96}x{768 * dpi // 96}"

    def set_up(on, dpi, size):
        on.kill_all()
        on.run("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
        on.reg_add(r"HKCU\Software\Wine\Explorer\Desktops", "Default", size)
        on.kill_all()
    wine.kill_all()
    display = Display(24, size)
    dense = Wine(wine.prefix, display)
    set_up(dense, dpi, size)
    try:
        yield dense
    finally:
        set_up(dense, 96, "1024x768")
        display.stop()


@pytest.mark.parametrize("density", [96, 144, 192], indirect=True)
def test_nothing_is_cut_at_the_longest_texts_and_any_density(density, tmp_path, request):
    wine = density
    dpi = request.node.callspec.params["density"]
    # The uninstaller's link is the product's name alone, which a 31-byte name fills (the
    # tree product's own link has another name).
    name = "Northwind Ledger Professional X"
    group = "Northwind Traders International Accounting Software Collections"
    sub = "Ledger Professional Edition with Every Optional Module Included"
    samples = "example ledgers, reports, and templates"
    assert (len(name), len(group), len(sub), len(samples)) == (31, 63, 63, 39)
    setup = build_setup(pages_manifest(tmp_path, name, group, sub, samples, tree=True), tmp_path / "limits.exe")
    # The picture at the density: the system enlarges it from its 129 x 190 pixels (the
    # control's client area is 4 pixels smaller each way, within its border).
    picture = ((129 * dpi + 48) // 96 - 4, (190 * dpi + 48) // 96 - 4)
    folder = "C:\\" + " ".join(["Long Folder"] * 8) + "\\" + "p" * 120
    process = wine.start(setup, f"/D={folder}")
    try:
        checks = [("Install", 108, []), ("Licence Agreement", 1104, [1105]),
                  ("Install Folder", 1107, [1111, 1109, 1110])]
        keys = [["Return"], ["alt+a", "Return"], ["Return"]]
        for (title, item, others), press in zip(checks, keys):
            window = wait_dialog(wine, title, item=item)
            for control in [item, *others]:
                assert text_fits(wine, window, control) == "fits", (title, control, dpi)
            shot = wine.screenshot(f"pages-{dpi}-{title.replace(' ', '-').lower()}")
            assert wine.picture_rect(window)[2:] == picture, (title, dpi)
            assert picture_shown(wine, window, shot, 103) > 0.9, (title, dpi)
            wine.keys(*press)
        finished = wait_dialog(wine, "Finished", item=108, timeout=300)
        text = wine.controls(finished)[108]["text"]
        assert text.endswith("Click Finish.") and f"{folder}\\Samples" in text
        assert text_fits(wine, finished, 108) == "fits", dpi
        assert wine.run(str(WINPROBE), "fits", finished["hwnd"], "1001").stdout.strip() == "fits"
        wine.screenshot(f"pages-{dpi}-finished")
        wine.keys("Tab", "space", "Return")
        assert wine.wait_exit(process) == 0
    finally:
        wine.kill_all()
        shutil.rmtree(wine.host_path(folder.rsplit("\\", 1)[0]), ignore_errors=True)
        wine.run("reg", "delete", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + name, "/f",
                 check=False)
        shutil.rmtree(wine.shell_folder("Programs") / group, ignore_errors=True)
        for place in ("Desktop", "Startup"):
            (wine.shell_folder(place) / f"{name}.lnk").unlink(missing_ok=True)


@pytest.mark.parametrize("display,picture", [("wine", 103), ("wine8", 107)])
def test_the_pages_show_the_picture_of_the_display(request, no_product, pages_setup, display, picture):
    """On a palette display the pages use their palette variants, as the other dialogs do."""
    from test_setup_shell import dialog_picture
    no_product.kill_all()
    wine = request.getfixturevalue(display)
    process = wine.start(pages_setup)
    wait_dialog(wine, "Install", item=108)
    wine.keys("Return")
    licence = wait_dialog(wine, "Licence Agreement", item=1120)
    assert dialog_picture(wine, licence) == picture
    wine.keys("alt+a", "Return")
    folder = wait_dialog(wine, "Install Folder", item=1111)
    assert dialog_picture(wine, folder) == picture
    wine.keys("Escape")
    wait_until(lambda: wine.find_window(title="Confirm") is not None, what="the question")
    wine.keys("Return")
    assert wine.wait_exit(process) == 1


def test_a_per_user_products_page_offers_only_the_users_own_folders(no_product, tmp_path):
    """Browse starts in the user's profile; a folder outside the user's own places is
    refused with its own words, one inside them accepted."""
    wine = no_product
    setup = build_setup(pages_manifest(tmp_path, extra=['scope = "user"']), tmp_path / "setup.exe")
    process = wine.start(setup)
    wait_dialog(wine, "Install", item=108)
    wine.keys("Return")
    wait_dialog(wine, "Licence Agreement", item=1120)
    wine.keys("alt+a", "Return")
    page = wait_dialog(wine, "Install Folder", item=1111)
    default = wine.controls(page)[1121]["text"]
    assert default.endswith(f"\\AppData\\Local\\Programs\\{GROUP}") and wine.controls(page)[6]["enabled"], default
    profile = default.split("\\AppData\\", 1)[0]
    for typed, usable in [("C:\\Chosen Place\\Pages", False), (f"{profile}\\Tools\\Pages", True),
                          ("C:\\users\\Public\\Pages", False), (f"{default}\\Sub", True)]:
        wine.keys("alt+f", "End", "shift+Home")
        type_text(wine, typed)

        def settled():
            controls = wine.controls(page)
            return (controls[1121]["text"] == typed and controls[6]["enabled"] == usable
                    and ("installed for you alone" in controls[1111]["text"]) != usable)
        wait_until(settled, what=f"the page's verdict on {typed}")
    wine.screenshot("pages-per-user-folder")
    # The picker is rooted at the profile: OK at its start gives a folder within it.
    wine.keys("alt+r")
    picker = wait_until(lambda: next((w for w in wine.windows() if w["cls"] == "#32770" and w["visible"]
                                      and w["title"] not in ("Install Folder", "")), None), what="the folder picker")
    wine.screenshot("pages-per-user-browse")
    wine.keys("space")
    wait_until(lambda: wine.find_window(title=picker["title"], cls="#32770") is None, what="the picker to close")
    chosen = wait_until(lambda: wine.controls(page)[1121]["text"] if wine.controls(page)[1121]["text"].endswith(
        f"\\{GROUP}") else None, what="the chosen folder")
    assert chosen.lower().startswith(profile.lower() + "\\"), chosen
    wine.keys("Escape")
    wait_until(lambda: wine.find_window(title="Confirm") is not None, what="the question")
    wine.keys("Return")
    assert wine.wait_exit(process) == 1


def test_a_named_publisher_gets_the_picture_without_the_tools_emblem(no_product, tmp_path):
    wine = no_product
    setup = build_setup(pages_manifest(tmp_path, extra=['publisher = "Cartograph Ltd"']), tmp_path / "setup.exe")
    process = wine.start(setup)
    welcome = wait_dialog(wine, "Install", item=108)
    shot = wine.screenshot("pages-publisher-welcome")
    plain, _, _ = shown_picture(wine, welcome, shot, 113)
    marked, _, _ = shown_picture(wine, welcome, shot, 103)
    assert plain > 0.98 and plain > marked, (plain, marked)
    wine.keys("Escape")
    wait_until(lambda: wine.find_window(title="Confirm") is not None, what="the question")
    wine.keys("Return")
    assert wine.wait_exit(process) == 1

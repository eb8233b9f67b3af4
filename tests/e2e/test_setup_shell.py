"""The setup shell from the outside: the welcome screen on a direct-colour and on a
palette display, a truncated setup program, leaving the welcome dialog, and the way
from Finish through the progress dialog to the finish dialog or the rollback.

Every setup program here is made by quellpack from a small manifest; each test uses
its own product and group folder, so that "nothing installed" means exactly that in
a Wine prefix the tests share."""
import random
import subprocess
from collections import Counter
from pathlib import Path

import pytest

from conftest import ROOT, SETUP_STUB, TRUNCATED_TEXT, WindowGone, build_setup, wait_until, write_bmp24

WELCOME_TEXT = ("Welcome to the {0} setup program.\n\nThis setup will install {0} V1.0 on your computer.\n\n"
                "When you are ready to start installing the program, click Finish.")
BAND_BLUE = (0x56, 0x80, 0xAA)
# A strip of the blue band that no panel but "BLUE" covers on a 1024 x 768 screen,
# above the centred dialogs whatever the dialog font makes their height (a taller
# font moves their top up to about y = 210): "BLUE" tiles it in palette mode only.
BAND_STRIP = (0, 110, 1024, 80)  # x, y, width, height


def striped_panel(path: Path):
    """A 24-bit "BLUE" of magenta and black stripes, two of the system's fixed
    colours, so that a palette display shows it exactly."""
    write_bmp24(path, 256, 128, lambda x, y: (255, 0, 255) if (x // 8) % 2 == 0 else (0, 0, 0))


def make_setup(folder: Path, product: str, files=(("readme.txt", b"read me\r\n", "auto"),), striped=True) -> Path:
    """Writes a manifest for `product` (group folder of the same name) and builds it."""
    folder.mkdir(parents=True, exist_ok=True)
    lines = [
        "[product]",
        f'name = "{product}"',
        'version = "1.0"',
        f'group_folder = "{product}"',
        'sub_folder = ""',
        f'window_class = "{product.replace(" ", "")}Main"',
        'samples_label = ""',
        'startup_args = "|"',
        'uninstall_link = "Uninstall %s"',
        'progress_text = "Installing %s"',
        'back_color = "#5680AA"',
        'uninstaller = "uninst.exe"',
    ]
    for name, data, compress in files:
        source = folder / name
        if not source.exists():
            source.write_bytes(data)
        lines += ["", "[[file]]", f'name = "{name}"', f'source = "{name}"', f'compress = "{compress}"']
    if striped:
        striped_panel(folder / "blue.bmp")
        lines += ["", "[panels]", 'BLUE = "blue.bmp"']
    manifest = folder / "quellpack.toml"
    manifest.write_text("\n".join(lines) + "\n")
    return build_setup(manifest, folder / "setup.exe")


def install_dir(wine, product) -> Path:
    return wine.drive_c / "Program Files" / product


def uninstall_key(product):
    return "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + product


def assert_nothing_installed(wine, product):
    assert not install_dir(wine, product).exists()
    assert wine.reg_query(uninstall_key(product)) is None


def probe_controls(wine, window):
    """Every child control as (id, class, text), -1 ids included. Raises WindowGone
    when the window has closed."""
    return [(c["id"], c["cls"], c["text"]) for c in wine.control_list(window)]


def dialog_picture(wine, window):
    """The bitmap resource the dialog's picture control shows. Wine keeps the
    resource ordinal of a template's picture control as its text: a marker (U+FFFF,
    which the probe prints as UTF-8), then the number (103 and 107 fit into one
    character)."""
    for _, cls, text in probe_controls(wine, window):
        text = text.encode("latin-1").decode("utf-8", errors="replace")
        if cls.lower() == "static" and len(text) == 2 and text[0] in "\xff\uffff\ufffd":
            return ord(text[1])
    return None


def strip_colours(png: Path):
    """The distinct colours of BAND_STRIP in a screenshot, as (r, g, b) tuples."""
    x, y, w, h = BAND_STRIP
    out = subprocess.run(["convert", str(png), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-unique-colors",
                          "-depth", "8", "txt:-"], capture_output=True, text=True, check=True).stdout
    colours = set()
    for line in out.splitlines()[1:]:
        values = line.split("(", 1)[1].split(")", 1)[0].split(",")
        colours.add(tuple(int(float(v)) for v in values[:3]))
    return colours


def rgb_pixels(*convert_args):
    """The pixels of an image, as ImageMagick reads it with convert_args, as 3-byte strings."""
    data = subprocess.run(["convert", *convert_args, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [data[i:i + 3] for i in range(0, len(data), 3)]


def shown_picture(wine, window, shot, picture):
    """Compares the dialog's picture control in a screenshot with the bitmap resource's
    source file, sampled to the control's size (the control stretches the bitmap to fit).
    Returns the share of pixels shown in their own colour, the share shown in the screen
    colour that most pixels of their colour get, and how many such screen colours there are."""
    x, y, width, height = wine.picture_rect(window)
    expected = rgb_pixels(str(ROOT / "resources" / "art" / f"dialog_{picture}.bmp"), "-sample", f"{width}x{height}!")
    shown = rgb_pixels(str(shot), "-crop", f"{width}x{height}+{x}+{y}", "+repage")
    pairs = Counter(zip(expected, shown))
    usual = {}
    for (colour, on_screen), _ in pairs.most_common():
        usual.setdefault(colour, on_screen)
    own = sum(n for (colour, on_screen), n in pairs.items() if on_screen == colour)
    consistent = sum(n for (colour, on_screen), n in pairs.items() if on_screen == usual[colour])
    return own / len(expected), consistent / len(expected), len(set(usual.values()))


def open_dialogs(wine, title):
    """The visible dialogs with this title, each with its controls as probe_controls
    gives them; a dialog that closes while it is looked at is left out."""
    for window in wine.windows():
        if window["title"] == title and window["cls"] == "#32770" and window["visible"]:
            try:
                yield window, probe_controls(wine, window)
            except WindowGone:
                continue


def wait_welcome(wine):
    """The welcome dialog (it comes once all eight panels are loaded)."""
    return wait_until(lambda: next((w for w, controls in open_dialogs(wine, "Install")
                                    if any(cid == 108 and text for cid, _, text in controls)), None),
                      what="the welcome dialog")


def text_of(wine, window, control_id):
    """The text of one control (None when there is no such control)."""
    return next((text for cid, _, text in probe_controls(wine, window) if cid == control_id), None)


def leave_with_yes(wine, process, product):
    """Escape, Yes: the setup ends and leaves nothing behind."""
    wine.keys("Escape")
    wine.wait_window(title="Confirm")
    wine.keys("y")
    assert wine.wait_exit(process) == 1  # cancelled
    assert_nothing_installed(wine, product)


# --- the welcome screen ---------------------------------------------------------------


@pytest.mark.parametrize("display, picture, stripes", [("wine", 103, False), ("wine8", 107, True)])
def test_welcome_screen_on_direct_and_palette_displays(request, workdir, display, picture, stripes):
    wine = request.getfixturevalue(display)
    product = f"Welcome {wine.display.depth}"
    setup = make_setup(workdir, product)
    process = wine.start(setup)
    welcome = wait_welcome(wine)

    assert text_of(wine, welcome, 108) == WELCOME_TEXT.format(product)
    controls = {cid: (cls, text) for cid, cls, text in probe_controls(wine, welcome)}
    assert controls[6] == ("Button", "Finish")
    assert controls[7] == ("Button", "Cancel")
    # 101 shows the 64-colour picture 103; its palette-mode variant 201 shows 107.
    assert dialog_picture(wine, welcome) == picture

    # The panels are painted before the dialog opens; give the last paint a moment.
    shot_name = f"shell-welcome-{wine.display.depth}bit"
    def band():
        colours = strip_colours(wine.screenshot(shot_name))
        return colours if (len(colours) > 1) == stripes else None
    colours = wait_until(band, timeout=20, what="the blue band as expected")
    if stripes:
        # "BLUE" tiles the band: its stripes, in their exact colours.
        assert colours == {(255, 0, 255), (0, 0, 0)}
    else:
        # Not drawn at 24 bits: the band is the solid blue brush.
        assert colours == {BAND_BLUE}

    # The picture shows the bitmap's pixels; Wine squeezes it into the control's client
    # area, merging a few rows and columns. The screenshot of the palette display reads
    # the pixels through the root window's colour map, in which several of Wine's colours
    # are black: there, each of the bitmap's colours must come out as one colour on
    # screen, and the picture not as a flat area.
    def picture_painted():
        own, consistent, shades = shown_picture(wine, welcome, wine.screenshot(shot_name), picture)
        return (own,) if consistent > 0.95 and shades >= 3 else None
    (own,) = wait_until(picture_painted, timeout=20, what=f"picture {picture} in the dialog")
    if not stripes:
        assert own > 0.95

    leave_with_yes(wine, process, product)


# --- a truncated setup program --------------------------------------------------------


def test_truncated_setup_reports_and_installs_nothing(wine, workdir):
    product = "Truncated Setup"
    setup = make_setup(workdir, product)
    data = setup.read_bytes()
    cut = workdir / "cut" / "setup.exe"
    cut.parent.mkdir()
    # A download that stopped halfway through the appended archive: the program
    # itself still runs, its directory at the end is gone.
    image = SETUP_STUB.stat().st_size
    cut.write_bytes(data[: image + (len(data) - image) // 2])

    process = wine.start(cut)
    box = wait_until(lambda: next((w for w, controls in open_dialogs(wine, "Install")
                                   if TRUNCATED_TEXT in [t for _, _, t in controls]), None),
                     what="the truncated-archive message")
    wine.screenshot("shell-truncated")
    assert text_of(wine, box, 108) is None  # a message box, not the welcome dialog
    wine.keys("Return")
    assert wine.wait_exit(process) == 2  # not completed
    assert_nothing_installed(wine, product)


# --- leaving the welcome dialog -------------------------------------------------------


@pytest.mark.parametrize("keys", [("Escape",), ("Tab", "space")], ids=["escape", "cancel-button"])
def test_welcome_cancel_asks_no_stays_yes_leaves(wine, workdir, keys):
    product = "Leave " + ("Escape" if keys == ("Escape",) else "Cancel")
    setup = make_setup(workdir, product, striped=False)
    process = wine.start(setup)
    welcome = wait_welcome(wine)

    wine.keys(*keys)
    confirm = wine.wait_window(title="Confirm")
    texts = [t for _, _, t in probe_controls(wine, confirm)]
    assert "The setup is not finished! Do you really want to abort?" in texts
    wine.screenshot(f"shell-confirm-{product.split()[1].lower()}")
    wine.keys("n")
    wine.wait_no_window(title="Confirm")
    assert wine.find_window(title="Install", cls="#32770")["hwnd"] == welcome["hwnd"]
    assert process.poll() is None

    # The same question again; Yes ends the run 50 ms later, nothing installed.
    if keys != ("Escape",):
        keys = ("space",)  # the Cancel button keeps the focus
    wine.keys(*keys)
    wine.wait_window(title="Confirm")
    wine.keys("y")
    assert wine.wait_exit(process) == 1  # cancelled
    assert_nothing_installed(wine, product)


# --- Finish: the progress dialog ------------------------------------------------------


@pytest.fixture(scope="module")
def big_payload(tmp_path_factory):
    """32 MiB that do not compress, stored compressed: decoding them keeps the
    progress dialog up for seconds, and only compressed entries report progress."""
    path = tmp_path_factory.mktemp("payload") / "big.bin"
    path.write_bytes(random.Random(20240611).randbytes(32 << 20))
    return path


def progress_setup(folder, product, big_payload):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "big.bin").symlink_to(big_payload)
    return make_setup(folder, product, files=(("readme.txt", b"read me\r\n", "never"), ("big.bin", b"", "always")),
                      striped=False)


def start_installing(wine, setup, product):
    process = wine.start(setup)
    wait_welcome(wine)
    wine.keys("Return")  # Finish
    progress = wine.wait_window(title="Installing")
    return process, progress


def test_finish_leads_to_the_progress_dialog_and_no_keeps_installing(wine, workdir, big_payload):
    product = "Progress Dialog"
    setup = progress_setup(workdir, product, big_payload)
    process, progress = start_installing(wine, setup, product)

    controls = {cid: (cls, text) for cid, cls, text in probe_controls(wine, progress)}
    assert controls[105] == ("Static", f"Installing {product}")
    assert controls[1002][0] == "msctls_progress32"
    assert controls[2] == ("Button", "Cancel")
    folder = f"C:\\Program Files\\{product}\\"
    assert wait_until(lambda: (text_of(wine, progress, 106) or "").startswith(folder), what="the path being written")

    # Cancel only asks; No goes on with the installation.
    wine.keys("Escape")
    wine.wait_window(title="Confirm")
    wine.screenshot("shell-progress-confirm")
    wine.keys("n")
    finished = wine.wait_window(title="Finished")
    wine.screenshot("shell-finished")
    assert (install_dir(wine, product) / "big.bin").read_bytes() == big_payload.read_bytes()
    assert (install_dir(wine, product) / "uninst.exe").exists()

    # Esc leaves the finish dialog like Finish; the "Run" box is left checked, and
    # readme.txt is no program, so nothing starts.
    assert text_of(wine, finished, 1001) == f"Run {product}"
    wine.keys("Escape")
    assert wine.wait_exit(process) == 0


def test_yes_during_installation_rolls_back(wine, workdir, big_payload):
    product = "Rolled Back"
    setup = progress_setup(workdir, product, big_payload)
    process, _ = start_installing(wine, setup, product)
    wait_until(lambda: (install_dir(wine, product) / "big.bin").exists(), what="the big file to be written")
    wine.keys("Escape")
    wine.wait_window(title="Confirm")
    wine.keys("y")
    # The rollback deletes the uninstaller, readme.txt and the interrupted big.bin,
    # then the empty folder; no Finished dialog, no Uninstall entry.
    assert wine.wait_exit(process) == 1  # cancelled
    assert wine.find_window(title="Finished") is None
    assert_nothing_installed(wine, product)

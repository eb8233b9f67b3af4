"""The installation from the outside: the demo installer made by quellpack, driven
by keys under Wine and checked through what it leaves behind: the files and their
bytes, the uninstaller it wrote (`quellpack list` and `info`), the links (lnkinfo),
the Uninstall entry (`wine reg query`) and the trace the demo product writes when
it starts.

The tests share one Wine prefix, and most of them install the same product, so
each begins by removing whatever an earlier test left of it."""
import json
import os
import random
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

from conftest import DEMO_FILES, PANELS, ROOT, build_setup, demo_manifest, demo_source, quellpack, wait_until

PRODUCT = "Demo Paint"
INSTALL_DIR = "C:\\Program Files\\Quellmark"
UNINSTALL_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Demo Paint"
TRACE = "C:\\DemoPaint-started.txt"
# DEMO_FILES, the demo's list after the uninstaller: positions 1, 2, 3 in the install
# folder, 4 and on in "Samples".
UNINSTALLER = INSTALL_DIR + "\\uninst.exe"


def uninstall_values(installed_bytes):
    """The Uninstall entry as `wine reg query` shows it, for an installation whose
    files take installed_bytes."""
    return {
        "DisplayName": ("REG_SZ", "Demo Paint"),
        "UninstallString": ("REG_SZ", f'"{UNINSTALLER}"'),
        "Publisher": ("REG_SZ", "Quellmark Digital Media"),
        "URLInfoAbout": ("REG_SZ", "https://quellsetup.invalid/"),
        "DisplayVersion": ("REG_SZ", "2.1"),
        "DisplayIcon": ("REG_SZ", UNINSTALLER + ",1"),
        "InstallLocation": ("REG_SZ", INSTALL_DIR),
        "EstimatedSize": ("REG_DWORD", hex(-(-installed_bytes // 1024))),  # KB, rounded up
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
        "QuietUninstallString": ("REG_SZ", f'"{UNINSTALLER}" /S'),
        "Language": ("REG_DWORD", "0x409"),  # the language the setup chose for: the tests' user's, English
        "CreatedFolders": ("REG_DWORD", "0x101"),  # the install folder and Samples
    }


# --- looking at an installation ---------------------------------------------------------


def install_dir(wine) -> Path:
    return wine.host_path(INSTALL_DIR)


def installed_path(wine, position, name) -> Path:
    return install_dir(wine) / ("Samples" if position >= 4 else "") / name


def group_folder(wine) -> Path:
    return wine.shell_folder("Programs") / "Quellmark"


def link_folder(wine) -> Path:
    return group_folder(wine) / "Demo Paint"


def startup_link(wine) -> Path:
    return wine.shell_folder("StartUp") / "Demo Paint.lnk"


def lnk(path: Path) -> dict:
    """The fields lnkinfo shows for a link, by name."""
    result = subprocess.run(["lnkinfo", str(path)], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, f"lnkinfo {path}: {result.stderr}"
    fields = {}
    for line in result.stdout.splitlines():
        if ":" in line:
            key, value = line.split(":", 1)
            fields.setdefault(key.strip(), value.strip())
    return fields


def files_below(folder: Path):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*")) if folder.exists() else []


def trace_lines(wine):
    trace = wine.host_path(TRACE)
    return trace.read_text(errors="replace").splitlines() if trace.exists() else []


_TEMP_FOLDERS = {}


def temp_folder(wine):
    """The temporary folder of the prefix's user, as a Windows path."""
    if wine.prefix not in _TEMP_FOLDERS:
        _TEMP_FOLDERS[wine.prefix] = wine.run("cmd", "/c", "echo %TEMP%").stdout.strip()
    return _TEMP_FOLDERS[wine.prefix]


def cleanup_scripts(wine):
    """The uninstallers' clean-up scripts that are there now: in the temporary folder,
    where they go, and in the root of drive C:, where they went once."""
    return (sorted(wine.host_path(temp_folder(wine)).glob("DelUS*.bat")) +
            sorted(wine.drive_c.glob("DelUS*.bat")))


def forget_product(wine):
    """Removes what an earlier test may have left of the demo product."""
    for folder in (install_dir(wine), group_folder(wine)):
        shutil.rmtree(folder, ignore_errors=True)
    for path in [startup_link(wine), wine.host_path(TRACE)] + cleanup_scripts(wine):
        path.unlink(missing_ok=True)
    wine.reg_delete(UNINSTALL_KEY)


def product_running(wine):
    return "demopaint.exe" in [name.lower() for name in wine.running_programs()]


def assert_product_not_started(wine):
    """The setup has ended and started no product. It would have started it before
    ending, so a product started by it would be running now, and have left its trace."""
    assert not product_running(wine)
    assert trace_lines(wine) == []


def bytes_on_disk(folder: Path):
    """What the files below folder take on disk: each in whole clusters of its volume
    (the allocation unit Wine reports is the host file system's block size)."""
    cluster = os.statvfs(folder).f_bsize
    return sum(-(-path.stat().st_size // cluster) * cluster for path in folder.rglob("*") if path.is_file())


def assert_installed(wine, sources):
    """Every file byte for byte where its position puts it, nothing else there; the
    links with their targets; the values of the Uninstall entry."""
    expected = ["uninst.exe"]
    for position, (name, source) in enumerate(sources, start=1):
        path = installed_path(wine, position, name)
        assert path.read_bytes() == Path(source).read_bytes(), name
        expected.append(str(path.relative_to(install_dir(wine))))
    if len(sources) >= 4:
        expected.append("Samples")
    assert files_below(install_dir(wine)) == sorted(expected)

    assert sorted(p.name for p in link_folder(wine).iterdir()) == sorted(
        ["Uninstall Demo Paint.lnk", "Demo Paint.lnk", "Demo Paint Help.lnk"])
    uninstaller = lnk(link_folder(wine) / "Uninstall Demo Paint.lnk")
    assert uninstaller["Local path"] == INSTALL_DIR + "\\uninst.exe"
    assert uninstaller["Icon location"] == INSTALL_DIR + "\\uninst.exe"
    assert uninstaller["Icon index"] == "1"
    assert uninstaller["Description"] == "Uninstall Demo Paint"
    program = lnk(link_folder(wine) / "Demo Paint.lnk")
    assert program["Local path"] == INSTALL_DIR + "\\DemoPaint.exe"
    assert "Command line arguments" not in program and "Icon location" not in program
    help_link = lnk(link_folder(wine) / "Demo Paint Help.lnk")
    assert help_link["Local path"] == INSTALL_DIR + "\\Guide.hlp"
    assert help_link["Description"] == "Demo Paint Help"

    # Only the listed files are there (above), so together they are what was installed.
    assert wine.reg_query(UNINSTALL_KEY) == uninstall_values(bytes_on_disk(install_dir(wine)))


def assert_nothing_registered(wine):
    assert not group_folder(wine).exists()
    assert not startup_link(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None


# --- driving the setup ----------------------------------------------------------------


def wait_dialog(wine, title, item=None, timeout=120):
    """A dialog of the setup by its title, once item `item` has its text and the
    dialog is the foreground window (a key pressed before would go elsewhere)."""
    def ready():
        window = wine.find_window(title=title, cls="#32770")
        if window is None or not window["keys"]:
            return None
        if item is not None and not (wine.controls_if_open(window) or {}).get(item, {}).get("text"):
            return None
        return window
    return wait_until(ready, timeout, what=f"the dialog {title!r}")


def start_setup(wine, setup, one_processor=False):
    """Starts a setup program and presses Finish in its welcome dialog."""
    process = wine.start(setup, one_processor=one_processor)
    wait_dialog(wine, "Install", item=108)
    wine.keys("Return")
    return process


def finish_setup(wine, process, run_product=True, screenshot=None):
    """Waits for the finish dialog and leaves it, with "Run" checked or not."""
    finished = wait_dialog(wine, "Finished", item=108, timeout=300)
    box = wine.controls(finished)[1001]
    assert box["text"] == "Run Demo Paint" and box["checked"] == 1
    if not run_product:
        wine.keys("Tab", "space")  # from "Finish" to the box, and off
        wait_until(lambda: wine.controls(finished)[1001]["checked"] == 0, 20, what="the box to clear")
    if screenshot:
        wine.screenshot(screenshot)
    wine.keys("Return")
    assert wine.wait_exit(process) == 0


def install(wine, setup, run_product=True, screenshot=None):
    finish_setup(wine, start_setup(wine, setup), run_product, screenshot)


@pytest.fixture
def clean(wine):
    forget_product(wine)
    return wine


# --- a full installation --------------------------------------------------------------


def test_full_install_of_the_demo(clean, demo_setup, tmp_path):
    wine = clean
    install(wine, demo_setup, run_product=True, screenshot="install-finished")

    assert_installed(wine, [(name, demo_source(name)) for name in DEMO_FILES])

    # The uninstaller: the program image and the eight panels, under the same
    # configuration as the setup program.
    uninstaller = install_dir(wine) / "uninst.exe"
    assert [row.split("\t")[0] for row in quellpack("list", uninstaller).stdout.splitlines()] == ["MAIN"] + PANELS
    assert quellpack("info", uninstaller).stdout == quellpack("info", demo_setup).stdout
    quellpack("extract", uninstaller, "-C", tmp_path / "uninstaller")
    quellpack("extract", demo_setup, "-C", tmp_path / "setup", "MAIN", *PANELS)
    for entry in ["MAIN"] + PANELS:
        assert (tmp_path / "uninstaller" / entry).read_bytes() == (tmp_path / "setup" / entry).read_bytes(), entry

    # quellpack extract writes exactly what the setup program installed, uninstaller included.
    layout = tmp_path / "layout"
    quellpack("extract", demo_setup, "-C", layout)
    assert files_below(layout) == files_below(install_dir(wine))
    for name in files_below(layout):
        if (layout / name).is_file():
            assert (layout / name).read_bytes() == (install_dir(wine) / name).read_bytes(), name

    startup = lnk(startup_link(wine))
    assert startup["Local path"] == INSTALL_DIR + "\\DemoPaint.exe"
    assert startup["Command line arguments"] == "/tray"

    # "Run" stayed checked: the product was started from the install folder, and is
    # running (as a product not started would be seen not to).
    assert product_running(wine)
    wait_until(lambda: any(INSTALL_DIR + "\\DemoPaint.exe" in line for line in trace_lines(wine)),
               what="the product to start")


def test_unchecked_run_and_no_startup_link(clean, tmp_path):
    wine = clean
    setup = build_setup(demo_manifest(tmp_path, startup_args="|"), tmp_path / "setup.exe")
    install(wine, setup, run_product=False, screenshot="install-run-unchecked")

    assert_installed(wine, [(name, demo_source(name)) for name in DEMO_FILES])
    assert not startup_link(wine).exists()
    assert_product_not_started(wine)


def test_empty_startup_arguments_give_a_link_without_arguments(clean, tmp_path):
    wine = clean
    setup = build_setup(demo_manifest(tmp_path, startup_args=""), tmp_path / "setup.exe")
    install(wine, setup, run_product=False)
    startup = lnk(startup_link(wine))
    assert startup["Local path"] == INSTALL_DIR + "\\DemoPaint.exe"
    assert "Command line arguments" not in startup


def icon_groups(program: bytes):
    """The icons of a PE program as Windows finds them: {group number: [picture bytes, ...]},
    through its resource directory (RT_GROUP_ICON 14 names its RT_ICON 3 pictures)."""
    header = struct.unpack_from("<I", program, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", program, header + 6)
    optional = header + 24
    resource_rva = struct.unpack_from("<I", program, optional + 96 + 2 * 8)[0]
    # Each section's address, size in the file and place in the file.
    table = [struct.unpack_from("<12xIII", program, optional + optional_size + 40 * k) for k in range(sections)]

    def file_at(rva):
        return next(raw + rva - start for start, size, raw in table if start <= rva < start + size)
    root = file_at(resource_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<12xHH", program, directory)
        return dict(struct.unpack_from("<II", program, directory + 16 + 8 * k) for k in range(named + ids))

    def data(kind, number):
        languages = root + (entries(root + (entries(root)[kind] & 0x7FFFFFFF))[number] & 0x7FFFFFFF)
        rva, size = struct.unpack_from("<II", program, root + next(iter(entries(languages).values())))
        return program[file_at(rva):file_at(rva) + size]
    groups = {}
    for number in entries(root + (entries(root)[14] & 0x7FFFFFFF)):
        group = data(14, number)
        count = struct.unpack_from("<4xH", group)[0]
        groups[number] = [data(3, struct.unpack_from("<12xH", group, 6 + 14 * k)[0]) for k in range(count)]
    return groups


def ico_pictures(path: Path):
    ico = path.read_bytes()
    entries = [struct.unpack_from("<8xII", ico, 6 + 16 * k) for k in range(struct.unpack_from("<4xH", ico)[0])]
    return [ico[offset:offset + size] for size, offset in entries]


def drawn(picture: bytes):
    """A 32x32 icon picture (BITMAPINFOHEADER, colour table, pixels and mask, rows from
    the bottom) as `winprobe icon` prints a drawn icon: rows of "rrggbb" or "-" (masked)."""
    bits = picture[14]
    colours = [picture[40 + 4 * k:43 + 4 * k][::-1].hex() for k in range(1 << bits)]
    pixels = picture[40 + 4 * len(colours):]
    stride = 32 * bits // 8
    rows = []
    for y in range(31, -1, -1):
        row = pixels[y * stride:(y + 1) * stride]
        mask = int.from_bytes(pixels[32 * stride + 4 * y:32 * stride + 4 * y + 4], "big")
        indices = list(row) if bits == 8 else [half for byte in row for half in (byte >> 4, byte & 15)]
        rows.append(["-" if mask >> (31 - x) & 1 else colours[indices[x]] for x in range(32)])
    return rows


def test_a_named_publisher_gives_the_setup_program_and_its_uninstaller_the_plain_icon(clean, tmp_path):
    """With a publisher named, the setup icon (the file's first: Explorer, the taskbar, the
    link to the program) is the carton without the emblem in the setup program and in the
    uninstaller it writes; the uninstall icon (the uninstaller's link, DisplayIcon ",1")
    carries no emblem and stays. Without a publisher the setup icon is the built-in one."""
    wine = clean
    art = ROOT / "resources" / "art"
    built_in = {104: ico_pictures(art / "setup.ico"), 301: ico_pictures(art / "uninstall.ico")}
    plain = {**built_in, 104: ico_pictures(art / "setup-plain.ico")}
    assert drawn(plain[104][1]) != drawn(built_in[104][1])
    assert icon_groups(build_setup(demo_manifest(tmp_path / "tool"), tmp_path / "tool.exe").read_bytes()) == built_in

    manifest = demo_manifest(tmp_path / "named")
    manifest.write_text(manifest.read_text().replace("[product]\n", '[product]\npublisher = "Cartograph Ltd"\n', 1))
    setup = build_setup(manifest, tmp_path / "setup.exe")
    install(wine, setup, run_product=False)
    uninstaller = install_dir(wine) / "uninst.exe"
    for program in (setup, uninstaller):
        assert icon_groups(program.read_bytes()) == plain, program
        # As the shell shows them on this 24-bit display: the 256-colour pictures.
        windows_path = "Z:" + str(program).replace("/", "\\")
        for index, group in enumerate((104, 301)):
            shown = wine.probe("icon", windows_path, str(index))
            assert shown == drawn(plain[group][1]), (program, index)
    assert wine.reg_query(UNINSTALL_KEY)["DisplayIcon"] == ("REG_SZ", UNINSTALLER + ",1")
    # The whole-file checksum covers the patched icon: both check intact.
    for program in (setup, uninstaller):
        assert json.loads(quellpack("verify", program, "--json").stdout)["intact"] is True, program


# --- Cancel during a compressed entry -------------------------------------------------


BIG_POSITION = 5  # in "Samples", after sunset.bmp, before forest.bmp and harbour.bmp


@pytest.fixture(scope="module", params=["classic", "lzma"])
def cancel_setup(tmp_path_factory, request):
    """The demo with 40 MB of pseudo-random text at position 5, compressed with each
    method: decoding it keeps the progress dialog up long enough to press Cancel in it.
    The text is mostly random hex digits, which compress poorly and so decode slowly: a
    faster decoder must not close the window the test needs."""
    folder = tmp_path_factory.mktemp(f"cancel-{request.param}")
    words = ["paint", "brush", "colour", "canvas", "layer", "pixel", "palette", "stroke", "shade", "tint",
             "sketch", "frame", "gallery", "pencil", "easel", "pigment"]
    generator = random.Random(20261212)
    lines = []
    size = 0
    while size < 40 << 20:
        line = " ".join(generator.choices(words, k=4)) + "".join(f" {generator.getrandbits(48):012x}" for _ in range(3))
        line += "\r\n"
        lines.append(line)
        size += len(line)
    big = folder / "big.txt"
    big.write_text("".join(lines), newline="")
    names = DEMO_FILES[:4] + ["big.txt"] + DEMO_FILES[4:6]
    files = [(name, big if name == "big.txt" else demo_source(name), "always" if name == "big.txt" else "auto")
             for name in names]
    return build_setup(demo_manifest(folder, files, compression=request.param), folder / "setup.exe"), files


def cancel_during_big_file(wine, setup, answer, one_processor=False):
    """Starts installing, presses Cancel while the big file is decoded and answers
    the question. Returns the setup's process."""
    process = start_setup(wine, setup, one_processor)
    progress = wait_dialog(wine, "Installing", item=106)
    wine.wait_text_ending(progress, 106, "\\big.txt", 120, then_cancel=True)
    wait_dialog(wine, "Confirm")
    wine.screenshot(f"install-cancel-{answer}")
    wine.keys(answer)
    return process


@pytest.mark.parametrize("later_file_present", [False, True], ids=["empty-folders", "later-file-present"])
def test_cancel_yes_rolls_back_the_files_processed(clean, cancel_setup, later_file_present):
    wine = clean
    setup, files = cancel_setup
    # harbour.bmp (position 7) is never reached by a program held to one processor: a
    # copy already there must stay. (On several, other threads write the files after
    # the big one meanwhile, and the rollback takes them back with the rest.)
    later = installed_path(wine, 7, "harbour.bmp")
    if later_file_present:
        later.parent.mkdir(parents=True)
        later.write_bytes(b"not the setup's")

    process = cancel_during_big_file(wine, setup, "y", one_processor=later_file_present)
    assert wine.wait_exit(process, timeout=300) == 1  # cancelled
    assert wine.find_window(title="Finished") is None

    # Positions 0 to 5 were processed, the big file included, and are gone; held to one
    # processor, 6 and 7 were never written, so a file already at 7 is not the
    # rollback's to delete.
    assert not (install_dir(wine) / "uninst.exe").exists()
    for position, (name, _, _) in enumerate(files[:BIG_POSITION], start=1):
        assert not installed_path(wine, position, name).exists(), name
    if later_file_present:
        assert later.read_bytes() == b"not the setup's"
        assert files_below(install_dir(wine)) == ["Samples", "Samples/harbour.bmp"]
    else:
        assert not install_dir(wine).exists()  # "Samples" went first, then the install folder
    assert_nothing_registered(wine)


def test_cancel_no_completes_the_installation(clean, cancel_setup):
    wine = clean
    setup, files = cancel_setup
    process = cancel_during_big_file(wine, setup, "n")
    finish_setup(wine, process, run_product=False)
    assert_installed(wine, [(name, source) for name, source, _ in files])
    assert startup_link(wine).exists()


# --- installing again -------------------------------------------------------------------


def test_install_over_a_running_earlier_installation(clean, demo_setup, tmp_path):
    """The running product is asked to quit before its files are replaced (a running
    program's file cannot be written), and everything is made anew."""
    wine = clean
    install(wine, demo_setup, run_product=False)

    # The second build carries a different DemoPaint.exe (trailing bytes do not
    # change what it runs).
    newer = tmp_path / "DemoPaint.exe"
    newer.write_bytes(demo_source("DemoPaint.exe").read_bytes() + b"second build")
    files = [(name, newer if name == "DemoPaint.exe" else demo_source(name), "auto") for name in DEMO_FILES]
    second = build_setup(demo_manifest(tmp_path / "second", files), tmp_path / "second" / "setup.exe")

    # The earlier installation, disturbed: a changed file, a broken link, a stale value.
    (install_dir(wine) / "readme.txt").write_bytes(b"changed")
    (link_folder(wine) / "Demo Paint.lnk").write_bytes(b"broken")
    startup_link(wine).unlink()
    wine.reg_add(UNINSTALL_KEY, "DisplayName", "stale")
    product = wine.start(install_dir(wine) / "DemoPaint.exe")
    wine.wait_window(cls="DemoPaintMain")

    install(wine, second, run_product=False)

    assert wine.wait_exit(product) == 0  # it quit when asked
    assert_installed(wine, [(name, source) for name, source, _ in files])
    assert lnk(startup_link(wine))["Command line arguments"] == "/tray"

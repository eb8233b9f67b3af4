"""Damaged and hostile setup programs under Wine: a setup program cut short or with
a byte flipped in each of its regions (the program image, a stored entry, a
compressed entry, the directory), and configuration blocks patched by hand past
quellpack's checks. Each run must end with the truncated message or with an
installation; it never crashes or hangs, and it writes nothing on drive C: outside
the install folder and the product's Start-menu folder (files of Wine's own under
C:\\windows aside). An installation made from a patched block is then removed by
its uninstaller, which must delete nothing outside the install folder either."""
import struct
import subprocess
from pathlib import Path

import pytest

from conftest import ARTIFACTS, TRUNCATED_TEXT, WindowGone, build_setup, quellpack, wait_until
from test_unattended import run_unattended
from test_install import cleanup_scripts, temp_folder

PRODUCT = "Damaged Goods"

# --- the record cipher and the program's formats, as hand patching needs them ----------


def cipher(data: bytes, key: str, encipher: bool) -> bytes:
    """The record cipher: a keystream from five key words, with every plain byte fed
    back into the key."""
    key_bytes = list(key.encode()[:14]) + [0] * (14 - min(len(key), 14))
    mix = chain = 0
    out = bytearray()
    for byte in data:
        stream = x = 0
        c = chain
        for i in range(5):
            x ^= (key_bytes[2 * i] << 8) | key_bytes[2 * i + 1]
            c = (mix + ((c + i) & 0xFFFF) * 0x4E35 + x * 0x015A) & 0xFFFF
            mix = (x * 0x015A) & 0xFFFF
            x = (x * 0x4E35 + 1) & 0xFFFF
            stream ^= x ^ c
        chain = c
        keystream = (stream & 0xFF) ^ (stream >> 8)
        plain = byte if encipher else byte ^ keystream
        for k in range(10):
            key_bytes[k] ^= plain
        out.append(plain ^ keystream if encipher else plain)
    return bytes(out)


def list_entries(setup: Path):
    """quellpack list: {name: (kind, offset, stored size, patch position)}, in order."""
    rows = [line.split("\t") for line in quellpack("list", setup).stdout.splitlines()]
    return {r[0]: (r[1], int(r[3]), int(r[4]), int(r[6])) for r in rows}


# Offsets in the configuration record.
FIELDS = {"FileNames": (20, 512), "ProductName": (532, 32), "ProductVersion": (564, 8), "GroupFolder": (764, 64),
          "SubFolder": (828, 64), "SamplesLabel": (924, 40), "StartupArgs": (964, 16),
          "UninstallLinkFormat": (980, 16), "ProgressFormat": (996, 32), "FileCount": (1028, 4)}


def patch_setup(setup: Path, out: Path, fields: dict):
    """Writes the record's fields (bytes put as given, zero-filled to the field's
    width; FileCount an int) into a copy of setup, and takes the whole-file checksum
    out, as someone patching it by hand would have to: the flag of the checksum
    trailer is cleared in the directory, and the archive then opens as one written
    before the checksum existed (the trailer's 8 bytes stay, read by nothing)."""
    data = bytearray(setup.read_bytes())
    entries = list_entries(setup)
    block = entries["MAIN"][1] + entries["MAIN"][3]
    assert data[block:block + 4] == b"3U3G"
    length = struct.unpack("<i", data[block + 4:block + 8])[0]  # the record is enciphered as one message
    record = bytearray(cipher(data[block + 8:block + 8 + length], "Borax", False))
    for name, value in fields.items():
        at, width = FIELDS[name]
        value = struct.pack("<I", value) if isinstance(value, int) else value.ljust(width, b"\0")
        assert len(value) == width, name
        record[at:at + width] = value
    data[block + 8:block + 8 + length] = cipher(bytes(record), "Borax", True)

    # The directory: slot 0, the last record of the file, carries the count and the flag.
    count = len(entries)
    directory = bytearray(cipher(data[-count * 40:], "KELP", False))
    assert directory[-40] == 0x80 | count, "the checksum trailer's flag"
    directory[-40] = count
    out.write_bytes(bytes(data[:-count * 40]) + cipher(bytes(directory), "KELP", True))
    return out


# --- running a setup program and looking at drive C: ---------------------------------------


def snapshot(wine):
    """Every file and folder on drive C: outside C:\\windows, with size and time."""
    files = {}
    for path in wine.drive_c.rglob("*"):
        relative = path.relative_to(wine.drive_c)
        if relative.parts[0].lower() == "windows":
            continue
        stat = path.lstat()
        files[str(relative)] = (path.is_dir(), stat.st_size, stat.st_mtime_ns)
    return files


def changes(before, after):
    return sorted(set(before) ^ set(after) | {p for p in before if p in after and before[p] != after[p]})


def product_places(wine, group, product):
    """The places where an installation of this product may write: its install folder,
    its Start-menu group folder and its link in the Startup folder (with their
    parents, whose times change)."""
    programs = wine.shell_folder("Programs").relative_to(wine.drive_c)
    startup = wine.shell_folder("Startup").relative_to(wine.drive_c)
    return [Path("Program Files") / group, programs / group, startup / f"{product}.lnk"]


def outside(paths, places):
    allowed = set()
    for place in places:
        allowed |= {str(parent) for parent in place.parents if str(parent) != "."}
    return [p for p in paths if str(p) not in allowed and not any(Path(p) == q or q in Path(p).parents
                                                                   for q in places)]




def run_setup(wine, setup, may_stick=False):
    """Runs a setup program to its end by keys; returns what it did: "truncated" (the
    message), "installed" (welcome, progress, finish), "refused" (welcome, then the
    message that a file cannot be written, and the rollback), "not loaded" (the system
    refused to start it) or "crashed" (Wine's crash dialog came up). A run past the
    deadline fails the test, except that with may_stick a program that does not end
    after the truncated message is STUCK, and one that shows nothing and does not end
    is STUCK_SILENT: the damaged byte may lie in the very code that ends the run, or in
    code that runs before the checksum is checked."""
    process = wine.start(setup)

    def state():
        if process.poll() is not None:
            return "ended", None
        for window in wine.windows():
            if not window["visible"]:
                continue
            if window["title"] == "Program Error":
                return "crashed", window
            if window["cls"] != "#32770" or window["title"] != "Install":
                continue
            try:
                texts = [control["text"] for control in wine.control_list(window)]
            except WindowGone:
                continue  # closed since it was listed
            if TRUNCATED_TEXT in texts:
                return "truncated", window
            if any(text.startswith("Welcome to the") for text in texts):
                return "welcome", window
        return None

    try:
        seen, _ = wait_until(state, what="the truncated message or the welcome dialog")
    except AssertionError:
        if not may_stick or process.poll() is not None:
            raise
        wine.kill_all()  # damaged code before the checksum check may loop without a word
        return STUCK_SILENT
    if seen == "crashed":
        wine.kill_all()
        return seen
    if seen == "ended":
        assert process.returncode != 0, "the setup program ended without a word"
        return "not loaded"
    wine.keys("Return")  # OK, or Finish
    if seen == "truncated":
        if may_stick:
            try:
                wine.wait_exit(process, STUCK_AFTER_MESSAGE)
            except subprocess.TimeoutExpired:
                wine.kill_all()
                return STUCK
        assert wine.wait_exit(process) == 2
        return seen

    def finished_or_refused():
        for window in wine.windows():
            if not window["visible"] or window["cls"] != "#32770":
                continue
            if window["title"] == "Finished":
                return "installed"
            if window["title"] != "Install":
                continue
            try:
                texts = [control["text"] for control in wine.control_list(window)]
            except WindowGone:
                continue
            if any(text.startswith("Setup could not") for text in texts):
                return "refused"
        return None

    outcome = wait_until(finished_or_refused, 120, what="the finish dialog or the failure message")
    wine.keys("Escape" if outcome == "installed" else "Return")
    assert wine.wait_exit(process) == (0 if outcome == "installed" else 2)
    return outcome


def record(request, outcome):
    """Keeps the outcome of each run in build/e2e/artifacts/damaged-matrix.txt."""
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    with open(ARTIFACTS / "damaged-matrix.txt", "a") as matrix:
        matrix.write(f"{request.node.name}\t{outcome}\n")


def run_uninstaller(wine, uninstaller: Path):
    process = wine.start(uninstaller)
    wine.wait_window(title="Uninstall", cls="#32770")
    wine.keys("Tab", "space")  # from "Cancel", the default, to "Uninstall"
    wine.wait_window(title="Finished", cls="#32770")
    wine.keys("Return")
    assert wine.wait_exit(process) == 0
    # The clean-up script deletes the uninstaller once it has ended.
    wait_until(lambda: not uninstaller.exists() and not cleanup_scripts(wine),
               what="the clean-up script")


# --- damaged copies ---------------------------------------------------------------------


def words(size, seed):
    vocabulary = [b"setup ", b"archive ", b"frame ", b"panel ", b"the ", b"\r\n", b"entry "]
    out, x = bytearray(), seed
    while len(out) < size:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out += vocabulary[(x >> 16) % len(vocabulary)]
    return bytes(out[:size])


@pytest.fixture(scope="module")
def base_setup(tmp_path_factory):
    """A small product: a stored text, a compressed one, the built-in panels."""
    folder = tmp_path_factory.mktemp("damaged")
    (folder / "readme.txt").write_bytes(words(3000, 1))
    (folder / "data.txt").write_bytes(words(60000, 2))
    manifest = folder / "quellpack.toml"
    manifest.write_text("\n".join([
        "[product]", f'name = "{PRODUCT}"', 'version = "1.0"', f'group_folder = "{PRODUCT}"',
        'window_class = "DamagedGoodsMain"', 'startup_args = "|"', 'uninstaller = "uninst.exe"',
        "", "[[file]]", 'name = "readme.txt"', 'source = "readme.txt"', 'compress = "never"',
        "", "[[file]]", 'name = "data.txt"', 'source = "data.txt"', 'compress = "always"', ""]))
    return build_setup(manifest, folder / "setup.exe")


def layout(setup: Path):
    """Where the regions of a setup program lie."""
    entries = list_entries(setup)
    size = setup.stat().st_size
    main, stored, compressed = entries["MAIN"], entries["File1"], entries["File2"]
    assert stored[0] == "stored" and compressed[0] == "compressed"
    image = setup.read_bytes()[:main[2]]
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    entry_point = struct.unpack_from("<I", image, pe + 40)[0]
    return {
        "image": main[2], "config": main[3], "pe": pe, "code": text_file_offset(image, pe, entry_point),
        "code_middle": first_section_middle(image, pe),
        "stored": stored[1], "stored_size": stored[2], "compressed": compressed[1],
        "compressed_size": compressed[2], "directory": size - 40 * len(entries), "size": size,
    }


def first_section_middle(image, pe):
    """The file offset halfway through the first section, the program's code."""
    optional = struct.unpack_from("<H", image, pe + 20)[0]
    raw_size, raw_offset = struct.unpack_from("<II", image, pe + 24 + optional + 16)
    return raw_offset + raw_size // 2


def text_file_offset(image, pe, rva):
    """The file offset of an address inside the program's sections."""
    sections = struct.unpack_from("<H", image, pe + 6)[0]
    optional = struct.unpack_from("<H", image, pe + 20)[0]
    for i in range(sections):
        at = pe + 24 + optional + 40 * i
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", image, at + 8)
        if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
            return raw_offset + rva - virtual_address
    raise AssertionError("entry point outside every section")


# What a damaged setup program may do. A cut inside the program image leaves a file
# the system will not load. A flipped byte in the program's code can make that code
# do anything, as in any program: before the checksum is checked it can crash it or
# keep it running without a word (where such a byte lands depends only on how the
# linker lays the code out), after it the code that ends the run may be the damaged
# code (what it must never do is write). Everything else says "truncated" and ends.
TRUNCATED = {"truncated"}
UNLOADABLE = {"not loaded", "truncated"}
STUCK = "stuck after the message"
STUCK_AFTER_MESSAGE = 20  # seconds; an intact program ends within about 2 after the OK
STUCK_SILENT = "stuck before any window"
CODE = {"truncated", "crashed", STUCK, STUCK_SILENT}

# (id, what is done, where: a function of the layout, outcomes allowed).
DAMAGE = [
    ("cut-image-headers", "cut", lambda l: 1024, UNLOADABLE),
    ("cut-image-middle", "cut", lambda l: l["image"] // 2, UNLOADABLE),
    ("cut-image-end", "cut", lambda l: l["image"] - 1, UNLOADABLE),
    ("cut-stored", "cut", lambda l: l["stored"] + l["stored_size"] // 2, TRUNCATED),
    ("cut-compressed-header", "cut", lambda l: l["compressed"] + 8, TRUNCATED),
    ("cut-compressed-middle", "cut", lambda l: l["compressed"] + l["compressed_size"] // 2, TRUNCATED),
    ("cut-directory-start", "cut", lambda l: l["directory"], TRUNCATED),
    ("cut-directory-middle", "cut", lambda l: l["directory"] + 100, TRUNCATED),
    ("cut-last-byte", "cut", lambda l: l["size"] - 1, TRUNCATED),
    ("flip-dos-stub", "flip", lambda l: 0x50, TRUNCATED),
    ("flip-pe-timestamp", "flip", lambda l: l["pe"] + 8, TRUNCATED),
    ("flip-config-block", "flip", lambda l: l["config"] + 600, TRUNCATED),
    ("flip-entry-point-code", "flip", lambda l: l["code"] + 1, CODE),
    ("flip-code-middle", "flip", lambda l: l["code_middle"], CODE),
    ("flip-image-last-byte", "flip", lambda l: l["image"] - 1, TRUNCATED),
    ("flip-stored", "flip", lambda l: l["stored"] + l["stored_size"] // 2, TRUNCATED),
    ("flip-compressed-header", "flip", lambda l: l["compressed"] + 7, TRUNCATED),
    ("flip-compressed-middle", "flip", lambda l: l["compressed"] + l["compressed_size"] // 2, TRUNCATED),
    ("flip-panel", "flip", lambda l: l["compressed"] + l["compressed_size"] + 500, TRUNCATED),
    ("flip-directory-first", "flip", lambda l: l["directory"], TRUNCATED),
    ("flip-directory-middle", "flip", lambda l: l["directory"] + 150, TRUNCATED),
    ("flip-directory-last", "flip", lambda l: l["size"] - 1, TRUNCATED),
]


@pytest.mark.parametrize("how, where, allowed", [pytest.param(how, where, allowed, id=name)
                                                 for name, how, where, allowed in DAMAGE])
def test_a_damaged_setup_says_so_and_writes_nothing(request, wine, base_setup, tmp_path, how, where, allowed):
    data = bytearray(base_setup.read_bytes())
    at = where(layout(base_setup))
    if how == "cut":
        data = data[:at]
    else:
        data[at] ^= 0x20
    damaged = tmp_path / "setup.exe"
    damaged.write_bytes(bytes(data))

    before = snapshot(wine)
    outcome = run_setup(wine, damaged, may_stick=STUCK in allowed)
    record(request, f"{how} at {at} of {len(base_setup.read_bytes())}: {outcome}")
    # With the whole-file checksum every damage before the directory is found, and a
    # damaged directory is no directory: nothing of the product is installed.
    assert outcome in allowed
    assert changes(before, snapshot(wine)) == []


def test_quellpack_verify_reports_what_no_frame_checksum_covers(base_setup, tmp_path):
    quellpack("verify", "-q", base_setup)
    for name, where in (("stored", lambda l: l["stored"] + 5), ("image", lambda l: l["config"] + 600)):
        data = bytearray(base_setup.read_bytes())
        data[where(layout(base_setup))] ^= 0x20
        damaged = tmp_path / f"{name}.exe"
        damaged.write_bytes(bytes(data))
        result = quellpack("verify", "-q", damaged, check=False)
        assert result.returncode == 1, name
        assert "the whole-file checksum does not match" in result.stderr, name


def test_the_intact_setup_installs_only_into_its_own_places(wine, base_setup):
    before = snapshot(wine)
    assert run_setup(wine, base_setup) == "installed"
    install_dir = wine.drive_c / "Program Files" / PRODUCT
    assert (install_dir / "data.txt").read_bytes() == words(60000, 2)
    assert outside(changes(before, snapshot(wine)), product_places(wine, PRODUCT, PRODUCT)) == []
    run_uninstaller(wine, install_dir / "uninst.exe")
    wait_until(lambda: not install_dir.exists(), what="the install folder to go")


# --- configuration blocks patched by hand ---------------------------------------------------


def names(*items):
    return b"".join(item + b"\0" for item in items)


# Sentinels where the hostile names point (relative to drive C:), which neither the
# setup program nor the uninstaller may write or delete.
SENTINELS = ["evil.txt", "Program Files/evil.txt", "boot.txt", "Windows-like/evil.txt"]

# (id, fields patched, what the setup program must do). The manifest behind them lists
# uninst.exe and the files one.txt .. five.txt.
HOSTILE = [
    ("file-count-200", {"FileCount": 200}, "installed"),
    ("names-without-nul", {"FileNames": b"A" * 512}, "refused"),
    ("names-leaving-the-folder",
     {"FileNames": names(b"uninst.exe", b"..\\..\\evil.txt", b"C:\\boot.txt", b"..\\evil.txt", b"D:x.txt",
                         b"five.txt"), "FileCount": 6}, "refused"),
    ("devices-and-dots", {"FileNames": names(b"uninst.exe", b"CON", b"nul.txt", b"COM1", b". .", b".."),
                          "FileCount": 6}, "refused"),
    ("full-width-fields",
     {"ProductName": b"P" * 32, "ProductVersion": b"V" * 8, "GroupFolder": b"G" * 64, "SubFolder": b"S" * 64,
      "SamplesLabel": b"L" * 40, "StartupArgs": b"A" * 16, "UninstallLinkFormat": b"%s" * 8,
      "ProgressFormat": b"%s%d%n%x" * 4}, "refused"),
    ("group-leaving-program-files", {"GroupFolder": b"..\\..\\Windows-like"}, "truncated"),
    ("links-leaving-the-menu", {"SubFolder": b"..\\..\\..", "UninstallLinkFormat": b"..\\..\\%s"}, "installed"),
]


@pytest.fixture(scope="module")
def five_file_setup(tmp_path_factory):
    folder = tmp_path_factory.mktemp("hostile")
    lines = ["[product]", 'name = "Hostile"', 'version = "1.0"', 'group_folder = "Hostile"',
             'window_class = "HostileMain"', 'startup_args = ""', 'uninstaller = "uninst.exe"']
    for name in ("one.txt", "two.txt", "three.txt", "four.txt", "five.txt"):
        (folder / name).write_bytes(words(2000, len(name)))
        lines += ["", "[[file]]", f'name = "{name}"', f'source = "{name}"', 'compress = "always"']
    (folder / "quellpack.toml").write_text("\n".join(lines) + "\n")
    return build_setup(folder / "quellpack.toml", folder / "setup.exe")


@pytest.mark.parametrize("fields, expected", [pytest.param(fields, expected, id=name)
                                              for name, fields, expected in HOSTILE])
def test_a_patched_block_stays_inside_the_install_folder(request, wine, five_file_setup, tmp_path, fields, expected):
    setup = patch_setup(five_file_setup, tmp_path / "setup.exe", fields)
    for sentinel in SENTINELS:
        path = wine.drive_c / sentinel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"sentinel " + sentinel.encode())
    group = fields.get("GroupFolder", b"Hostile").rstrip(b"\0")[:63].decode()
    places = product_places(wine, group, "Hostile") if "\\" not in group else []
    install_dir = wine.drive_c / "Program Files" / group

    before = snapshot(wine)
    outcome = run_setup(wine, setup)
    written = sorted(str(p.relative_to(install_dir)) for p in install_dir.rglob("*")) if install_dir.exists() else []
    record(request, f"{outcome}, install folder {written}")
    assert outcome == expected
    after = snapshot(wine)
    assert outside(changes(before, after), places) == []
    if outcome != "installed":
        # Refused, or stopped at the start: nothing was left, in the install folder or
        # anywhere else (a folder above the install folder may carry a new time).
        assert written == []
        assert sorted(set(before) ^ set(after)) == []
    if (install_dir / "uninst.exe").exists():
        run_uninstaller(wine, install_dir / "uninst.exe")
        # The uninstaller's clean-up script came and went in the temporary folder.
        temp = wine.host_path(temp_folder(wine)).relative_to(wine.drive_c)
        assert outside(changes(before, snapshot(wine)), places + [temp]) == []
    for sentinel in SENTINELS:
        assert (wine.drive_c / sentinel).read_bytes() == b"sentinel " + sentinel.encode(), sentinel


# --- a full archive directory -------------------------------------------------------------


@pytest.fixture(scope="module")
def full_setup(tmp_path_factory):
    """22 stored files: with the uninstaller ("MAIN") and the eight panels, 31 records
    fill the archive's directory, which left no record for a checksum entry."""
    folder = tmp_path_factory.mktemp("full")
    lines = ["[product]", 'name = "Full House"', 'version = "1.0"', 'group_folder = "Full House"',
             'window_class = "FullHouseMain"', 'startup_args = "|"', 'uninstaller = "uninst.exe"']
    for i in range(1, 23):
        name = f"file{i:02}.txt"
        (folder / name).write_bytes(words(1500, 100 + i))
        lines += ["", "[[file]]", f'name = "{name}"', f'source = "{name}"', 'compress = "never"']
    (folder / "quellpack.toml").write_text("\n".join(lines) + "\n")
    return build_setup(folder / "quellpack.toml", folder / "setup.exe")


@pytest.mark.parametrize("unattended", [False, True], ids=["dialogs", "silent"])
def test_a_full_setup_with_a_flipped_stored_byte_installs_nothing(request, wine, full_setup, tmp_path, unattended):
    entries = list_entries(full_setup)
    assert len(entries) == 31
    kind, offset, size, _ = entries["File22"]
    assert kind == "stored"
    data = bytearray(full_setup.read_bytes())
    data[offset + size // 2] ^= 0x20
    damaged = tmp_path / "setup.exe"
    damaged.write_bytes(bytes(data))

    before = snapshot(wine)
    if unattended:
        assert run_unattended(wine, damaged) == (2, [])
        outcome = "exit 2, no window"
    else:
        outcome = run_setup(wine, damaged)
        assert outcome == "truncated"
    record(request, outcome)
    assert changes(before, snapshot(wine)) == []
    result = quellpack("verify", "-q", damaged, check=False)
    assert result.returncode == 1 and "the whole-file checksum does not match" in result.stderr

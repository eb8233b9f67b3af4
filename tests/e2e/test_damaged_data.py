"""Damage that only the decoder can find. A setup program without the whole-file
checksum (as quellpack built a product of 22 files, whose archive directory is full,
before every setup program carried the checksum trailer) starts as an intact one
would, and a byte changed inside a compressed file's stream data shows only when that
file is decoded. It must then end as every damaged download
does: the truncated message (nothing shown with /S), exit code 2, and nothing of the
product left: no file, no install folder, no links, no Uninstall entry. The log names
the file and the cause; nothing calls it a write fault."""
import random

import pytest

from conftest import TRUNCATED_TEXT, build_setup, product_forgotten, quellpack, read_log, wait_until
from test_damaged import cipher, words
from test_install import start_setup
from test_unattended import run_unattended

PRODUCT = "Full Directory"
GROUP = "FullDirCo"
UNINSTALL_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + PRODUCT
FILE_COUNT = 22  # with "MAIN" and the eight panels, 31 entries: a full directory
DAMAGED_ENTRY = f"File{FILE_COUNT}"  # the last file, in Samples: every earlier one is taken back
DAMAGED_NAME = f"file{FILE_COUNT:02d}.txt"
LOG = "C:\\damaged-data.log"


def without_checksum(data: bytes, count: int) -> bytes:
    """The setup program as quellpack wrote a full directory before the checksum
    trailer: the trailer's 8 bytes before the directory cut out, and its flag in the
    directory's last record cleared."""
    directory = bytearray(cipher(data[-count * 40:], "KELP", False))
    assert directory[-40] == 0x80 | count, "the checksum trailer's flag"
    directory[-40] = count
    return data[:-count * 40 - 8] + cipher(bytes(directory), "KELP", True)


def list_entries(setup):
    """quellpack list: {name: (kind, data offset, stored size)}."""
    rows = [line.split("\t") for line in quellpack("list", setup).stdout.splitlines()]
    return {r[0]: (r[1], int(r[3]), int(r[4])) for r in rows}


@pytest.fixture(scope="module", params=["classic", "lzma"])
def damaged_setup(tmp_path_factory, request):
    """The 22-file product, compressed with each method, with one byte of the last
    file's stream data changed."""
    method = request.param
    folder = tmp_path_factory.mktemp(f"damaged-data-{method}")
    lines = ["[product]", f'name = "{PRODUCT}"', 'version = "1.0"', f'group_folder = "{GROUP}"',
             'window_class = "FullDirectoryMain"', 'startup_args = "|"', 'uninstaller = "uninst.exe"',
             f'compression = "{method}"']
    for i in range(1, FILE_COUNT + 1):
        name = f"file{i:02d}.txt"
        # The last one, noise, is decoded from several frames; the others are small.
        data = random.Random(i).randbytes(40000) if i == FILE_COUNT else words(2000, i)
        (folder / name).write_bytes(data)
        lines += ["", "[[file]]", f'name = "{name}"', f'source = "{name}"', 'compress = "always"']
    (folder / "quellpack.toml").write_text("\n".join(lines) + "\n")
    setup = build_setup(folder / "quellpack.toml", folder / "setup.exe")

    entries = list_entries(setup)
    assert len(entries) == 31 and "CHECKSUM" not in entries
    kind, offset, stored = entries[DAMAGED_ENTRY]
    assert kind == {"classic": "compressed", "lzma": "lzma"}[method] and stored > 10 + 2 * 10240
    # Classic: past the 10-byte header frame and the 6-byte header of the second data
    # frame, a byte of the bit stream, which only that frame's check can catch. LZMA:
    # a byte of the coded data, halfway.
    at = offset + 10 + 10240 + 6 + 4000 if method == "classic" else offset + stored // 2
    data = bytearray(setup.read_bytes())
    data[at] ^= 0x20
    damaged = folder / "damaged.exe"
    damaged.write_bytes(without_checksum(bytes(data), len(entries)))

    verify = quellpack("verify", "-q", damaged, check=False)
    assert verify.returncode == 1
    assert verify.stderr.strip().endswith(f"entry {DAMAGED_ENTRY}: its compressed stream is damaged")
    return damaged


@pytest.fixture
def clean(wine):
    yield from product_forgotten(wine, GROUP, UNINSTALL_KEY, LOG)


def install_dir(wine):
    return wine.drive_c / "Program Files" / GROUP


def assert_nothing_left(wine):
    assert not install_dir(wine).exists()
    assert not (wine.shell_folder("Programs") / GROUP).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None


def test_unattended_run_exits_2_and_leaves_nothing(clean, damaged_setup):
    wine = clean
    assert run_unattended(wine, damaged_setup, "/S", f"/LOG={LOG}") == (2, [])
    assert_nothing_left(wine)

    log = read_log(wine.host_path(LOG))
    failures = [line for line in log if line.startswith("Could not make")]
    assert len(failures) == 1, log
    assert failures[0].endswith(f"\\Samples\\{DAMAGED_NAME}: damaged data in the setup program (a damaged download)")
    # The files before it were written, and the rollback took every one of them back.
    written = [line for line in log if line.startswith("Wrote ")]
    deleted = [line for line in log if line.startswith("Rollback: deleted ")]
    assert len(written) == FILE_COUNT  # the uninstaller and files 1 to 21
    assert len(deleted) == FILE_COUNT + 1  # and the damaged file's partial bytes
    assert log[-1].startswith("Exit code 2")


def test_dialogs_show_the_truncated_message_and_roll_back(clean, damaged_setup):
    wine = clean
    process = start_setup(wine, damaged_setup)

    def message():
        if wine.find_window(title="Finished") is not None:
            raise AssertionError("the finish dialog came after damaged data")
        return wine.dialog_text("Install", lambda text: text == TRUNCATED_TEXT or text.startswith("Setup could not"))

    _, text = wait_until(message, 300, what="the message after the progress dialog")
    wine.screenshot("damaged-data-message")
    assert text == TRUNCATED_TEXT  # never "cannot write to the specified device"
    wine.keys("Return")
    assert wine.wait_exit(process, timeout=120) == 2
    assert wine.find_window(title="Finished") is None
    assert_nothing_left(wine)

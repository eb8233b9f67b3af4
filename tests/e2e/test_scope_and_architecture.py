"""Per-user installs and 64-bit products. A per-user setup program asks for no
elevation, installs below the user's local application data folder, registers under
HKEY_CURRENT_USER and touches nothing machine-wide; its uninstaller removes exactly
that. A 64-bit product refuses a 32-bit Windows and, on 64-bit Windows (a win64
prefix, where the setup program runs under WoW64), takes the native Program Files
and the registry's 64-bit view. A setup program without either key behaves as always,
also on 64-bit Windows: Program Files (x86) and the 32-bit view."""
import shutil

import pytest

from conftest import build_setup, demo_manifest, demo_source, quellpack, wait_until, DEMO_FILES
from test_install import (UNINSTALL_KEY, bytes_on_disk, files_below, finish_setup, group_folder, lnk, link_folder, start_setup,
                          startup_link, uninstall_values, forget_product)
from test_setup_shell import open_dialogs, text_of
from test_unattended import run_unattended
from test_uninstall import uninstall, wait_cleanup

USER_KEY = UNINSTALL_KEY.replace("HKLM\\", "HKCU\\", 1)
REFUSAL = "This product needs 64-bit Windows."
SOURCES = [(name, demo_source(name)) for name in DEMO_FILES]


def setup_with(workdir, name, *lines):
    """The demo's setup program with extra [product] lines."""
    manifest = demo_manifest(workdir / name)
    text = manifest.read_text().replace('uninstaller = "uninst.exe"\n',
                                        'uninstaller = "uninst.exe"\n' + "".join(line + "\n" for line in lines), 1)
    manifest.write_text(text)
    return build_setup(manifest, workdir / name / "setup.exe")


@pytest.fixture(scope="module")
def user_setup(tmp_path_factory):
    return setup_with(tmp_path_factory.mktemp("per-user"), "user", 'scope = "user"')


@pytest.fixture(scope="module")
def x64_setup(tmp_path_factory):
    return setup_with(tmp_path_factory.mktemp("x64"), "x64", 'architecture = "x64"')


def user_install_dir(wine):
    # The prefix fills the Shell Folders key only as folders are asked for: the
    # environment names the local application data folder from the start.
    local = wine.run("cmd", "/c", "echo %LOCALAPPDATA%").stdout.strip()
    return wine.host_path(local) / "Programs" / "Quellmark"


def windows_path(wine, host):
    return "C:\\" + "\\".join(host.relative_to(wine.drive_c).parts)


def assert_files(folder):
    expected = ["uninst.exe"] + [("Samples\\" if position >= 4 else "") + name
                                 for position, (name, _) in enumerate(SOURCES, start=1)] + ["Samples"]
    assert files_below(folder) == sorted(e.replace("\\", "/") for e in expected)
    for position, (name, source) in enumerate(SOURCES, start=1):
        assert (folder / ("Samples" if position >= 4 else "") / name).read_bytes() == source.read_bytes(), name


def installed_bytes(folder):
    return bytes_on_disk(folder)


def expected_entry(folder_windows, size):
    """The Uninstall entry's values for an installation into folder_windows."""
    default = uninstall_values(size)
    return {name: (kind, value.replace("C:\\Program Files\\Quellmark", folder_windows))
            for name, (kind, value) in default.items()}


# --- per-user installs -----------------------------------------------------------------


@pytest.fixture
def user_clean(wine):
    def forget():
        forget_product(wine)
        wine.reg_delete(USER_KEY)
        shutil.rmtree(user_install_dir(wine), ignore_errors=True)
    forget()
    yield wine
    wine.kill_all()
    forget()


def test_per_user_program_asks_for_no_elevation(user_setup, demo_setup):
    data = user_setup.read_bytes()
    assert b'level="asInvoker"' in data and b"requireAdministrator" not in data
    assert b'level="requireAdministrator"' in demo_setup.read_bytes()
    info = quellpack("info", user_setup).stdout
    assert "Scope=user\n" in info and "Architecture=x86\n" in info
    assert "Scope=machine\n" in quellpack("info", demo_setup).stdout
    assert '"scope": "user"' in quellpack("info", "--json", user_setup).stdout
    # The patched program is still whole: its checksum covers the patched image.
    assert quellpack("verify", user_setup).returncode == 0


@pytest.mark.parametrize("attended", [False, True], ids=["unattended", "dialogs"])
def test_per_user_install_and_uninstall(user_clean, user_setup, attended):
    wine = user_clean
    if attended:
        finish_setup(wine, start_setup(wine, user_setup), run_product=False)
    else:
        assert run_unattended(wine, user_setup) == (0, [])

    folder = user_install_dir(wine)
    folder_windows = windows_path(wine, folder)
    assert_files(folder)
    assert wine.reg_query(USER_KEY) == expected_entry(folder_windows, installed_bytes(folder))
    # Nothing machine-wide: no HKEY_LOCAL_MACHINE entry, nothing below Program Files.
    assert wine.reg_query(UNINSTALL_KEY) is None
    assert not wine.host_path("C:\\Program Files\\Quellmark").exists()
    assert lnk(link_folder(wine) / "Demo Paint.lnk")["Local path"] == folder_windows + "\\DemoPaint.exe"

    uninstaller = folder / "uninst.exe"
    if attended:
        uninstall(wine, uninstaller)
    else:
        assert run_unattended(wine, uninstaller) == (0, [])
    wait_cleanup(wine, uninstaller)
    wait_until(lambda: not folder.exists(), what="the install folder to go")
    assert wine.reg_query(USER_KEY) is None
    assert not group_folder(wine).exists() and not startup_link(wine).exists()
    assert folder.parent.exists()  # the user's Programs folder is not the product's


# --- 64-bit products -----------------------------------------------------------------


def test_x64_product_refuses_32_bit_windows_unattended(user_clean, x64_setup):
    wine = user_clean
    assert "Architecture=x64\n" in quellpack("info", x64_setup).stdout
    assert run_unattended(wine, x64_setup) == (2, [])
    assert not wine.host_path("C:\\Program Files\\Quellmark").exists()
    assert wine.reg_query(UNINSTALL_KEY) is None


def test_x64_product_refuses_32_bit_windows_with_a_message(user_clean, x64_setup):
    wine = user_clean
    process = wine.start(x64_setup)
    box = wait_until(lambda: next((w for w, controls in open_dialogs(wine, "Install")
                                   if REFUSAL in [t for _, _, t in controls]), None),
                     what="the 64-bit refusal")
    wine.screenshot("x64-refused")
    assert text_of(wine, box, 108) is None  # a message box, not the welcome dialog
    wine.keys("Return")
    assert wine.wait_exit(process) == 2
    assert not wine.host_path("C:\\Program Files\\Quellmark").exists()
    assert wine.reg_query(UNINSTALL_KEY) is None


@pytest.fixture
def clean64(wine64):
    def forget():
        for folder in ("C:\\Program Files\\Quellmark", "C:\\Program Files (x86)\\Quellmark"):
            shutil.rmtree(wine64.host_path(folder), ignore_errors=True)
        shutil.rmtree(group_folder(wine64), ignore_errors=True)
        startup_link(wine64).unlink(missing_ok=True)
        for view in (32, 64):
            wine64.reg_delete(UNINSTALL_KEY, view=view)
    forget()
    yield wine64
    wine64.kill_all()
    forget()


@pytest.mark.parametrize("product", ["x64", "x86"])
def test_install_and_uninstall_on_64_bit_windows(clean64, x64_setup, demo_setup, product):
    wine = clean64
    setup, native = (x64_setup, True) if product == "x64" else (demo_setup, False)
    folder_windows = "C:\\Program Files\\Quellmark" if native else "C:\\Program Files (x86)\\Quellmark"
    other_windows = "C:\\Program Files (x86)\\Quellmark" if native else "C:\\Program Files\\Quellmark"
    view, other_view = (64, 32) if native else (32, 64)

    assert run_unattended(wine, setup) == (0, [])
    folder = wine.host_path(folder_windows)
    assert_files(folder)
    assert not wine.host_path(other_windows).exists()
    assert wine.reg_query(UNINSTALL_KEY, view=view) == expected_entry(folder_windows, installed_bytes(folder))
    assert wine.reg_query(UNINSTALL_KEY, view=other_view) is None
    assert wine.reg_query(USER_KEY) is None

    uninstaller = folder / "uninst.exe"
    assert run_unattended(wine, uninstaller) == (0, [])
    wait_cleanup(wine, uninstaller)
    wait_until(lambda: not folder.exists(), what="the install folder to go")
    for either in (32, 64):
        assert wine.reg_query(UNINSTALL_KEY, view=either) is None
    assert not group_folder(wine).exists()

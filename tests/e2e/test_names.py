"""Names in any language arrive exactly as written: a product whose names are UTF-8
in the manifest installs folders, files, links, the Uninstall entry and dialog texts
with exactly those names, and uninstalls without a trace, the clean-up script's
folder deletion included. A system that takes ANSI texts in another code page (the
program's UTF-8 setting switched off in its manifest) gets the names converted, or,
when a name has no counterpart there, a plain refusal and nothing installed.

The probe prints texts as UTF-8; the harness reads its output as Latin-1, so texts
are decoded again here."""
import shutil
import subprocess

import pytest

from conftest import DEMO_DIR, QUELLPACK, SETUP_STUB, WINPROBE, build_setup, unescape, wait_until
from test_install import wait_dialog
from test_unattended import run_unattended

PRODUCT = "Café Zürich 日本"
GROUP = "Zürich Apps"
SUB = "Éditions"
PROGRAM = "Zürich.exe"
TEXT_FILE = "naïve.txt"
UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + PRODUCT


def utf8(text):
    return text.encode("latin-1").decode("utf-8")


def product_manifest(folder, product=PRODUCT):
    (folder / TEXT_FILE).write_text("une idée naïve\n", encoding="utf-8")
    manifest = folder / "quellpack.toml"
    manifest.write_text("\n".join([
        "[product]", f'name = "{product}"', 'version = "1.0"', f'group_folder = "{GROUP}"', f'sub_folder = "{SUB}"',
        'window_class = "CafeMain"', 'startup_args = "|"', 'uninstaller = "uninst.exe"', "",
        "[[file]]", f'name = "{PROGRAM}"', f'source = "{DEMO_DIR / "bin" / "DemoPaint.exe"}"', "",
        "[[file]]", f'name = "{TEXT_FILE}"', f'source = "{TEXT_FILE}"', ""]), encoding="utf-8")
    return manifest


@pytest.fixture(scope="module")
def named_setup(tmp_path_factory):
    folder = tmp_path_factory.mktemp("names")
    return build_setup(product_manifest(folder), folder / "setup.exe")


def legacy_setup(manifest, folder):
    """The product built on a setup program whose manifest's UTF-8 setting is switched
    off (the element renamed, so that the system ignores it), as on a system that does
    not know it. (Patching a built setup program would break its checksum.)"""
    data = SETUP_STUB.read_bytes()
    assert data.count(b"<activeCodePage") == 1
    stub = folder / "legacy-stub.exe"
    stub.write_bytes(data.replace(b"<activeCodePage", b"<activeCodePagX").replace(b"</activeCodePage", b"</activeCodePagX"))
    out = folder / "legacy.exe"
    result = subprocess.run([str(QUELLPACK), "build", str(manifest), "--stub", str(stub), "-o", str(out), "-q"],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    return out


def registry_text(wine, key, name):
    result = wine.run(str(WINPROBE), "reg", key, name, check=False)
    return unescape(utf8(result.stdout).rstrip("\r\n")) if result.returncode == 0 else None


def window_texts(wine, window):
    return [utf8(c["text"]) for c in wine.controls(window).values()]


@pytest.fixture
def no_product(wine):
    def forget():
        for path in (wine.drive_c / "Program Files" / GROUP, wine.shell_folder("Programs") / GROUP):
            shutil.rmtree(path, ignore_errors=True)
        wine.run("reg", "delete", "HKLM\\" + UNINSTALL_KEY, "/f", check=False)
    forget()
    yield wine
    wine.kill_all()
    forget()


def assert_installed_with_exact_names(wine, product=PRODUCT):
    install_dir = wine.drive_c / "Program Files" / GROUP
    assert sorted(p.name for p in install_dir.iterdir()) == sorted(["uninst.exe", PROGRAM, TEXT_FILE])
    assert (install_dir / TEXT_FILE).read_text(encoding="utf-8") == "une idée naïve\n"
    links = wine.shell_folder("Programs") / GROUP / SUB
    assert sorted(p.name for p in links.iterdir()) == sorted([f"{product}.lnk", f"Uninstall {product}.lnk"])
    key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + product
    assert registry_text(wine, key, "DisplayName") == product
    assert registry_text(wine, key, "InstallLocation") == f"C:\\Program Files\\{GROUP}"
    return install_dir


def uninstall_quietly(wine, install_dir):
    code, seen = run_unattended(wine, install_dir / "uninst.exe")
    assert (code, seen) == (0, [])
    wait_until(lambda: not install_dir.exists(), what="the clean-up script to remove the install folder")
    assert not (wine.shell_folder("Programs") / GROUP).exists()


def test_names_arrive_exactly_as_written(no_product, named_setup):
    wine = no_product
    process = wine.start(named_setup)
    welcome = wait_dialog(wine, "Install", item=108)
    assert any(t.startswith(f"Welcome to the {PRODUCT} setup program.") for t in window_texts(wine, welcome))
    wine.keys("Return")
    finished = wait_dialog(wine, "Finished", item=108, timeout=300)
    texts = window_texts(wine, finished)
    assert f"Run {PRODUCT}" in texts
    assert any(f"under {GROUP}\\{SUB}." in t for t in texts)
    wine.screenshot("names-finished")
    # The check box is as wide as "Run <product>" needs.
    fit = wine.run(str(WINPROBE), "fits", finished["hwnd"], "1001")
    assert fit.stdout.strip() == "fits", fit.stderr[-300:]
    wine.keys("Tab", "space", "Return")  # the box off: nothing started
    assert wine.wait_exit(process) == 0

    install_dir = assert_installed_with_exact_names(wine)
    uninstall_quietly(wine, install_dir)
    assert registry_text(wine, UNINSTALL_KEY, "DisplayName") is None


def test_names_converted_where_the_system_code_page_has_them(no_product, tmp_path):
    """Latin letters exist in the prefix's code page: installed under their names."""
    product = "Café Zürich"
    legacy = legacy_setup(product_manifest(tmp_path, product), tmp_path)
    wine = no_product
    assert run_unattended(wine, legacy) == (0, [])
    install_dir = assert_installed_with_exact_names(wine, product)
    uninstall_quietly(wine, install_dir)


@pytest.mark.parametrize("mode", ["dialogs", "/S"])
def test_names_the_system_code_page_lacks_are_refused(no_product, tmp_path, mode):
    wine = no_product
    legacy = legacy_setup(product_manifest(tmp_path), tmp_path)
    if mode == "/S":
        assert run_unattended(wine, legacy) == (2, [])
    else:
        process = wine.start(legacy)
        wait_until(lambda: wine.dialog_text("Install", lambda text: "character set" in utf8(text)), what="the refusal")
        wine.keys("Return")
        assert wine.wait_exit(process) == 2
    assert not (wine.drive_c / "Program Files" / GROUP).exists()
    assert not (wine.shell_folder("Programs") / GROUP).exists()

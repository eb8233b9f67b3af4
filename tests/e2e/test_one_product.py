"""One product across its runs: its identity names the Uninstall entry; a running
copy of it is asked to close (WM_CLOSE) before its files are replaced, and one
that will not close stops the installation before anything is written; a second
setup program of the same product waits its turn; and the log says when, what and
from which version to which."""
import pytest

from conftest import DEMO_FILES, build_setup, demo_manifest, demo_source, quellpack, read_log, wait_until
from test_install import clean  # noqa: F401  (the fixture)
from test_install import (UNINSTALL_KEY, assert_installed, finish_setup, forget_product, install_dir, start_setup,
                          wait_dialog)
from test_unattended import run_unattended

SOURCES = [(name, demo_source(name)) for name in DEMO_FILES]
IDENTITY = "quellmark.demo-paint"
ID_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + IDENTITY
LOG = "C:\\one product.log"


@pytest.fixture(scope="module")
def identified_setup(tmp_path_factory):
    """The demo with a fixed identity."""
    folder = tmp_path_factory.mktemp("identified")
    manifest = demo_manifest(folder)
    manifest.write_text(manifest.read_text().replace('name = "Demo Paint"\n',
                                                     f'name = "Demo Paint"\nid = "{IDENTITY}"\n', 1))
    return build_setup(manifest, folder / "setup.exe")


def assert_nothing_installed(wine):
    assert not install_dir(wine).exists()
    assert wine.reg_query(UNINSTALL_KEY) is None


def test_the_identity_names_the_uninstall_entry(clean, identified_setup):
    wine = clean
    wine.reg_delete(ID_KEY)
    info = dict(line.split("=", 1) for line in quellpack("info", identified_setup).stdout.splitlines())
    assert info["ProductId"] == IDENTITY and info["ProductName"] == "Demo Paint"

    assert run_unattended(wine, identified_setup) == (0, [])
    assert wine.reg_query(ID_KEY)["DisplayName"] == ("REG_SZ", "Demo Paint")
    assert wine.reg_query(UNINSTALL_KEY) is None
    assert run_unattended(wine, install_dir(wine) / "uninst.exe") == (0, [])
    assert wine.reg_query(ID_KEY) is None


def test_a_running_product_is_closed_and_the_installation_goes_on(clean, demo_setup):
    """A window of the product's class that closes on WM_CLOSE (as a user's click on
    its close box closes it): it is gone, and the installation completes."""
    wine = clean
    window = wine.product_window("DemoPaintMain")
    assert run_unattended(wine, demo_setup) == (0, [])
    assert wine.wait_exit(window) == 0
    assert_installed(wine, SOURCES)


def test_a_product_that_will_not_close_stops_s_with_nothing_changed(clean, demo_setup):
    wine = clean
    wine.product_window("DemoPaintMain", refuse=True)
    code, seen = run_unattended(wine, demo_setup, "/S", f"/LOG={LOG}")
    assert (code, seen) == (2, [])
    assert_nothing_installed(wine)
    assert "Demo Paint is still running" in read_log(wine.host_path(LOG))
    wine.host_path(LOG).unlink()


def test_a_product_that_will_not_close_is_named_with_retry_and_cancel(clean, demo_setup):
    """Retry asks again while the window stays; once it has gone the installation goes
    on. Cancel (in a second run) ends it as the user's: exit code 1, nothing changed."""
    wine = clean
    window = wine.product_window("DemoPaintMain", refuse=True)

    def question():
        return wine.dialog_text("Install", lambda text: "still running" in text)

    process = start_setup(wine, demo_setup)
    _, text = wait_until(question, 120, what="the question about the running product")
    assert text == "Demo Paint is still running.\n\nClose it, then click Retry.  Cancel changes nothing."
    wine.screenshot("install-product-running")
    wine.keys("Escape")  # Cancel
    assert wine.wait_exit(process) == 1
    assert_nothing_installed(wine)

    process = start_setup(wine, demo_setup)
    wait_until(question, 120, what="the question")
    wine.keys("Return")  # Retry, with the window still there: it goes, and after the wait comes again
    wait_until(lambda: question() is None, 30, what="the question to go")
    wait_until(question, 120, what="the question again")
    wine.release(window)
    wine.keys("Return")
    finish_setup(wine, process, run_product=False)
    assert_installed(wine, SOURCES)


@pytest.mark.parametrize("second_mode", ["/S", "dialogs"])
def test_one_run_of_a_product_at_a_time(clean, demo_setup, second_mode):
    """While one setup program of the product shows its welcome, a second one (or the
    product's uninstaller) says so, or exits 2 under /S, and changes nothing."""
    wine = clean
    first = wine.start(demo_setup)
    wait_dialog(wine, "Install", item=108)
    if second_mode == "/S":
        firsts = {window["hwnd"] for window in wine.windows()}
        code, seen = run_unattended(wine, demo_setup, "/S", f"/LOG={LOG}")
        assert code == 2 and {window["hwnd"] for window in seen} <= firsts  # only the first run's windows
        assert any(line.startswith("Another setup or uninstall program of this product holds Global\\")
                   for line in read_log(wine.host_path(LOG)))
        wine.host_path(LOG).unlink()
    else:
        second = wine.start(demo_setup)
        _, text = wait_until(lambda: wine.dialog_text("Install", lambda t: t.startswith("Another setup")), 120,
                             what="the message of the second run")
        assert text == ("Another setup or uninstall program of Demo Paint is running.\n\n"
                        "Wait until it has finished, then try again.")
        wine.screenshot("second-setup")
        wine.keys("Return")
        assert wine.wait_exit(second) == 2
    assert_nothing_installed(wine)
    # The first goes on as if nothing had happened.
    wine.keys("Return")
    finish_setup(wine, first, run_product=False)
    assert_installed(wine, SOURCES)


def test_the_log_has_times_and_says_what_is_installed_over_what(clean, demo_setup):
    wine = clean
    log = wine.host_path(LOG)
    log.unlink(missing_ok=True)
    assert run_unattended(wine, demo_setup, "/S", f"/LOG={LOG}") == (0, [])
    assert run_unattended(wine, demo_setup, "/S", f"/LOG={LOG}") == (0, [])
    assert run_unattended(wine, install_dir(wine) / "uninst.exe", "/S", f"/LOG={LOG}") == (0, [])
    lines = read_log(log)  # every line begins with its time
    headers = [line for line in lines if line.startswith("Product ")]
    assert headers == [
        "Product Demo Paint, identity Demo Paint, version (none) -> 2.1, registry HKLM 32-bit",
        "Product Demo Paint, identity Demo Paint, version 2.1 -> 2.1, registry HKLM 32-bit",
        "Product Demo Paint, identity Demo Paint, version 2.1 -> (removed), registry HKLM 32-bit",
    ]
    # Each right after its run's first line.
    assert [lines[lines.index(header) - 1].startswith("Started: ") for header in headers] == [True] * 3
    log.unlink()
    forget_product(wine)

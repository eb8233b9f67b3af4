"""End-to-end harness: the real setup program under Wine, on an Xvfb display.

One Wine prefix per test run (under build/e2e/), a Wine virtual desktop so that
windows have frames and keyboard focus follows the foreground window, and helpers
to wait for windows, press keys, read control texts (through winprobe.exe),
query the registry and keep screenshots under build/e2e/artifacts/.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build"
# Other build folders can be tested by naming them (e.g. an engineer's own builds).
WIN32_BUILD = Path(os.environ.get("QUELL_WIN32_BUILD", BUILD / "win32"))
HOST_BUILD = Path(os.environ.get("QUELL_HOST_BUILD", BUILD / "host"))
E2E = BUILD / "e2e"
ARTIFACTS = E2E / "artifacts"
SETUP_STUB = WIN32_BUILD / "setup.exe"
WINPROBE = WIN32_BUILD / "tests" / "e2e" / "winprobe.exe"
QUELLPACK = HOST_BUILD / "tools" / "quellpack" / "quellpack"
DEMO_DIR = ROOT / "examples" / "demo"

DEADLINE = float(os.environ.get("QUELL_E2E_DEADLINE", "60"))


def wait_until(condition, timeout=DEADLINE, interval=0.25, what="condition"):
    """Polls condition() until it returns something truthy; fails after timeout."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


class Display:
    """An Xvfb server we start and stop ourselves."""

    def __init__(self, depth, size="1024x768"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x{depth}", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.name = ":" + number.decode().strip()
        self.depth = depth
        self.size = size

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Wine:
    """One Wine prefix on one display."""

    def __init__(self, prefix: Path, display: Display):
        self.prefix = prefix
        self.display = display
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEARCH="win32", WINEDEBUG="-all",
                        DISPLAY=display.name, WINEDLLOVERRIDES="mscoree,mshtml=")
        self.processes = []

    # --- prefix -----------------------------------------------------------
    def boot(self):
        fresh = not (self.prefix / "system.reg").exists()
        self.prefix.mkdir(parents=True, exist_ok=True)
        if fresh:
            subprocess.run(["wineboot", "-i"], env=self.env, check=True, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.server_wait()
            fonts = self.drive_c / "windows" / "Fonts"
            fonts.mkdir(parents=True, exist_ok=True)
            for font in Path("/usr/share/wine/fonts").glob("*"):
                shutil.copy(font, fonts / font.name)
        # A virtual desktop gives windows frames and a single X window for input.
        width, height = self.display.size.split("x")
        self.reg_add(r"HKCU\Software\Wine\Explorer", "Desktop", "Default")
        self.reg_add(r"HKCU\Software\Wine\Explorer\Desktops", "Default", f"{width}x{height}")

    def server_wait(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=300)

    def kill_all(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for process in self.processes:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        self.processes.clear()
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=60)

    @property
    def drive_c(self) -> Path:
        return self.prefix / "drive_c"

    def host_path(self, windows_path: str) -> Path:
        """C:\\x\\y -> <prefix>/drive_c/x/y"""
        assert windows_path[1:3] == ":\\", windows_path
        return self.drive_c.joinpath(*[p for p in windows_path[3:].split("\\") if p])

    # --- programs ---------------------------------------------------------
    def start(self, exe: Path, *args, cwd=None):
        """Starts a Windows program in the background and returns its Popen."""
        process = subprocess.Popen(["wine", str(exe), *args], env=self.env, cwd=cwd or str(exe.parent),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def run(self, *args, timeout=120, check=True):
        """Runs a Windows program to its end and returns (returncode, stdout, stderr).

        Output goes through files, not pipes: Wine's helper processes (the desktop,
        services) inherit the standard handles and would keep a pipe open forever."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.run(["wine", *args], env=self.env, stdout=out, stderr=err,
                                     stdin=subprocess.DEVNULL, timeout=timeout)
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(process.args, process.returncode,
                                                 out.read().decode("latin-1"), err.read().decode("latin-1"))
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(args)} failed ({result.returncode}): {result.stderr[-2000:]}")
        return result

    # --- registry ---------------------------------------------------------
    def reg_add(self, key, name, value, kind="REG_SZ"):
        self.run("reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f")

    def reg_query(self, key, name=None):
        """Returns {value name: (type, data)} of a key, or None when the key is missing."""
        args = ["reg", "query", key] + (["/v", name] if name else [])
        result = self.run(*args, check=False)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
        return values

    def shell_folder(self, name):
        values = self.reg_query(r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders", name)
        return self.host_path(values[name][1])

    # --- windows ----------------------------------------------------------
    def windows(self):
        """Top-level windows: list of dicts hwnd, cls, title, visible, pid."""
        out = self.run(str(WINPROBE), "windows", check=False).stdout
        found = []
        for line in out.splitlines():
            fields = line.split("\t")
            if len(fields) == 5:
                found.append(dict(hwnd=fields[0], cls=fields[1], title=unescape(fields[2]),
                                  visible=fields[3] == "1", pid=fields[4]))
        return found

    def find_window(self, title=None, cls=None, visible=True):
        for window in self.windows():
            if title is not None and window["title"] != title:
                continue
            if cls is not None and window["cls"] != cls:
                continue
            if visible and not window["visible"]:
                continue
            return window
        return None

    def wait_window(self, title=None, cls=None, timeout=DEADLINE):
        return wait_until(lambda: self.find_window(title, cls), timeout,
                          what=f"a window titled {title!r} of class {cls!r}")

    def wait_no_window(self, title=None, cls=None, timeout=DEADLINE):
        wait_until(lambda: self.find_window(title, cls) is None, timeout,
                   what=f"window {title!r} / {cls!r} to go away")

    def controls(self, window):
        """Child controls of a window: {id: dict(cls, enabled, checked, text)}."""
        out = self.run(str(WINPROBE), "controls", window["hwnd"], check=False).stdout
        result = {}
        for line in out.splitlines():
            fields = line.split("\t")
            if len(fields) == 5:
                result.setdefault(int(fields[0]), dict(cls=fields[1], enabled=fields[2] == "1",
                                                       checked=int(fields[3]), text=unescape(fields[4])))
        return result

    def keys(self, *keys):
        """Presses keys on the foreground window of the virtual desktop."""
        desktop = subprocess.run(["xdotool", "search", "--name", "Wine desktop"], env=self.env,
                                 capture_output=True, text=True).stdout.split()
        if desktop:
            subprocess.run(["xdotool", "windowfocus", "--sync", desktop[0]], env=self.env,
                           capture_output=True, timeout=30)
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=self.env, check=True, timeout=30)
            time.sleep(0.2)

    def screenshot(self, name):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / f"{name}.png"
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True, timeout=60)
        return path

    def wait_exit(self, process, timeout=DEADLINE):
        return process.wait(timeout)


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


# --- fixtures -------------------------------------------------------------

_displays = {}


def _display(depth):
    if depth not in _displays:
        _displays[depth] = Display(depth)
    return _displays[depth]


@pytest.fixture(scope="session", autouse=True)
def _stop_displays():
    yield
    for display in _displays.values():
        display.stop()


@pytest.fixture(scope="session")
def wine_prefix_root():
    root = E2E / f"prefix-{os.getpid()}"
    yield root
    if os.environ.get("QUELL_KEEP_PREFIX") is None:
        shutil.rmtree(root, ignore_errors=True)


def _wine(root, depth):
    wine = Wine(root, _display(depth))
    wine.boot()
    return wine


@pytest.fixture
def wine(wine_prefix_root):
    """Wine on a 24-bit 1024x768 display; every program is ended after the test."""
    w = _wine(wine_prefix_root, 24)
    yield w
    w.kill_all()


@pytest.fixture
def wine8(wine_prefix_root):
    """Wine on an 8-bit (palette) 1024x768 display."""
    w = _wine(wine_prefix_root, 8)
    yield w
    w.kill_all()


@pytest.fixture
def workdir(tmp_path_factory, request):
    """A fresh folder for the test's own files."""
    return tmp_path_factory.mktemp(request.node.name[:40])


def build_setup(manifest: Path, out: Path, *extra):
    """Builds a setup program with quellpack from a manifest."""
    out.parent.mkdir(parents=True, exist_ok=True)
    result = subprocess.run([str(QUELLPACK), "build", str(manifest), "--stub", str(SETUP_STUB), "-o", str(out), "-q",
                             *extra], capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError(f"quellpack build {manifest} failed: {result.stderr}")
    return out


@pytest.fixture(scope="session")
def demo_setup():
    """The demo installer, built by quellpack from examples/demo."""
    return build_setup(DEMO_DIR / "quellpack.toml", E2E / "demo" / "setup.exe")

"""End-to-end harness: the real setup program under Wine, on an Xvfb display.

One Wine prefix per test run (under build/e2e/), a Wine virtual desktop so that
windows have frames and keyboard focus follows the foreground window, and helpers
to wait for windows, press keys, read control texts and list processes (through
winprobe.exe), query the registry and keep screenshots under build/e2e/artifacts/.

Every look from outside either succeeds or fails the test: a probe or a registry
query that could not run raises, so that "absent" always means "looked, and found
nothing".
"""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import tomllib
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
DEMO_MANIFEST = DEMO_DIR / "quellpack.toml"

WINE64_LOADER = "/usr/lib/wine/wine64"  # Debian's wine64 package

DEADLINE = float(os.environ.get("QUELL_E2E_DEADLINE", "60"))

# The demo product's files in list order (positions 1, 2, ...), as its manifest names them.
_DEMO_SOURCES = {entry["name"]: DEMO_DIR / entry["source"]
                 for entry in tomllib.loads(DEMO_MANIFEST.read_text())["file"]}
DEMO_FILES = list(_DEMO_SOURCES)
# The built-in panel entries, in the order quellpack adds them.
PANELS = ["BLUE", "DEZOVUVUR", "LOGO", "QUELLMARK", "TOPSHADOW", "ORANGE", "BLUEWHITE", "WHITEBLUE"]
TRUNCATED_TEXT = ("This setup program is truncated.  It's most likely that the download wasn't fully completed.  "
                  "Please get a new copy.")


def demo_source(name) -> Path:
    """The source file of one of the demo's files."""
    return _DEMO_SOURCES[name]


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


class WindowGone(Exception):
    """The window asked about has been destroyed (it may have closed a moment ago)."""


# winprobe's exit status when the window or process it was asked about is not there.
PROBE_NOT_THERE = 3
# What `reg query` says, with exit status 1, of a key or value that does not exist.
REG_NOT_FOUND = ("reg: Unable to find the specified registry key", "reg: Unable to find the specified registry value")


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
    """One Wine prefix on one display. A "win64" prefix is 64-bit Windows: the 32-bit
    programs run under WoW64, with "Program Files (x86)" and the registry's 32-bit
    view, as there."""

    def __init__(self, prefix: Path, display: Display, arch="win32"):
        self.prefix = prefix
        self.display = display
        self.arch = arch
        # Without winemenubuilder: Wine starts it for every link made, and it reads the
        # link's target to copy its icon to the host's menus, so it holds a product file
        # open at moments no test chooses (and writes outside the prefix).
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEARCH=arch, WINEDEBUG="-all",
                        DISPLAY=display.name, WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.processes = []

    # --- prefix -----------------------------------------------------------
    def boot(self):
        fresh = not (self.prefix / "system.reg").exists()
        self.prefix.mkdir(parents=True, exist_ok=True)
        if fresh:
            # A 64-bit prefix is made by the 64-bit loader; programs then run with either.
            boot = ["wineboot"] if self.arch == "win32" else [WINE64_LOADER, "wineboot"]
            subprocess.run([*boot, "-i"], env=self.env, check=True, timeout=300,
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
            # The desktop of the session that is running now was made without it, and
            # every program started before the session ends would join that desktop.
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
            self.server_wait()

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
    def start(self, exe: Path, *args, cwd=None, one_processor=False):
        """Starts a Windows program in the background and returns its Popen; held to the
        first processor (taskset) when one_processor."""
        command = (["taskset", "-c", "0"] if one_processor else []) + ["wine", str(exe), *args]
        process = subprocess.Popen(command, env=self.env, cwd=cwd or str(exe.parent),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def hold(self, path: str):
        """Keeps a file open, sharing nothing, until release(); returns the holder."""
        holder = subprocess.Popen(["wine", str(WINPROBE), "hold", path], env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        self.processes.append(holder)
        assert holder.stdout.readline().strip() == b"held"
        return holder

    def product_window(self, cls: str, refuse=False):
        """Opens a top-level window of class cls in a program of its own, closing on
        WM_CLOSE unless refuse; returns the program (ended by kill or release)."""
        program = subprocess.Popen(["wine", str(WINPROBE), "window", cls, *(["refuse"] if refuse else [])],
                                   env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.processes.append(program)
        assert program.stdout.readline().strip() == b"open"
        return program

    @staticmethod
    def release(holder):
        holder.kill()
        holder.wait(30)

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

    def reg_query(self, key, name=None, view=None):
        """Returns {value name: (type, data)} of a key, or None when the key (or the
        value asked for) does not exist. Any other failure of `reg` raises. view: 32
        or 64 for that view of a 64-bit prefix's registry (None: the 32-bit one, as a
        32-bit program sees it)."""
        args = ["reg", "query", key] + (["/v", name] if name else []) + ([f"/reg:{view}"] if view else [])
        result = self.run(*args, check=False)
        if result.returncode != 0:
            said = result.stdout.strip()
            if result.returncode == 1 and said in REG_NOT_FOUND:
                return None
            raise AssertionError(f"reg query {key} failed ({result.returncode}): {said} {result.stderr[-2000:]}")
        values = {}
        for line in result.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
        return values

    def reg_delete(self, key, name=None, view=None):
        """Deletes a key (or one of its values) when it exists."""
        if self.reg_query(key, name, view) is not None:
            self.run("reg", "delete", key, *(["/v", name] if name else []), *([f"/reg:{view}"] if view else []), "/f")

    def shell_folder(self, name):
        values = self.reg_query(r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders", name)
        return self.host_path(values[name][1])

    # --- windows and processes ----------------------------------------------
    def probe(self, *args):
        """Runs winprobe and returns its records, each a list of fields. Raises
        WindowGone when the window or process named is not there, AssertionError
        when the probe failed."""
        result = self.run(str(WINPROBE), *args, check=False)
        if result.returncode == PROBE_NOT_THERE:
            raise WindowGone(" ".join(args))
        if result.returncode != 0:
            raise AssertionError(f"winprobe {' '.join(args)} failed ({result.returncode}): {result.stderr[-2000:]}")
        # Lines end at "\n" only: read as Latin-1, the UTF-8 of a character such as "ą"
        # (c4 85) holds a byte that str.splitlines() takes for a line break.
        return [line.split("\t") for line in result.stdout.replace("\r\n", "\n").split("\n") if line]

    def windows(self):
        """Top-level windows: list of dicts hwnd, cls, title, visible, pid, keys (the
        window is the foreground one, which keys pressed now reach, or it is disabled
        under a modal one)."""
        return [dict(hwnd=f[0], cls=f[1], title=unescape(f[2]), visible=f[3] == "1", pid=f[4], keys=f[5] == "1")
                for f in self.probe("windows") if len(f) == 6]

    def running_programs(self):
        """The executable names of the running processes (Wine's own included)."""
        return [unescape(f[1]) for f in self.probe("processes") if len(f) == 2]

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

    def control_list(self, window):
        """Every child control of a window, in the order the system lists them (controls
        without an id give -1): dicts id, cls, enabled, checked, text. Raises WindowGone
        when the window has been destroyed."""
        return [dict(id=int(f[0]), cls=f[1], enabled=f[2] == "1", checked=int(f[3]), text=unescape(f[4]))
                for f in self.probe("controls", window["hwnd"]) if len(f) == 5]

    def dialog_text(self, title, predicate):
        """(window, text) of the first visible dialog titled title one of whose control
        texts satisfies predicate, or None; a dialog that closes while it is looked at
        is passed over. For wait_until."""
        for window in self.windows():
            if window["title"] != title or window["cls"] != "#32770" or not window["visible"]:
                continue
            try:
                texts = [control["text"] for control in self.control_list(window)]
            except WindowGone:
                continue
            found = next((text for text in texts if predicate(text)), None)
            if found is not None:
                return window, found
        return None

    def controls(self, window):
        """Child controls of a window by id (the first of each id): {id: dict(cls,
        enabled, checked, text)}. Raises WindowGone when the window has been destroyed."""
        result = {}
        for control in self.control_list(window):
            result.setdefault(control["id"], control)
        return result

    def wait_text_ending(self, window, item, suffix, timeout=DEADLINE, then_cancel=False):
        """Waits until the text of control item ends with suffix, looking from inside
        the session every few milliseconds: for a text that shows only for a moment.
        then_cancel gives the window Esc's command (IDCANCEL) the moment it is seen: a
        key pressed from outside may arrive after that moment has passed."""
        try:
            self.probe("waittext", window["hwnd"], str(item), suffix, str(int(timeout)),
                       *(["cancel"] if then_cancel else []))
        except AssertionError:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for control {item} to end with {suffix!r}")

    def controls_if_open(self, window):
        """As controls(), or None when the window has closed since it was listed: for
        conditions polled while windows come and go."""
        try:
            return self.controls(window)
        except WindowGone:
            return None

    def picture_rect(self, window):
        """Screen x, y, width, height of the client area of a window's bitmap control."""
        return tuple(map(int, self.probe("picture", window["hwnd"])[0][0].split()))

    def kill(self, pid):
        self.probe("kill", pid)

    def keys(self, *keys):
        """Presses keys on the foreground window of the virtual desktop. The X server
        delivers them in order, and Wine queues them in order for the window with the
        focus, so a key that moves the focus is handled before the next one."""
        def desktop():
            found = subprocess.run(["xdotool", "search", "--name", "Wine desktop"], env=self.env,
                                   capture_output=True, text=True, timeout=30)
            return found.stdout.split()
        window = wait_until(desktop, what="the Wine desktop window")[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env, check=True,
                       capture_output=True, timeout=30)
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], env=self.env, check=True, timeout=30)

    def screenshot(self, name):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / f"{name}.png"
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True, timeout=60)
        return path

    def wait_exit(self, process, timeout=DEADLINE):
        return process.wait(timeout)


LOG_TIME = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ")


def product_forgotten(wine, group, uninstall_key, log, *more):
    """A fixture's body: the prefix with nothing of a product under group (its folder in
    Program Files and its Programs group), log, nor its Uninstall entry, before the test
    and after it, once its processes are gone; each of more(wine) forgets more."""
    def forget():
        shutil.rmtree(wine.drive_c / "Program Files" / group, ignore_errors=True)
        shutil.rmtree(wine.shell_folder("Programs") / group, ignore_errors=True)
        wine.host_path(log).unlink(missing_ok=True)
        wine.reg_delete(uninstall_key)
        for forget_more in more:
            forget_more(wine)
    forget()
    yield wine
    wine.kill_all()
    forget()


def read_log(path: Path, lines_before=0):
    """The lines of a /LOG file without the local time each begins with (every line
    must have one, past the first lines_before lines that another program wrote)."""
    lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    for line in lines[lines_before:]:
        assert LOG_TIME.match(line), f"a log line without its time: {line!r}"
    return lines[:lines_before] + [line[20:] for line in lines[lines_before:]]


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
        shutil.rmtree(win64_prefix(root), ignore_errors=True)


def win64_prefix(root: Path) -> Path:
    return root.parent / (root.name + "-win64")


def _wine(root, depth, arch="win32"):
    wine = Wine(root, _display(depth), arch)
    wine.boot()
    return wine


@pytest.fixture
def wine(wine_prefix_root):
    """Wine on a 24-bit 1024x768 display; every program is ended after the test."""
    w = _wine(wine_prefix_root, 24)
    yield w
    w.kill_all()


@pytest.fixture
def wine64(wine_prefix_root):
    """Wine as 64-bit Windows (its own prefix beside the 32-bit one), 24-bit display."""
    w = _wine(win64_prefix(wine_prefix_root), 24, "win64")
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


# --- quellpack and its inputs ----------------------------------------------


def quellpack(*args, check=True):
    """Runs quellpack; with check, a non-zero exit fails the test with its message."""
    result = subprocess.run([str(QUELLPACK), *map(str, args)], capture_output=True, text=True, timeout=300)
    if check and result.returncode != 0:
        raise AssertionError(f"quellpack {' '.join(map(str, args))}: exit {result.returncode}\n{result.stderr}")
    return result


def build_setup(manifest: Path, out: Path, *extra):
    """Builds a setup program with quellpack from a manifest."""
    out.parent.mkdir(parents=True, exist_ok=True)
    quellpack("build", manifest, "--stub", SETUP_STUB, "-o", out, "-q", *extra)
    return out


def demo_manifest(folder: Path, files=None, startup_args="/tray", compression="classic") -> Path:
    """The demo manifest with other files, Startup arguments or compression method.
    files: a list of (name, source path, compress); sources are absolute."""
    if files is None:
        files = [(name, demo_source(name), "auto") for name in DEMO_FILES]
    lines = [
        "[product]",
        'name = "Demo Paint"',
        'version = "2.1"',
        'group_folder = "Quellmark"',
        'sub_folder = "Demo Paint"',
        'window_class = "DemoPaintMain"',
        'samples_label = "sample pictures"',
        f'startup_args = "{startup_args}"',
        'uninstall_link = "Uninstall %s"',
        'progress_text = "Installing %s"',
        'back_color = "#5680AA"',
        'uninstaller = "uninst.exe"',
        f'compression = "{compression}"',
    ]
    for name, source, compress in files:
        lines += ["", "[[file]]", f'name = "{name}"', f"source = '{source}'", f'compress = "{compress}"']
    folder.mkdir(parents=True, exist_ok=True)
    manifest = folder / "quellpack.toml"
    manifest.write_text("\n".join(lines) + "\n")
    return manifest


def write_bmp24(path: Path, width, height, pixel):
    """A 24-bit BMP file (no colour table) whose pixel at (x, y), counted from the
    top left, has the colour pixel(x, y) = (r, g, b)."""
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in reversed(range(height)):  # bottom-up
        row = b"".join(bytes((b, g, r)) for r, g, b in (pixel(x, y) for x in range(width)))
        rows.append(row.ljust(stride, b"\0"))
    pixels = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    path.write_bytes(b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 54) + header + pixels)
    return path


@pytest.fixture(scope="session")
def demo_setup():
    """The demo installer, built by quellpack from examples/demo."""
    return build_setup(DEMO_MANIFEST, E2E / "demo" / "setup.exe")

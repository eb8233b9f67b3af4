"""Every user reads the setup program in their own language: the program picks the
user's interface language (Wine takes it from LC_ALL) among those it carries, falls
back to English for any other, and a publisher's own texts replace the built-in ones.
At the longest names the manifest allows, every text of the welcome and finish
dialogs (and of the uninstaller's, for the German, Japanese and Hebrew users) fits its
control, measured with the dialogs' font; screenshots of each are kept under build/.

The probe prints texts as UTF-8; the harness reads its output as Latin-1, so texts
are decoded again here."""
import subprocess
import tomllib

import pytest

from conftest import DEMO_DIR, E2E, ROOT, WINPROBE, build_setup, wait_until
from test_unattended import run_unattended

# The longest names: a product name the default "Uninstall %s" link still takes, the
# longest version, group folder and samples label.
PRODUCT = "Wonderworks Music MAX"
VERSION = "2024.10"
GROUP = "Wonderworks Multimedia Software"
SAMPLES = "high-resolution sample pictures and map"
LANGUAGES = ["en", "de", "fr", "es", "it", "pt-BR", "nl", "pl", "cs", "sv", "da", "nb", "fi", "ru", "uk", "tr", "ja",
             "zh-Hans", "zh-Hant", "ko", "he"]
# The interface language Wine reports for each (its LC_ALL).
LOCALES = {"de": "de_DE", "fr": "fr_FR", "es": "es_ES", "it": "it_IT", "pt-BR": "pt_BR", "nl": "nl_NL",
           "pl": "pl_PL", "cs": "cs_CZ", "sv": "sv_SE", "da": "da_DK", "nb": "nb_NO", "fi": "fi_FI", "ru": "ru_RU",
           "uk": "uk_UA", "tr": "tr_TR", "ja": "ja_JP", "zh-Hans": "zh_CN", "zh-Hant": "zh_TW", "ko": "ko_KR",
           "he": "he_IL", "en": "en_US", "ro": "ro_RO"}
ENGLISH = {"InstallCaption": "Install", "FinishedCaption": "Finished", "UninstallCaption": "Uninstall",
           "FinishButton": "Finish", "CancelButton": "Cancel", "RunProduct": "Run %s"}


@pytest.fixture(scope="module")
def locales():
    """The users' locales, compiled where LOCPATH finds them: Wine names files through
    the C library's locale, and one the system lacks would leave it unable to write a
    name outside ASCII. A folder of its own, so that the system needs none of them."""
    folder = E2E / "locales"
    folder.mkdir(parents=True, exist_ok=True)
    for locale in LOCALES.values():
        if not (folder / f"{locale}.UTF-8").exists():
            # It warns (exit 1) about some locale sources, and still writes the locale.
            subprocess.run(["localedef", "-i", locale, "-f", "UTF-8", str(folder / f"{locale}.UTF-8")],
                           capture_output=True, timeout=120)
            assert (folder / f"{locale}.UTF-8").exists(), locale
    return folder


def texts_of(code):
    if code != "en":
        return tomllib.loads((ROOT / "resources" / "languages" / f"{code}.toml").read_text(encoding="utf-8"))
    # English: the program's list itself, as the C preprocessor reads it.
    source = '#include "common/program_texts.h"\n#define T(name, text) (#name, text),\nQUELL_PROGRAM_TEXTS(T)\n'
    expanded = subprocess.run(["cpp", "-P", "-DRC_INVOKED", f"-I{ROOT}"], input=source, capture_output=True,
                              text=True, check=True).stdout
    return dict(eval("[" + expanded + "]"), uninstall_link="Uninstall %s")


def utf8(text):
    return text.encode("latin-1").decode("utf-8", errors="replace")  # a bitmap control's "text" is its ordinal


def manifest(folder, extra="", rest=""):
    files = ["DemoPaint.exe", "readme.txt", "help.txt", "colors.pal", "sample1.bmp"]
    (folder / "readme.txt").write_text("read me\n")
    lines = ["[product]", f'name = "{PRODUCT}"', f'version = "{VERSION}"', f'group_folder = "{GROUP}"',
             f'samples_label = "{SAMPLES}"', 'window_class = "WonderMain"', 'uninstaller = "uninst.exe"', extra]
    for i, name in enumerate(files):
        source = DEMO_DIR / "bin" / "DemoPaint.exe" if i == 0 else folder / "readme.txt"
        lines += ["", "[[file]]", f'name = "{name}"', f"source = '{source}'"]
    path = folder / "quellpack.toml"
    path.write_text("\n".join(lines) + "\n" + rest, encoding="utf-8")
    return path


@pytest.fixture(scope="module")
def every_language(tmp_path_factory):
    folder = tmp_path_factory.mktemp("languages")
    return build_setup(manifest(folder), folder / "setup.exe")


def start_as(wine, code, program, *args):
    """Starts a program as a user whose interface language is that of code."""
    env = dict(wine.env, LC_ALL=f"{LOCALES[code]}.UTF-8", LOCPATH=str(E2E / "locales"))
    process = subprocess.Popen(["wine", str(program), *args], env=env, cwd=str(program.parent),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wine.processes.append(process)
    return process


def wait_titled(wine, title, timeout=120):
    """A visible dialog by its title, once its text (item 108) is set: (window, controls)."""
    def ready():
        for window in wine.windows():
            if window["cls"] != "#32770" or not window["visible"] or utf8(window["title"]) != title:
                continue
            controls = wine.controls_if_open(window)
            if controls and controls.get(108, {}).get("text"):
                return window, {k: dict(v, text=utf8(v["text"])) for k, v in controls.items()}
        return None
    return wait_until(ready, timeout, what=f"the dialog {title!r}")


def assert_everything_fits(wine, window, label):
    lines = wine.run(str(WINPROBE), "fitall", window["hwnd"]).stdout.splitlines()
    assert lines, label
    cut = [line for line in lines if not line.endswith(" fits")]
    assert not cut, f"{label}: {cut}"


def install_as(wine, code, setup, texts):
    """The attended installation in that language, measured and photographed; the
    product is left installed."""
    process = start_as(wine, code, setup)
    welcome, controls = wait_titled(wine, texts["InstallCaption"])
    assert controls[108]["text"] == texts["Welcome"].replace("%s", PRODUCT, 2).replace("%s", VERSION, 1)
    assert controls[6]["text"] == texts["FinishButton"] and controls[7]["text"] == texts["CancelButton"]
    wine.screenshot(f"language-{code}-welcome")
    assert_everything_fits(wine, welcome, f"{code} welcome")
    wine.keys("Return")
    finished, controls = wait_titled(wine, texts["FinishedCaption"], timeout=300)
    assert controls[1001]["text"] == texts["RunProduct"].replace("%s", PRODUCT)
    assert controls[6]["text"] == texts["FinishButton"]
    assert has_samples(controls[108]["text"], texts), controls[108]["text"]
    wine.screenshot(f"language-{code}-finish")
    assert_everything_fits(wine, finished, f"{code} finish")
    wine.keys("Tab", "space", "Return")  # the box off: nothing started
    assert wine.wait_exit(process) == 0
    return wine.drive_c / "Program Files" / GROUP


def has_samples(finish_text, texts):
    samples = texts["SamplesPlace"].replace("%s", SAMPLES, 1).replace("%s", f"C:\\Program Files\\{GROUP}", 1)
    return finish_text.endswith(texts["Finish"].split("%s")[-1]) and samples in finish_text


def forget(wine):
    folder = wine.drive_c / "Program Files" / GROUP
    if (folder / "uninst.exe").exists():
        run_unattended(wine, folder / "uninst.exe")
        wait_until(lambda: not folder.exists(), what="the clean-up script to remove the install folder")


@pytest.fixture
def clean(wine, locales):
    forget(wine)
    yield wine
    wine.kill_all()
    forget(wine)


@pytest.mark.parametrize("code", LANGUAGES)
def test_each_language_installs_in_its_words_and_everything_fits(clean, every_language, code):
    wine = clean
    texts = texts_of(code)
    folder = install_as(wine, code, every_language, texts)
    # The uninstaller's link is named in the language too.
    links = sorted(p.name for p in (wine.shell_folder("Programs") / GROUP).iterdir())
    assert texts["uninstall_link"].replace("%s", PRODUCT) + ".lnk" in links, links
    if code not in ("en", "de", "ja", "he"):
        # Removed by a user of the same language, its link goes too.
        assert wine.wait_exit(start_as(wine, code, folder / "uninst.exe", "/S")) == 0
        wait_until(lambda: not folder.exists(), what="the clean-up script to remove the install folder")
        assert not (wine.shell_folder("Programs") / GROUP).exists()
        return
    # The German, Japanese and right-to-left users uninstall in their language too.
    process = start_as(wine, code, folder / "uninst.exe")
    confirm, controls = wait_titled(wine, texts["UninstallCaption"])
    assert controls[108]["text"] == texts["ConfirmUninstall"].replace("%s", PRODUCT)
    assert controls[1]["text"] == texts["UninstallButton"] and controls[2]["text"] == texts["CancelButton"]
    wine.screenshot(f"language-{code}-uninstall")
    assert_everything_fits(wine, confirm, f"{code} uninstall")
    wine.keys("Tab", "space")  # from "Cancel", the default, to "Uninstall"
    done, controls = wait_titled(wine, texts["FinishedCaption"])
    assert controls[108]["text"].startswith(texts["UninstallDone"].split("%s")[0] + PRODUCT)
    assert controls[1]["text"] == texts["OkButton"]
    wine.screenshot(f"language-{code}-farewell")
    assert_everything_fits(wine, done, f"{code} farewell")
    wine.keys("Return")
    assert wine.wait_exit(process) == 0
    wait_until(lambda: not folder.exists(), what="the clean-up script to remove the install folder")
    assert not (wine.shell_folder("Programs") / GROUP).exists()


@pytest.mark.parametrize("code", ["en", "ro"])
def test_english_and_languages_not_carried_read_english(clean, every_language, code):
    wine = clean
    process = start_as(wine, code, every_language)
    _, controls = wait_titled(wine, "Install")
    assert controls[108]["text"].startswith(f"Welcome to the {PRODUCT} setup program.")
    assert controls[6]["text"] == "Finish"
    wine.keys("Escape")
    wait_titled_box = wait_until(lambda: wine.find_window(title="Confirm"), what="the question")
    assert wait_titled_box
    wine.keys("Return")  # yes: nothing installed
    assert wine.wait_exit(process) == 1


def test_a_norwegian_publishers_texts_replace_the_built_in_ones(clean, tmp_path):
    """language = "nb": every user gets Norwegian, with the publisher's own words where
    it gave them, its sentences included. The product uses the second method, so the
    language is read from an LZMA stream (the others' from the classic one)."""
    wine = clean
    setup = build_setup(manifest(tmp_path, 'language = "nb"\nprogress_text = "Installing %s"\ncompression = "lzma"',
                                 '[texts.nb]\nsamples_label = "eksempelkart"\nFinishButton = "Ferdig"\n'
                                 'RunProduct = "Åpne %s nå"\nuninstall_link = "Fjern %s"\n'), tmp_path / "setup.exe")
    texts = texts_of("nb")
    process = start_as(wine, "en", setup)  # an English user: the language is fixed
    welcome, controls = wait_titled(wine, texts["InstallCaption"])
    assert controls[6]["text"] == "Ferdig" and controls[7]["text"] == texts["CancelButton"]
    wine.keys("Return")
    finished, controls = wait_titled(wine, texts["FinishedCaption"], timeout=300)
    assert controls[1001]["text"] == f"Åpne {PRODUCT} nå"
    assert "Du finner eksempelkart i C:\\Program Files\\" in controls[108]["text"]
    assert_everything_fits(wine, finished, "nb finish")
    wine.screenshot("language-nb-publisher-finish")
    wine.keys("Tab", "space", "Return")
    assert wine.wait_exit(process) == 0
    links = sorted(p.name for p in (wine.shell_folder("Programs") / GROUP).iterdir())
    assert f"Fjern {PRODUCT}.lnk" in links, links


def wait_page(wine, title, item, timeout=120):
    """A visible dialog by its title, once its item is there: (window, controls)."""
    def ready():
        for window in wine.windows():
            if window["cls"] != "#32770" or not window["visible"] or utf8(window["title"]) != title:
                continue
            controls = wine.controls_if_open(window)
            if controls and item in controls:
                return window, {k: dict(v, text=utf8(v["text"])) for k, v in controls.items()}
        return None
    return wait_until(ready, timeout, what=f"the page {title!r}")


@pytest.fixture(scope="module")
def pages_in_every_language(tmp_path_factory):
    folder = tmp_path_factory.mktemp("language-pages")
    (folder / "LICENSE.txt").write_text("Licence terms\n\nÉté, Ærøskøbing, 日本語, עברית.\n", encoding="utf-8")
    return build_setup(manifest(folder, 'license_file = "LICENSE.txt"\nfolder_page = true\n'
                                        'desktop_link = "ask"\nstartup_link = "ask-unchecked"'), folder / "setup.exe")


@pytest.mark.parametrize("code", [code for code in LANGUAGES if code != "en"])
def test_each_language_goes_through_the_pages_and_everything_fits(clean, pages_in_every_language, code):
    wine = clean
    texts = texts_of(code)
    process = start_as(wine, code, pages_in_every_language)
    welcome, controls = wait_titled(wine, texts["InstallCaption"])
    assert controls[108]["text"] == texts["WelcomeToPages"].replace("%s", PRODUCT, 2).replace("%s", VERSION, 1)
    assert controls[6]["text"] == texts["PageNext"]
    assert_everything_fits(wine, welcome, f"{code} welcome to the pages")
    wine.keys("Return")
    licence, controls = wait_page(wine, texts["LicenseTitle"], 1120)
    assert [controls[item]["text"] for item in (1104, 1105, 6, 1102)] == [
        texts["LicenseIntro"], texts["LicenseAccept"], texts["PageNext"], texts["PageCancel"]]
    wine.screenshot(f"language-{code}-licence")
    assert_everything_fits(wine, licence, f"{code} licence")
    wine.keys("Tab", "space")  # from the licence to its box
    wait_until(lambda: wine.controls(licence)[6]["enabled"], what="Next once the licence is accepted")
    wine.keys("Return")
    page, controls = wait_page(wine, texts["FolderTitle"], 1121)
    assert [controls[item]["text"] for item in (1107, 1108, 1109, 1110, 6)] == [
        texts["FolderIntro"], texts["FolderBrowse"], texts["DesktopLinkBox"], texts["StartupLinkBox"],
        texts["PageInstall"]]
    needed = texts["FolderSpace"].split("%d")[0]
    wait_until(lambda: utf8(wine.controls(page)[1111]["text"]).startswith(needed), what="the space line")
    wine.screenshot(f"language-{code}-folder")
    assert_everything_fits(wine, page, f"{code} folder")
    wine.keys("Return")
    finished, controls = wait_titled(wine, texts["FinishedCaption"], timeout=300)
    assert_everything_fits(wine, finished, f"{code} finish after the pages")
    wine.keys("Tab", "space", "Return")  # the box off: nothing started
    assert wine.wait_exit(process) == 0


def test_a_user_of_another_language_removes_what_a_german_install_made(clean, every_language):
    """The entry records the language the installation chose; the uninstaller speaks it
    whoever runs it, and so finds the German-named uninstall link and removes its group."""
    wine = clean
    assert wine.wait_exit(start_as(wine, "de", every_language, "/S")) == 0
    folder = wine.drive_c / "Program Files" / GROUP
    entry = wine.reg_query("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + PRODUCT)
    assert entry["Language"] == ("REG_DWORD", "0x407")
    german = texts_of("de")
    links = sorted(p.name for p in (wine.shell_folder("Programs") / GROUP).iterdir())
    assert german["uninstall_link"].replace("%s", PRODUCT) + ".lnk" in links, links
    process = start_as(wine, "en", folder / "uninst.exe")
    wait_titled(wine, german["UninstallCaption"])
    wine.keys("Tab", "space")  # from "Abbrechen", the default, to "Deinstallieren"
    wait_titled(wine, german["FinishedCaption"])
    wine.keys("Return")
    assert wine.wait_exit(process) == 0
    wait_until(lambda: not folder.exists(), what="the clean-up script to remove the install folder")
    assert not (wine.shell_folder("Programs") / GROUP).exists()

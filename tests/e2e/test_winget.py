"""The package manager's manifests that `quellpack winget` writes, validated against the
published 1.10.0 schemas, and the longer version they and the Uninstall entry carry."""
import hashlib
import json
from pathlib import Path

import jsonschema  # Debian: python3-jsonschema
import pytest
import yaml  # Debian: python3-yaml

from conftest import build_setup, demo_manifest, quellpack, wait_until
from test_install import UNINSTALL_KEY, clean  # noqa: F401  (the fixture)
from test_unattended import run_unattended

SCHEMAS = Path(__file__).resolve().parent / "winget-schemas"
LONG_VERSION = "2024.1.3"


def schema(kind):
    return json.loads((SCHEMAS / f"manifest.{kind}.1.10.0.json").read_text())


def with_product_lines(manifest: Path, *lines):
    """The manifest with lines added to its [product] table (after its first line)."""
    text = manifest.read_text().replace('version = "2.1"', f'version = "{LONG_VERSION}"')
    head, rest = text.split("\n", 1)
    manifest.write_text("\n".join([head, *lines, rest]))
    return manifest


@pytest.fixture(scope="module")
def long_version_setup(tmp_path_factory):
    folder = tmp_path_factory.mktemp("winget")
    manifest = with_product_lines(demo_manifest(folder), 'publisher = "Quellmark"',
                                  'url = "https://quellmark.example/paint"')
    return build_setup(manifest, folder / "setup.exe")


@pytest.mark.parametrize("scope, architecture", [("machine", "x86"), ("user", "x64")])
def test_the_three_files_follow_the_schemas(tmp_path, scope, architecture):
    manifest = with_product_lines(demo_manifest(tmp_path), f'scope = "{scope}"', f'architecture = "{architecture}"')
    setup = build_setup(manifest, tmp_path / "setup.exe")
    out = tmp_path / "manifests"
    result = quellpack("winget", setup, "--id", "Quellmark.DemoPaint", "--url", "https://quellmark.example/setup.exe",
                       "-o", out, "--license", "Proprietary", "--description", "A small paint program")
    names = {"version": "Quellmark.DemoPaint.yaml", "installer": "Quellmark.DemoPaint.installer.yaml",
             "defaultLocale": "Quellmark.DemoPaint.locale.en-US.yaml"}
    assert result.stdout.split() == [str(out / names[kind]) for kind in ("version", "installer", "defaultLocale")]
    assert result.stderr == ""  # nothing left to fill in
    documents = {kind: yaml.safe_load((out / name).read_text()) for kind, name in names.items()}
    for kind, document in documents.items():
        jsonschema.validate(document, schema(kind), cls=jsonschema.Draft7Validator)

    installer = documents["installer"]
    assert installer["PackageVersion"] == LONG_VERSION
    assert installer["Scope"] == scope
    assert installer["Installers"] == [{
        "Architecture": architecture,
        "InstallerUrl": "https://quellmark.example/setup.exe",
        "InstallerSha256": hashlib.sha256(setup.read_bytes()).hexdigest().upper(),
    }]
    assert installer["InstallerSwitches"] == {"Silent": "/S", "SilentWithProgress": "/S",
                                              "InstallLocation": "/D=<INSTALLPATH>", "Log": '/LOG="<LOGPATH>"'}
    assert installer["ProductCode"] == "Demo Paint"
    assert installer["AppsAndFeaturesEntries"] == [{"DisplayName": "Demo Paint", "Publisher": "Quellmark Digital Media",
                                                     "DisplayVersion": LONG_VERSION, "ProductCode": "Demo Paint"}]
    assert {c["InstallerReturnCode"]: c["ReturnResponse"] for c in installer["ExpectedReturnCodes"]} == {
        1: "cancelledByUser", 2: "custom"}
    assert documents["defaultLocale"]["PackageName"] == "Demo Paint"


def test_fill_ins_are_named_and_damage_is_refused(long_version_setup, tmp_path):
    out = tmp_path / "manifests"
    result = quellpack("winget", long_version_setup, "--id", "Quellmark.DemoPaint", "--url",
                       "https://quellmark.example/setup.exe", "-o", out)
    assert "License in Quellmark.DemoPaint.locale.en-US.yaml is to be filled in" in result.stderr
    locale = yaml.safe_load((out / "Quellmark.DemoPaint.locale.en-US.yaml").read_text())
    assert locale["Publisher"] == "Quellmark" and locale["PackageUrl"] == "https://quellmark.example/paint"
    jsonschema.validate(locale, schema("defaultLocale"), cls=jsonschema.Draft7Validator)

    # A changed byte: no manifest vouches for a damaged download.
    damaged = tmp_path / "damaged.exe"
    data = bytearray(long_version_setup.read_bytes())
    data[len(data) // 2] ^= 0xFF
    damaged.write_bytes(bytes(data))
    result = quellpack("winget", damaged, "--id", "Quellmark.DemoPaint", "--url", "https://a.example/s.exe",
                       "-o", tmp_path / "none", check=False)
    assert result.returncode == 1 and "whole-file checksum" in result.stderr
    assert not (tmp_path / "none").exists()

    result = quellpack("winget", long_version_setup, "--id", "DemoPaint", "--url", "https://a.example/s.exe",
                       check=False)
    assert result.returncode == 1 and '--id "DemoPaint" needs at least two parts' in result.stderr


def test_the_uninstall_entry_shows_the_whole_version(clean, long_version_setup):
    wine = clean
    code, seen = run_unattended(wine, long_version_setup)
    assert (code, seen) == (0, [])
    assert wine.reg_query(UNINSTALL_KEY, "DisplayVersion") == {"DisplayVersion": ("REG_SZ", LONG_VERSION)}
    info = dict(line.split("=", 1) for line in quellpack("info", long_version_setup).stdout.splitlines())
    assert (info["ProductVersion"], info["FooterText"], info["Version"]) == ("2024.1", LONG_VERSION, LONG_VERSION)


def test_a_publishers_first_hour_from_folder_to_manifests(clean, tmp_path):  # noqa: F811 (the fixture)
    """init, build, verify and winget, nothing else: a product folder with Norwegian names
    becomes a verified setup program that installs the tree, and manifests that hold."""
    wine = clean
    product = tmp_path / "Fjord Kart"
    files = {"bin/fjordkart.exe": b"MZ program", "bin/kart.dll": b"library",
             "share/nb/Les meg f\u00f8rst.txt": "Hei, verden".encode(), "bin/fjordkart.pdb": b"symbols"}
    for name, data in files.items():
        (product / name).parent.mkdir(parents=True, exist_ok=True)
        (product / name).write_bytes(data)
    manifest = tmp_path / "quellpack.toml"
    assert quellpack("init", product, "-o", manifest).stdout.split() == [str(manifest)]
    setup = tmp_path / "setup.exe"
    quellpack("build", manifest, "-o", setup, "-q")  # the image built into quellpack
    quellpack("verify", setup, "-q")
    quellpack("winget", setup, "--id", "Fjord.Kart", "--url", "https://fjord.example/setup.exe", "-o",
              tmp_path / "manifests", "--license", "MIT", "--description", "Kart over fjordene")
    installer = yaml.safe_load((tmp_path / "manifests" / "Fjord.Kart.installer.yaml").read_text())
    jsonschema.validate(installer, schema("installer"), cls=jsonschema.Draft7Validator)
    assert installer["ProductCode"] == "Fjord Kart"

    code, seen = run_unattended(wine, setup)
    assert (code, seen) == (0, [])
    root = wine.host_path("C:\\Program Files\\Fjord Kart")
    for name, data in files.items():
        assert (root / name).exists() == (not name.endswith(".pdb")), name
        if not name.endswith(".pdb"):
            assert (root / name).read_bytes() == data
    assert wine.reg_query(UNINSTALL_KEY.rsplit("\\", 1)[0] + "\\Fjord Kart") is not None
    # And the uninstaller it left takes it all again.
    code, seen = run_unattended(wine, root / "uninst.exe")
    assert (code, seen) == (0, [])
    wait_until(lambda: not root.exists(), timeout=60, what="the install folder to go")

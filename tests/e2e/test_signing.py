"""Signed setup programs: quellpack build --sign signs the finished program with
osslsigncode, using a key and a self-signed certificate made here with openssl. The
signature verifies, quellpack still reads the archive in front of the certificate
table, and the signed program installs under Wine, its uninstaller removes again."""
import struct
import subprocess

import pytest

from conftest import DEMO_FILES, DEMO_MANIFEST, SETUP_STUB, demo_source, quellpack, wait_until
from test_install import clean  # noqa: F401  (the fixture)
from test_install import UNINSTALL_KEY, assert_installed, install_dir
from test_uninstall import wait_cleanup
from test_unattended import run_unattended


@pytest.fixture(scope="module")
def signing_key(tmp_path_factory):
    folder = tmp_path_factory.mktemp("signing")
    key, cert = folder / "key.pem", folder / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "30", "-subj", "/CN=Quellmark Test Signing"], check=True, capture_output=True, timeout=120)
    return key, cert


@pytest.fixture(scope="module")
def signed_setup(signing_key, tmp_path_factory):
    key, cert = signing_key
    folder = tmp_path_factory.mktemp("signed")
    unsigned, signed = folder / "unsigned.exe", folder / "setup.exe"
    for out, extra in ((unsigned, []), (signed, ["--sign", "--key", key, "--cert", cert])):
        quellpack("build", DEMO_MANIFEST, "--stub", SETUP_STUB, "-o", out, "-q", *extra)
    return unsigned, signed


def test_the_signature_verifies_and_the_archive_reads_as_before(signing_key, signed_setup):
    _, cert = signing_key
    unsigned, signed = signed_setup
    verify = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", signed], capture_output=True,
                            text=True, timeout=120)
    assert verify.returncode == 0, verify.stdout + verify.stderr
    assert "Signature verification: ok" in verify.stdout

    # Signing changed the header's CheckSum and certificate-table entry and nothing
    # else, and put zero bytes and the table after the archive. The setup program
    # relies on exactly that.
    before, after = unsigned.read_bytes(), signed.read_bytes()
    optional = struct.unpack_from("<I", before, 0x3C)[0] + 24
    table_start, table_size = struct.unpack_from("<II", after, optional + 128)
    changed = {at for at in range(len(before)) if before[at] != after[at]}
    assert changed and changed <= set(range(optional + 64, optional + 68)) | set(range(optional + 128, optional + 136))
    assert len(before) <= table_start < len(before) + 8 and table_start + table_size == len(after)
    assert after[len(before):table_start] == bytes(table_start - len(before))

    # The same directory, and the whole-file checksum still holds.
    assert quellpack("list", signed).stdout == quellpack("list", unsigned).stdout
    quellpack("verify", signed)
    info = dict(line.split("=", 1) for line in quellpack("info", signed).stdout.splitlines())
    assert info["Signature"].startswith("Authenticode certificate table of ")
    assert info["ProductName"] == "Demo Paint"


def test_signing_problems_are_reported_and_leave_no_program(signing_key, tmp_path):
    key, cert = signing_key
    manifest = DEMO_MANIFEST
    out = tmp_path / "setup.exe"
    cases = [
        (["--sign", "--key", key], 2, "--cert"),
        (["--key", key, "--cert", cert], 2, "--sign"),
        (["--sign", "--key", tmp_path / "missing.pem", "--cert", cert], 1, "cannot read the signing key"),
        (["--sign", "--key", cert, "--cert", cert], 1, "osslsigncode could not sign"),
    ]
    for extra, status, message in cases:
        result = quellpack("build", manifest, "--stub", SETUP_STUB, "-o", out, "-q", *extra, check=False)
        assert (result.returncode, message in result.stderr) == (status, True), (extra, result.stderr)
        assert sorted(p.name for p in tmp_path.iterdir()) == [], extra

    # A signed program image: its signature could not cover the archive after it.
    stub = tmp_path / "stub" / "signed-stub.exe"
    stub.parent.mkdir()
    subprocess.run(["osslsigncode", "sign", "-key", key, "-certs", cert, "-in", SETUP_STUB, "-out", stub], check=True,
                   capture_output=True, timeout=120)
    result = quellpack("build", manifest, "--stub", stub, "-o", out, "-q", check=False)
    assert result.returncode == 1 and "the program image is signed" in result.stderr, result.stderr
    assert not out.exists()


def test_the_signed_program_installs_and_its_uninstaller_removes(clean, signed_setup):
    wine = clean
    _, signed = signed_setup
    assert run_unattended(wine, signed) == (0, [])
    assert_installed(wine, [(name, demo_source(name)) for name in DEMO_FILES])

    # The uninstaller's copy of the image is not what was signed: its header names no
    # certificate table (one past its end would make it a damaged program).
    uninstaller = install_dir(wine) / "uninst.exe"
    data = uninstaller.read_bytes()
    optional = struct.unpack_from("<I", data, 0x3C)[0] + 24
    assert struct.unpack_from("<II", data, optional + 128) == (0, 0)

    assert run_unattended(wine, uninstaller) == (0, [])
    wait_cleanup(wine, uninstaller)
    wait_until(lambda: not install_dir(wine).exists(), what="the install folder to go")
    assert wine.reg_query(UNINSTALL_KEY) is None


"""The sentences the setup program shows come from its texts resource, the host
build's from the constants of the same list (common/program_texts.h). The resource
compiler and the C++ compiler read that list each in their own way: the resource of
the built program must hold exactly the list's texts, in the list's order."""
import struct
import subprocess

from conftest import ROOT, SETUP_STUB

RT_RCDATA = 10
TEXTS_RESOURCE = 1  # QUELL_PROGRAM_TEXTS_RESOURCE


def resource_data(image: bytes, kind: int, ident: int) -> bytes:
    """The data of resource kind/ident (its first language) in a PE image."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections = struct.unpack_from("<H", image, pe + 6)[0]
    table = pe + 24 + struct.unpack_from("<H", image, pe + 20)[0]
    for n in range(sections):
        name, _, address, raw_size, raw_at = struct.unpack_from("<8sIIII", image, table + 40 * n)
        if name.rstrip(b"\0") == b".rsrc":
            break
    else:
        raise AssertionError("no resource section")

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, raw_at + directory + 12)
        for i in range(named + numbered):
            key, target = struct.unpack_from("<II", image, raw_at + directory + 16 + 8 * i)
            yield key, target

    def child(directory, key):
        for entry_key, target in entries(directory):
            if entry_key == key:
                return target & 0x7FFFFFFF
        raise AssertionError(f"no resource {key}")

    by_kind = child(0, kind)
    by_ident = child(by_kind, ident)
    _, leaf = next(entries(by_ident))
    rva, size = struct.unpack_from("<II", image, raw_at + leaf)
    start = raw_at + rva - address
    return image[start:start + size]


def listed_texts():
    """The list's texts, as the C preprocessor expands them (adjacent literals and their
    escapes read the same in Python)."""
    source = '#include "common/program_texts.h"\n#define T(name, text) text,\nQUELL_PROGRAM_TEXTS(T)\n'
    expanded = subprocess.run(["cpp", "-P", "-DRC_INVOKED", f"-I{ROOT}"], input=source, capture_output=True,
                              text=True, check=True).stdout
    return [text.encode() for text in eval("[" + expanded + "]")]


def test_the_texts_resource_holds_the_list():
    texts = listed_texts()
    assert len(texts) >= 14
    blob = resource_data(SETUP_STUB.read_bytes(), RT_RCDATA, TEXTS_RESOURCE)
    assert blob == b"".join(text + b"\0" for text in texts)


RT_DIALOG = 5


def test_every_dialog_template_fits_the_copy_it_is_made_from():
    """The program makes each dialog from a copy of its template in a 1024-byte block
    (so that a right-to-left language can mirror it)."""
    image = SETUP_STUB.read_bytes()
    for ident in (101, 102, 103, 109, 201, 202, 301, 302):
        assert len(resource_data(image, RT_DIALOG, ident)) <= 1024, ident

"""Checks that the calls between the objects of a static library go one way: each
object may use symbols defined by the objects before it in the library (the order of
its sources in CMakeLists.txt), never by one after it. Prints each call against that
order and exits 1 when there is one.

    call_order.py LIBRARY NM AR
"""
import subprocess
import sys
from collections import defaultdict

STRONG = set("TDBRC")  # defined here and nowhere else (weak and inline copies are no calls)


def members(library, nm, ar):
    """[(member, defined symbols, undefined symbols)] in library order."""
    order = subprocess.run([ar, "t", library], capture_output=True, text=True, check=True).stdout.split()
    defined, undefined = defaultdict(set), defaultdict(set)
    listing = subprocess.run([nm, "-A", library], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        # LIBRARY:MEMBER:VALUE TYPE NAME (mangled names hold no colon)
        where, _, rest = line.rpartition(":")
        member = where.rsplit(":", 1)[-1]
        fields = rest.split()
        if len(fields) == 2 and fields[0] == "U":
            undefined[member].add(fields[1])
        elif len(fields) == 3 and fields[1] in STRONG:
            defined[member].add(fields[2])
    return [(m, defined[m], undefined[m]) for m in order]


def main(library, nm, ar):
    objects = members(library, nm, ar)
    where = {symbol: i for i, (_, defined, _) in enumerate(objects) for symbol in defined}
    upward = [(name, objects[where[s]][0], s) for i, (name, _, used) in enumerate(objects)
              for s in sorted(used) if where.get(s, -1) > i]
    for caller, callee, symbol in upward:
        print(f"{caller} calls {callee}, which comes after it: {symbol}")
    if not objects:
        print(f"{library}: no objects")
        return 1
    print(f"{library}: {len(objects)} objects, {len(upward)} calls against their order")
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))

#!/usr/bin/env python3
"""Writes a module's export list and its linker version script.

    module_exports.py <list out> <version script out> <object file> ...

A module's declared exports are the symbols its own object files define
as global (not weak) with default visibility.  The tree compiles with
hidden visibility, so these are exactly the declarations marked QN_EXPORT
or QN_API (or given default visibility on purpose): a new export needs no
other step.  Everything else a module defines -- template instances of
the standard library, type information emitted in every module, the
linker's own names -- is made local by the version script.

The list (one symbol a line, sorted) is what the export test compares
with the built module's dynamic symbol table.
"""
import subprocess
import sys


def class_members_prefix(name):
    """'_ZTIN2qn8MemFaultE' -> '_ZN2qn8MemFault' (the class's members)."""
    body = name[4:]
    if body.startswith("N") and body.endswith("E"):
        return "_ZN" + body[1:-1]
    return "_ZN" + body


def declared(objects):
    names = set()
    vague = set()  # type information and vtables, emitted weak
    for obj in objects:
        out = subprocess.run(["readelf", "-sW", obj], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            f = line.split()
            # Num: Value Size Type Bind Vis Ndx Name
            if len(f) < 8 or not f[0].endswith(":"):
                continue
            kind, bind, vis, ndx, name = f[3], f[4], f[5], f[6], f[7].split("@")[0]
            if vis != "DEFAULT" or ndx == "UND" or kind not in ("FUNC", "OBJECT", "TLS", "IFUNC"):
                continue
            if bind == "GLOBAL":
                names.add(name)
            elif bind == "WEAK" and name[:4] in ("_ZTI", "_ZTS", "_ZTV"):
                vague.add(name)
    # A class's type information and vtable belong to the module that
    # defines its key function: they go with an exported class whose
    # members this module defines, and stay local everywhere else.
    for name in vague:
        prefix = class_members_prefix(name)
        if any(n.startswith(prefix) and n[len(prefix):len(prefix) + 1] in ("C", "D") for n in names):
            names.add(name)
    return sorted(names)


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: module_exports.py <list> <version script> <object> ...")
    list_path, script_path, objects = sys.argv[1], sys.argv[2], sys.argv[3:]
    names = declared(objects)
    write_if_changed(list_path, "".join(n + "\n" for n in names))
    body = ("  global:\n" + "".join(f"    {n};\n" for n in names)) if names else ""
    write_if_changed(script_path, "{\n" + body + "  local:\n    *;\n};\n")


if __name__ == "__main__":
    main()

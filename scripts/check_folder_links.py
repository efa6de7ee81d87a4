#!/usr/bin/env python3
"""The folder order at link time: each library of the project may rely only on the libraries it
declares (and theirs), and no class of ours has its members defined in two libraries.

The configure step writes the libraries, their folders, archives and declared project
dependencies to a file of lines "target|folder|archive|dep;dep;..." (archive empty for a library
without sources); this script reads the archives with nm and names every breach.

  check_folder_links.py [--nm NM] [--cxxfilt CXXFILT] [--allow-split SCOPE;...]
                        LIBRARIES_FILE SOURCE_DIR
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path

# Symbols of namespace sw: functions and data (_ZN2sw, _ZNK2sw), vtables, typeinfo, guards and
# thunks of its classes. Symbols of other namespaces that merely mention our types (std::function
# of a handler) are instantiated where they are used and are none of these.
OUR_SYMBOL = re.compile(r"^_Z(?:T[VIST]|GVZ?|Th\w*?_|Tv\w*?_|Tc\w*?_)?N[rVKO]*2sw\d")
STRONG_TYPES = set("TDBR")  # defined, not weak, not local
SPECIAL = re.compile(r"^(?:vtable|typeinfo|typeinfo name|VTT|construction vtable|guard variable|"
                     r"(?:non-)?virtual thunk|covariant return thunk) (?:for|to) ")
OPERATOR_BRACKETS = re.compile(r"operator(?:<=>|<<=|>>=|<<|>>|<=|>=|->\*?|<|>)")


def read_libraries(path):
    libs = {}
    for line in Path(path).read_text().splitlines():
        if not line.strip():
            continue
        target, folder, archive, deps = line.split("|")
        libs[target] = {
            "folder": folder,
            "archive": archive,
            "deps": [d for d in deps.split(";") if d],
        }
    return libs


def closure(libs, target):
    seen, todo = set(), list(libs[target]["deps"])
    while todo:
        dep = todo.pop()
        if dep in seen or dep not in libs:
            continue
        seen.add(dep)
        todo.extend(libs[dep]["deps"])
    return seen


def symbols(nm, archive):
    """(defined, strong, undefined) sets of our mangled names in archive."""
    out = subprocess.run([nm, "-P", "-A", archive], check=True, capture_output=True,
                         text=True).stdout
    defined, strong, undefined = set(), set(), set()
    for line in out.splitlines():
        # "archive[member.o]: name type [value size]"
        fields = line.split(": ", 1)[-1].split()
        if len(fields) < 2 or not OUR_SYMBOL.match(fields[0]):
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            undefined.add(name)
        elif kind not in "wv":
            defined.add(name)
            if kind in STRONG_TYPES:
                strong.add(name)
    return defined, strong, undefined - defined


def demangle(cxxfilt, names):
    names = sorted(names)
    if not names:
        return {}
    out = subprocess.run([cxxfilt], input="\n".join(names), check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out))


def qualifier(demangled):
    """The scope of a function or data name: "sw::T::F(int) const" -> "sw::T"."""
    if SPECIAL.match(demangled):
        return None
    # Angle brackets of operator names are no template brackets.
    text = OPERATOR_BRACKETS.sub("operator", demangled)
    depth, end = 0, len(text)
    for i, c in enumerate(text):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0 and i > 0:
            end = i
            break
    name = text[:end]
    depth, cut = 0, -1
    for i in range(len(name) - 1):
        c = name[i]
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif depth == 0 and name.startswith("::", i):
            cut = i
    return name[:cut] if cut > 0 else None


def namespaces(source_dir, folders):
    found = set()
    pattern = re.compile(r"^\s*namespace\s+([A-Za-z_][\w:]*)\s*\{", re.M)
    for folder in folders:
        for path in (Path(source_dir) / folder).glob("*"):
            if path.suffix in (".h", ".cpp"):
                found.update(pattern.findall(path.read_text(errors="replace")))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--cxxfilt", default="c++filt")
    parser.add_argument("--allow-split", default="")
    parser.add_argument("libraries")
    parser.add_argument("source_dir")
    args = parser.parse_args()
    libs = read_libraries(args.libraries)
    allowed_splits = {s for s in args.allow_split.split(";") if s}
    spaces = namespaces(args.source_dir, {l["folder"] for l in libs.values()})
    missing = [l["archive"] for l in libs.values()
               if l["archive"] and not Path(l["archive"]).exists()]
    if missing:
        print("not built yet: " + ", ".join(missing))
        return 1
    tables = {t: symbols(args.nm, l["archive"]) for t, l in libs.items() if l["archive"]}
    problems = []

    # Undefined reliance: a symbol of ours that a library uses must come from the library itself
    # or from what it declares; else it links only where a later folder happens to be linked too.
    for target, (_, _, undefined) in tables.items():
        allowed = closure(libs, target)
        for name in sorted(undefined):
            if any(name in tables[d][0] for d in allowed if d in tables):
                continue
            owners = sorted(t for t, tab in tables.items() if name in tab[0])
            problems.append((target, name, owners))

    # A class whose members are defined in two libraries has no one home.
    homes = {}
    for target, (_, strong, _) in tables.items():
        for name in strong:
            homes.setdefault(name, set()).add(target)
    names = demangle(args.cxxfilt, (n for tab in tables.values() for n in tab[1]))
    scopes = {}
    for mangled, demangled in names.items():
        scope = qualifier(demangled)
        if (scope is None or scope in allowed_splits or "(anonymous namespace)" in scope or
                scope in spaces or scope.rsplit("::", 1)[-1] in spaces):
            continue
        for target in homes[mangled]:
            scopes.setdefault(scope, {}).setdefault(target, demangled)

    demangled_all = demangle(args.cxxfilt, (n for _, n, _ in problems))
    for target, name, owners in problems:
        where = ", ".join(owners) if owners else "no library of ours"
        print(f"{target} ({libs[target]['folder']}/) uses {demangled_all[name]}, defined in "
              f"{where}, which it does not declare")
    split = {s: t for s, t in scopes.items() if len(t) > 1}
    for scope, targets in sorted(split.items()):
        print(f"{scope} has members defined in " + " and ".join(
            f"{t} ({libs[t]['folder']}/: {example})" for t, example in sorted(targets.items())))
    if problems or split:
        return 1
    print(f"{len(tables)} libraries rely only on what they declare")
    return 0


if __name__ == "__main__":
    sys.exit(main())

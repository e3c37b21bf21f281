#!/usr/bin/env python3
# The floors of the tree: each source folder may include only its own headers and the chief headers
# of folders on floors below it, so no include runs back up. FLOORS below is the one home of them.
#
#   floors.py SOURCE_DIR            check; each fault is one line on stderr, and the status is 1
#   floors.py SOURCE_DIR --print    also print each floor's folders and what each includes
import os
import re
import sys

# Floor by floor from the ground up: each folder with the headers other folders may include (its
# chief header first). The ROM layer and the device layer stand on nothing of ours.
FLOORS = [
    {"rom": ["rom.h"],
     # The two halves, the reader's drive and our files, and the contract a platform implements;
     # and paths as UTF-8, for every folder that opens a file of the user's through std::filesystem.
     "device": ["volume.h", "output.h", "platform.h", "utf8_path.h"]},
    {"status": ["status.h"],
     "protocol": ["cart.h"],
     "dat": ["dat.h"]},
    {"cli": ["cli.h"],
     "app": ["dump.h"],
     "direct": ["direct.h"]},
    {"report": ["report.h"],
     # The in-process host's controls, then the reader programs' pieces: their options, serving
     # over FUSE and sfc-disk's disk.
     "reader": ["virtual_host.h", "reader_options.h", "serve.h", "disk_layout.h"]},
    {"save": ["save.h"],
     "flash": ["flash.h"],
     "game_files": ["game_files.h"],
     "game": []},
    {"programs": []},
]

# Folders that build beside the floors rather than on them: the tests and the benchmarks may reach
# into any folder.
BESIDE = {"tests", "bench"}

SOURCE = re.compile(r"\.(h|hpp|cpp|c)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def floor_of():
    return {folder: n for n, floor in enumerate(FLOORS) for folder in floor}


def chiefs_of():
    return {folder: set(headers) for floor in FLOORS for folder, headers in floor.items()}


def sources(root, folder):
    for dirpath, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if SOURCE.search(name):
                yield os.path.join(dirpath, name)


def top_folder(root, path):
    return os.path.relpath(path, root).split(os.sep)[0]


def header_homes(root):
    """Each header name in the tree with the folders that hold one of that name."""
    homes = {}
    for dirpath, dirnames, names in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and d != "build"]
        for name in names:
            if name.endswith((".h", ".hpp")):
                homes.setdefault(name, set()).add(top_folder(root, dirpath))
    return homes


def built_folders(root):
    """The top folders the project's CMakeLists.txt adds."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        added = re.findall(r"add_subdirectory\(\s*([^)\s]+)", f.read())
    return {a.split("/")[0] for a in added}


def check(root, show):
    floor = floor_of()
    chiefs = chiefs_of()
    homes = header_homes(root)
    faults = []
    for folder in sorted(built_folders(root) - set(floor) - BESIDE):
        faults.append(f"{folder}/: a folder the build adds but no floor holds; give it one in FLOORS")
    uses = {folder: set() for folder in floor}
    for folder in floor:
        for path in sources(root, folder):
            where = os.path.relpath(path, root)
            with open(path, encoding="utf-8") as f:
                names = INCLUDE.findall(f.read())
            for name in names:
                near = os.path.normpath(os.path.join(os.path.dirname(path), name))
                if os.path.isfile(near):
                    held = {top_folder(root, near)}
                else:
                    held = homes.get(os.path.basename(name), set())
                if not held:
                    continue  # not ours: a system or third-party header
                if len(held) > 1:
                    faults.append(f"{where}: \"{name}\" is held by {', '.join(sorted(held))}/; "
                                  f"give one of them another name")
                    continue
                home = next(iter(held))
                if home == folder:
                    continue
                uses[folder].add(f"{home}/{os.path.basename(name)}")
                if home not in floor:
                    faults.append(f"{where}: includes \"{name}\" from {home}/, which stands on no floor")
                elif floor[home] >= floor[folder]:
                    faults.append(f"{where}: includes \"{name}\" from {home}/ on floor {floor[home]}, "
                                  f"not below its own floor {floor[folder]}")
                elif os.path.basename(name) not in chiefs[home]:
                    faults.append(f"{where}: includes \"{name}\", which {home}/ keeps to itself; "
                                  f"include {', '.join(sorted(chiefs[home])) or 'nothing of it'}")
    if show:
        for n, folders in enumerate(FLOORS):
            print(f"floor {n}")
            for folder in folders:
                print(f"  {folder}: {' '.join(sorted(uses[folder])) or '(nothing of ours)'}")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def main(args):
    if len(args) not in (1, 2) or (len(args) == 2 and args[1] != "--print"):
        print("usage: floors.py SOURCE_DIR [--print]", file=sys.stderr)
        return 2
    return check(os.path.abspath(args[0]), len(args) == 2)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Checks the include graph of the folders against their order.

  tools/check_folders.py [ROOT]       exit 0 when every include goes downwards, else 1 with one line
                                      per offending include (file:line: what it includes, and why not)
  tools/check_folders.py --self-test  runs the checker on small trees of its own, one sound and one
                                      with each kind of fault, and fails unless it tells them apart

The engine's folders in their order, lowest first. A file may include its own folder and folders of
lower levels; folders of one level do not include each other. A folder below another's path (the
navigation core under navigation/, the device layer's kernels under graphics/) is a folder of its own,
matched before its parent. A lower folder reaches a higher one only through the interface headers
listed in INTERFACES, each with the reason it may; there are none today. The rules beside the order:
platform/ includes nothing but platform/; nothing outside program/ but the benchmarks (which run the
program in their process) includes program/; engine code includes nothing of bench/ or tools/, except
tests, which may use the content tool's records to write their fixtures; tests stand above the folder
they test (a test program links what it exercises) and so may include higher folders, but never
program/ from outside it; a source folder that is neither in the order nor beside the engine is
refused until it is given its place.
"""
import os
import re
import sys
import tempfile

LEVELS = [
    ["platform"],
    ["foundation"],
    # The navigation core needs nothing of the engine; the rest of navigation/ sits higher.
    ["navigation/core"],
    # Kernels the device layer uses, on the foundation alone: pixel formats, image views and block
    # decoding; vertex channel layouts and conversion. The bounds maths, on the foundation alone too.
    ["graphics/pixel_formats", "graphics/vertex_channels", "render/geometry/bounds"],
    ["objects"],
    ["serialization"],
    # The keyframe curves, on the foundation and the archives alone: strip renderers and the script
    # bindings below the animation subsystem evaluate them too.
    ["curves"],
    ["files"],
    # The application shell: start-up, the frame pipeline, windows and the display manager. What it
    # needs of the graphics device it reaches through the interface the program installs.
    ["app"],
    # The device layer: the RenderDevice interface and what it is handed (program parameters,
    # property names, value sheets), the threaded device.
    ["graphics/device"],
    # The back-ends see the device layer and the application's windows and contexts; nothing but the
    # program knows which one runs.
    ["graphics/d3d11", "graphics/d3d9", "graphics/gl", "graphics/vulkan", "graphics/d3d12"],
    # Meshes, textures, the pipeline, cameras and lighting: one library.
    ["render"],
    # The managed runtime bridge with the registration of the binding functions (scripting/bindings/
    # holds the rows of the folders below it; rows of later folders are handed in from above).
    ["scripting"],
    ["animation"],
    ["physics"],
    ["audio/engine"],
    ["audio"],
    ["ui"],
    ["particles"],
    ["physics2d"],
    ["navigation"],
    ["terrain"],
    ["gi"],
    ["culling"],
    ["network"],
    ["input"],
    ["program"],
]

# Headers of a higher folder that a lower one may include: the interface objects through which a
# lower folder reaches a higher one, each with its reason. Paths from the root.
INTERFACES = {
}

# Folders outside the order: programs beside the engine (they may include any engine folder).
OUTSIDE = ["bench", "tools"]
TOOL_RECORDS = "tools/content/"
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".def", ".inc", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

RANK = {folder: level for level, folders in enumerate(LEVELS) for folder in folders}
# Longest first, so that navigation/core/ is found before navigation/.
FOLDERS = sorted(RANK, key=len, reverse=True)


def folder_of(path):
    for folder in FOLDERS:
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def is_test(path):
    return "/tests/" in "/" + path


def check_include(source, target, root):
    """The reason the include is refused, or None."""
    top = target.split("/", 1)[0]
    target_folder = folder_of(target)
    if target_folder is None and top not in OUTSIDE:
        # A quoted include of something that is not in the tree (no such folder either): not ours.
        if not os.path.exists(os.path.join(root, target)):
            return None
    source_folder = folder_of(source)
    if source_folder is None and "/" in source and source.split("/", 1)[0] not in OUTSIDE:
        return "%s/ has no place in the order of the folders (tools/check_folders.py)" % source.split("/", 1)[0]
    if target_folder == "program" and source_folder != "program" and not source.startswith("bench/"):
        return "nothing includes program/"
    if source_folder == "platform" and target_folder != "platform":
        return "platform/ includes nothing of the engine"
    if source_folder is None:
        return None  # bench/, tools/: above the engine
    if target_folder is None:
        if top in OUTSIDE and not (is_test(source) and target.startswith(TOOL_RECORDS)):
            return "engine code includes nothing of %s/" % top
        return None
    if target_folder == source_folder:
        return None
    if RANK[target_folder] < RANK[source_folder]:
        return None
    if target in INTERFACES:
        return None
    if is_test(source):
        return None  # a test stands above the folder it tests
    if RANK[target_folder] == RANK[source_folder]:
        return "%s/ and %s/ stand side by side and include each other not" % (source_folder, target_folder)
    return "%s/ comes after %s/ in the order of the folders" % (target_folder, source_folder)


def source_files(root):
    for directory, subdirectories, files in os.walk(root):
        relative = os.path.relpath(directory, root)
        subdirectories[:] = sorted(
            d for d in subdirectories if not d.startswith(".") and not (relative == "." and d.startswith("build")))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.normpath(os.path.join(relative, name))
                yield path


def check(root):
    """The faults of the tree at root and the number of files read."""
    faults = []
    count = 0
    for path in source_files(root):
        count += 1
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                reason = check_include(path, os.path.normpath(match.group(1)), root)
                if reason:
                    faults.append("%s:%d: includes %s: %s" % (path, number, match.group(1), reason))
    return faults, count


def self_test():
    def tree(files):
        root = tempfile.mkdtemp(prefix="check-folders-")
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        return root

    sound = {
        "foundation/a.h": "#pragma once\n",
        "app/shell.cpp": '#include "foundation/a.h"\n#include <vector>\n',
        "graphics/device/device.h": '#include "app/shell.h"\n#include "graphics/pixel_formats/f.h"\n',
        "graphics/pixel_formats/f.h": '#include "foundation/a.h"\n',
        "graphics/gl/gl.cpp": '#include "graphics/device/device.h"\n#include "not/ours.h"\n',
        "render/r.cpp": '#include "graphics/gl/gl.h"\n',
        "graphics/gl/tests/gl_test.cpp": '#include "render/r.h"\n',
        "program/main.cpp": '#include "render/r.h"\n',
        "bench/b.cpp": '#include "program/main.h"\n',
    }
    cases = [
        ("sound tree", sound, 0),
        ("the shell includes the device layer", dict(sound, **{"app/x.cpp": '#include "graphics/device/device.h"\n'}), 1),
        ("a back-end includes the render pipeline", dict(sound, **{"graphics/gl/y.cpp": '#include "render/r.h"\n'}), 1),
        ("the device layer includes a back-end", dict(sound, **{"graphics/device/z.cpp": '#include "graphics/gl/gl.h"\n'}), 1),
        ("two back-ends include each other", dict(sound, **{"graphics/gl/w.cpp": '#include "graphics/vulkan/v.h"\n'}), 1),
        ("the kernel includes its parent's neighbour", dict(sound, **{"graphics/pixel_formats/g.cpp": '#include "objects/o.h"\n'}), 1),
        ("platform includes the engine", dict(sound, **{"platform/p.cpp": '#include "foundation/a.h"\n'}), 1),
        ("a test includes the program", dict(sound, **{"render/tests/t.cpp": '#include "program/main.h"\n'}), 1),
        ("engine code includes a tool", dict(sound, **{"render/u.cpp": '#include "tools/content/c.h"\n'}), 1),
        ("a folder without a place", dict(sound, **{"nowhere/n.cpp": '#include "foundation/a.h"\n'}), 1),
    ]
    failed = 0
    for name, files, expected in cases:
        faults, _ = check(tree(files))
        if len(faults) != expected:
            failed += 1
            print("check_folders self-test: %s: %d fault(s), expected %d: %s" % (name, len(faults), expected, faults))
    # A listed interface header is the one way up.
    INTERFACES["render/r.h"] = "the self-test's own"
    faults, _ = check(tree(dict(sound, **{"graphics/gl/y.cpp": '#include "render/r.h"\n'})))
    del INTERFACES["render/r.h"]
    if faults:
        failed += 1
        print("check_folders self-test: a listed interface header is refused: %s" % faults)
    if failed:
        return 1
    print("check_folders self-test: %d cases told apart" % (len(cases) + 1))
    return 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults, count = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print("folder check: %d include(s) against the order of the folders" % len(faults))
        return 1
    print("folder check: %d files, every include goes downwards" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

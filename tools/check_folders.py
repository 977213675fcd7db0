#!/usr/bin/env python3
"""Checks the include graph of the folders against their order.

  tools/check_folders.py [ROOT]     exit 0 when every include goes downwards, else 1 with one line
                                    per offending include (file:line: what it includes, and why not)

The engine's folders in their order, lowest first. A file may include its own folder and folders of
lower levels; folders of one level do not include each other. A folder below another's path (the
device layer's two kernels under render/) is a folder of its own, matched before its parent. The
rules beside the order: platform/ includes nothing but platform/; nothing outside program/ but the
benchmarks (which run the program in their process) includes program/; engine code includes
nothing of bench/ or tools/, except tests, which may use the content tool's records to write their
fixtures; a source folder that is neither in the order nor beside the
engine is refused until it is given its place.
"""
import os
import re
import sys

LEVELS = [
    ["platform"],
    ["foundation"],
    # The navigation core needs nothing of the engine; the rest of navigation/ sits higher.
    ["navigation/core"],
    # Kernels the device layer uses, on the foundation alone.
    ["graphics/pixel_formats", "graphics/vertex_channels", "render/geometry/bounds"],
    ["objects"],
    ["serialization"],
    # The keyframe curves, on the foundation and the archives alone: strip renderers below the
    # animation subsystem evaluate them too.
    ["animation/curves"],
    ["files"],
    # The device layer sits below the application: start-up, the splash screen and the display
    # manager draw through it, and it needs nothing of the application (the allowed renderer kinds
    # come from the content manifest of objects/).
    ["graphics/device"],
    ["app"],
    # Meshes, textures, the pipeline, cameras and lighting: one library.
    ["render"],
    # The back-ends see the device layer, the application's window and contexts, and render/ where
    # they need it; nothing but the program knows which one runs.
    ["graphics/d3d11", "graphics/d3d9", "graphics/gl", "graphics/vulkan", "graphics/d3d12"],
    # The managed runtime bridge with the registration of the binding functions (scripting/bindings/
    # is part of it until bindings of later folders come; those rows must then be handed in from
    # above, since this level may not include them).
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

# Folders outside the order: programs beside the engine (they may include any engine folder).
OUTSIDE = ["bench", "tools"]
TOOL_RECORDS = "tools/content/"
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".def", ".inc", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

RANK = {folder: level for level, folders in enumerate(LEVELS) for folder in folders}
# Longest first, so that graphics/device/ is found before graphics/.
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


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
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
    for fault in faults:
        print(fault)
    if faults:
        print("folder check: %d include(s) against the order of the folders" % len(faults))
        return 1
    print("folder check: %d files, every include goes downwards" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Runs the game on damaged copies of the sample data folders, as a user's broken install gives them.

Writes the sample data folders of five samples (batch, GI, network sync, particle modules, and the
batch sample again with its main archive uncompressed) with the content tool, then for each case
copies one, damages one of its files in one way (bit flips, cut to half, cut to 10 bytes, a zeroed
run) and runs `game -batchmode -quit-after-frames 60` on it with a time limit; a native library is
cut short or has bits of its code flipped. In the sample with the uncompressed archive, each object
and each metadata block of the object files (the archive's member, `globalmanagers` and
`builtin_resources`, which are stored as they are read) is damaged in turn, found through the
file's object table; the archive is also damaged at random places.
Every case must end without a crash, a hang or a sanitizer report: exit 0, or exit 1 with a line
that names what was refused (the fatal-error summary, or the error report the run ended on).

A flipped instruction is the one damage no check before loading can see: the library's headers and
segments are whole, so it is mapped and its code runs. Such a case passes when it ends as any other
case may, or when it stops on a fault with a report that says so (the engine's fatal-signal report
and its crash report folder, or the sanitizer's report of the fault); it fails on a hang or on a
death with no such line. Every run keeps its crash reports inside its case folder. Everything
happens inside one fresh temporary folder, removed at the end.

  tools/corrupt_data_folders.py --build build/test             2,000 cases (about 10 minutes, 4 jobs)
  tools/corrupt_data_folders.py --build build/test --subset    the fixed seeded subset CI runs (24 cases, 15 s)
  options: --cases N  --seed S  --sample NAME  --damage KIND  --jobs J  --time-limit SECONDS
           --keep FOLDER (copies failing cases there)
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

SAMPLES = {
    "batch": ["--entities", "4", "--batch-objects", "--animation"],
    "gi": ["--entities", "0", "--first-frame", "--gi"],
    "network-sync": ["--entities", "0", "--first-frame", "--animation", "--network-sync"],
    "particle-modules": ["--entities", "2", "--particles", "--particle-modules"],
    # The batch sample's main archive stored uncompressed: a damage reaches the objects' readers
    # rather than the decompressor. Only its object files are damaged, object by object.
    "batch-uncompressed-pack": ["--entities", "4", "--batch-objects", "--animation", "--uncompressed-pack"],
}
UNCOMPRESSED_SAMPLE = "batch-uncompressed-pack"
UNCOMPRESSED_DAMAGES = ["flips"] * 8 + ["zeroed-run"] * 8 + ["half"]
# Object files stored as they are read: each object and the metadata block is damaged in turn.
OBJECT_FILES = ("globalmanagers", "builtin_resources")
OBJECT_DAMAGES = ["flips", "zeroed-run"]
DAMAGES = ["flips", "half", "ten-bytes", "zeroed-run"]
# A native library cut short is refused by the header check before it is mapped; one with flipped
# code bits passes that check (see the header above for how its case is judged).
NATIVE_CODE_DAMAGES = ["half", "ten-bytes", "code-flips"]
# The engine's report of a fatal signal, in the log and on the console.
CRASH_REPORT_MARKS = ("========== Fatal signal ", "Writing the crash report into ", "The program has crashed.")
# The managed runtime's collector and the sanitizers' leak check do not agree; the rest is strict.
SANITIZER_OPTIONS = {
    "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0",
    "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
}
REPORT_LINE = re.compile(r"\([^()\s]+:\d+\)$")
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "SUMMARY: UndefinedBehaviorSanitizer")


def write_samples(build, root):
    make_scene = os.path.join(build, "tools", "content", "make_scene")
    managed = os.path.join(build, "data", "managed")
    folders = {}
    for name, arguments in SAMPLES.items():
        data = os.path.join(root, "samples", name, "game_Data")
        subprocess.run([make_scene, "--data-folder", data] + arguments, check=True, stdout=subprocess.DEVNULL)
        # The managed runtime and the engine assembly join the sample's scripts, as tools/run.sh does.
        shutil.copytree(managed, os.path.join(data, "managed"), dirs_exist_ok=True)
        for sub in ("plugins", "config"):
            os.makedirs(os.path.join(data, "managed", sub), exist_ok=True)
        files = sorted(os.path.relpath(os.path.join(top, f), data) for top, _, names in os.walk(data) for f in names)
        folders[name] = (data, [f for f in files if os.path.getsize(os.path.join(data, f)) > 0])
    return folders


def object_files_in(data):
    """Each object file stored whole in data (the file itself, or an uncompressed archive's member):
    (start, metadata range, [(local id, start, size)]), all as offsets into data."""
    found = []
    at = data.find(b"\n", 0)
    while at != -1:
        # The version text ends its first line 9 bytes after the 20-byte big-endian header.
        start = at - 8 - 20
        at = data.find(b"\n", at + 1)
        if start < 0:
            continue
        metadata, size, version, offset = (int.from_bytes(data[start + i : start + i + 4], "big") for i in (0, 4, 8, 12))
        if version != 17 or not 20 < offset <= size or start + size > len(data) or 20 + metadata > offset:
            continue
        table = object_table(data, start, metadata, size - offset, start + offset)
        if table:
            found.append((start, (start + 20, start + 20 + metadata), table))
    return found


def object_table(data, start, metadata, data_bytes, data_start):
    """The object table of the metadata block at start + 20: the longest run of entries after a
    count that holds it exactly: entries (id, start, size, type) whose ids rise and whose data, each at a
    multiple of 8 from the data start, follow each other inside the data."""
    best = None
    first, end = start + 20, start + 20 + metadata
    # The count follows the type table at any byte; each entry is aligned to 4 from the metadata's
    # start, so the first one follows the count after up to 3 bytes of padding.
    for q, c in ((q, q - 4 - pad) for q in range(first + 4, end - 20, 4) for pad in range(4)):
        count = int.from_bytes(data[c : c + 4], "little")
        if c < first or count == 0 or q + 20 * count > end or any(data[c + 4 : q]):
            continue
        entries, previous_id, previous_end = [], None, 0
        for i in range(count):
            e = q + 20 * i
            local_id = int.from_bytes(data[e : e + 8], "little", signed=True)
            at, size = int.from_bytes(data[e + 8 : e + 12], "little"), int.from_bytes(data[e + 12 : e + 16], "little")
            if (previous_id is not None and local_id <= previous_id) or at % 8 or at < previous_end or at + size > data_bytes \
                    or (i == 0 and at != 0):
                break
            entries.append((local_id, data_start + at, size))
            previous_id, previous_end = local_id, at + size
        else:
            if best is None or len(entries) > len(best):
                best = entries
    return best


def object_damages(data):
    """One damage of each kind per object (by its id) and per metadata block."""
    out = []
    for n, (_, _, table) in enumerate(object_files_in(data)):
        out += [f"metadata {n} {kind}" for kind in OBJECT_DAMAGES]
        out += [f"object {n} {local_id} {kind}" for local_id, _, size in table if size > 0 for kind in OBJECT_DAMAGES]
    return out


def plan(folders, cases, seed, only=None, kinds=None):
    """The cases: every file of every sample (or of the one named) with every damage in turn, then
    again with new seeds."""
    def damages(sample, path):
        if sample == UNCOMPRESSED_SAMPLE:
            if path == "data.pack" or path in OBJECT_FILES:
                with open(os.path.join(folders[sample][0], path), "rb") as f:
                    return object_damages(f.read()) + (UNCOMPRESSED_DAMAGES if path == "data.pack" else [])
            return []
        return NATIVE_CODE_DAMAGES if path.endswith(".so") else DAMAGES
    everything = [(sample, path, damage) for sample in sorted(folders) if only in (None, sample)
                  for path in folders[sample][1] for damage in damages(sample, path)
                  if kinds in (None, damage) or (kinds == "objects" and damage.startswith(("object ", "metadata ")))]
    chooser = random.Random(seed)
    chooser.shuffle(everything)
    return [everything[i % len(everything)] + (seed * 1000003 + i,) for i in range(cases)]


def code_ranges(data):
    """The file ranges of an ELF64 little-endian library's executable sections."""
    if len(data) < 64 or data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return []
    section_offset = int.from_bytes(data[0x28:0x30], "little")
    entry_size = int.from_bytes(data[0x3A:0x3C], "little")
    count = int.from_bytes(data[0x3C:0x3E], "little")
    ranges = []
    for i in range(count):
        at = section_offset + i * entry_size
        if entry_size < 0x28 or at + 0x28 > len(data):
            break
        kind = int.from_bytes(data[at + 4 : at + 8], "little")
        flags = int.from_bytes(data[at + 8 : at + 16], "little")
        start = int.from_bytes(data[at + 0x18 : at + 0x20], "little")
        size = int.from_bytes(data[at + 0x20 : at + 0x28], "little")
        if kind == 1 and flags & 0x4 and size > 0 and start + size <= len(data):  # program bits, executable
            ranges.append((start, size))
    return ranges


def damage(data, kind, case_seed):
    rnd = random.Random(case_seed)
    if kind.startswith(("object ", "metadata ")):
        # Inside one object's data, or one metadata block, only.
        words = kind.split()
        start, metadata, table = object_files_in(data)[int(words[1])]
        if words[0] == "metadata":
            first, end = metadata
        else:
            first, size = next((at, size) for local_id, at, size in table if local_id == int(words[2]))
            end = first + size
        out = bytearray(data)
        if words[-1] == "flips":
            for _ in range(rnd.randint(1, 8)):
                at = rnd.randrange(first, end)
                out[at] ^= 1 << rnd.randrange(8)
        else:
            at = rnd.randrange(first, end)
            length = min(rnd.choice((4, 16, 64, 256)), end - at)
            out[at : at + length] = bytes(length)
        return bytes(out)
    if kind == "code-flips":
        ranges = code_ranges(data)
        if not ranges:
            raise ValueError("a library without executable sections has no code to flip")
        out = bytearray(data)
        for _ in range(rnd.randint(1, 8)):
            start, size = rnd.choice(ranges)
            at = start + rnd.randrange(size)
            out[at] ^= 1 << rnd.randrange(8)
        return bytes(out)
    if kind == "half":
        return data[: len(data) // 2]
    if kind == "ten-bytes":
        return data[:10]
    out = bytearray(data)
    if kind == "flips":
        for _ in range(rnd.randint(1, 8)):
            at = rnd.randrange(len(out))
            out[at] ^= 1 << rnd.randrange(8)
    else:
        at = rnd.randrange(len(out))
        length = min(rnd.choice((4, 16, 64, 256, 4096)), len(out) - at)
        out[at : at + length] = bytes(length)
    return bytes(out)


def run_case(game, root, folders, number, case, time_limit):
    sample, path, kind, case_seed = case
    folder = os.path.join(root, "cases", str(number))
    shutil.copytree(folders[sample][0], os.path.join(folder, "game_Data"))
    program = os.path.join(folder, "game")
    try:
        os.link(game, program)
    except OSError:
        shutil.copy2(game, program)
    target = os.path.join(folder, "game_Data", path)
    with open(target, "rb") as f:
        original = f.read()
    with open(target, "wb") as f:
        f.write(damage(original, kind, case_seed))
    env = dict(os.environ, **SANITIZER_OPTIONS)
    # Crash reports go below the case folder, removed with it, never into the user's state folder.
    env["XDG_STATE_HOME"] = os.path.join(folder, "state")
    try:
        run = subprocess.run([program, "-batchmode", "-quit-after-frames", "60"], cwd=folder, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=time_limit)
        status, output = run.returncode, run.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as expired:
        status, output = "hang", (expired.stdout or b"").decode(errors="replace")
    # What a refusal names: the fatal-error summary, or else the error report the run ended on (a
    # report line ends with its source place).
    lines = [line for line in output.splitlines() if line.strip()]
    fatal = next((line for line in lines if line.startswith("fatal error:")), None)
    if fatal is None and lines and REPORT_LINE.search(lines[-1]):
        fatal = lines[-1]
    if status == "hang":
        outcome = f"hang (no end within {time_limit} s)"
    elif kind == "code-flips" and (status not in (0, 1) or any(mark in output for mark in SANITIZER_MARKS)):
        # The damaged code's own fault: it must be reported, not die silently. A sanitizer's report
        # of it is such a report, whatever the status it ends with (the undefined-behaviour
        # sanitizer halts with status 1).
        reported = next((line for line in lines if line.startswith(CRASH_REPORT_MARKS)
                         or any(mark in line for mark in SANITIZER_MARKS)), None)
        outcome = None if reported else f"died (status {status}) with no report of the fault"
        fatal = f"stopped in its damaged code: {reported}" if reported else None
    elif any(mark in output for mark in SANITIZER_MARKS):
        outcome = "sanitizer report"
    elif status == 0:
        outcome = None
    elif status == 1 and fatal is not None:
        outcome = None
    elif status == 1:
        outcome = "exit 1 without a line that names the refusal"
    else:
        outcome = f"crash (status {status})"
    label = f"case {number}: {sample}/{path} {kind} (seed {case_seed})"
    line = f"{label}: " + (outcome if outcome else ("ran" if status == 0 else fatal))
    return line, outcome is not None, folder, output


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the sanitizer build folder holding game and make_scene")
    parser.add_argument("--cases", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--subset", action="store_true", help="CI's fixed seeded subset: 24 cases of seed 1")
    parser.add_argument("--sample", choices=sorted(SAMPLES), help="damage this sample's folder only")
    parser.add_argument("--damage", choices=sorted(set(DAMAGES + NATIVE_CODE_DAMAGES + UNCOMPRESSED_DAMAGES)) + ["objects"],
                        help="this damage only (objects: each object and metadata block of the object files in turn)")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--time-limit", type=int, default=120)
    parser.add_argument("--keep", help="a folder to copy each failing case into")
    arguments = parser.parse_args()
    if arguments.subset:
        arguments.cases, arguments.seed = 24, 1
    build = os.path.abspath(arguments.build)
    game = os.path.join(build, "program", "game")
    root = tempfile.mkdtemp(prefix="corrupt-data-folders-")
    failures = 0
    try:
        # One copy of the program for the whole run, so that a rebuild meanwhile changes no case.
        program = os.path.join(root, "game")
        try:
            os.link(game, program)
        except OSError:
            shutil.copy2(game, program)
        game = program
        folders = write_samples(build, root)
        cases = plan(folders, arguments.cases, arguments.seed, arguments.sample, arguments.damage)
        with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
            futures = [pool.submit(run_case, game, root, folders, n, case, arguments.time_limit) for n, case in enumerate(cases)]
            for future in futures:
                line, failed, folder, output = future.result()
                print(("FAILED " if failed else "") + line, flush=True)
                if failed:
                    failures += 1
                    if arguments.keep:
                        kept = os.path.join(arguments.keep, os.path.basename(folder))
                        shutil.copytree(os.path.join(folder, "game_Data"), os.path.join(kept, "game_Data"))
                        with open(os.path.join(kept, "output.txt"), "w") as f:
                            f.write(output)
                shutil.rmtree(folder, ignore_errors=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"corrupted data folders: {len(cases)} cases, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

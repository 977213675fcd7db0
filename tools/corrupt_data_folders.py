#!/usr/bin/env python3
"""Runs the game on damaged copies of the sample data folders, as a user's broken install gives them.

Writes the sample data folders of five samples (batch, GI, network sync, particle modules, and the
batch sample again with its main archive uncompressed) with the content tool, then for each case
copies one, damages one of its files in one way (bit flips, cut to half, cut to 10 bytes, a zeroed
run) and runs `game -batchmode -quit-after-frames 60` on it with a time limit; a native library is
cut short or has bits of its code flipped, and the uncompressed archive is damaged in many places.
Every case must end without a crash, a hang or a sanitizer report: exit 0, or exit 1 with a line
that names what was refused (the fatal-error summary, or the error report the run ended on).

A flipped instruction is the one damage no check before loading can see: the library's headers and
segments are whole, so it is mapped and its code runs. Such a case passes when it ends as any other
case may, or when it stops on a fault with a report that says so (the engine's fatal-signal report and
its crash report folder, or the sanitizer's report of the fault); it fails on a hang or on a death with no such line. Every
run keeps its crash reports inside its case folder. Everything happens inside one fresh temporary
folder, removed at the end.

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
    # rather than the decompressor. Only its archive is damaged, in many places.
    "batch-uncompressed-pack": ["--entities", "4", "--batch-objects", "--animation", "--uncompressed-pack"],
}
UNCOMPRESSED_SAMPLE = "batch-uncompressed-pack"
UNCOMPRESSED_DAMAGES = ["flips"] * 8 + ["zeroed-run"] * 8 + ["half"]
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


def plan(folders, cases, seed, only=None, kinds=None):
    """The cases: every file of every sample (or of the one named) with every damage in turn, then
    again with new seeds."""
    def damages(sample, path):
        if sample == UNCOMPRESSED_SAMPLE:
            return UNCOMPRESSED_DAMAGES if path == "data.pack" else []
        return NATIVE_CODE_DAMAGES if path.endswith(".so") else DAMAGES
    everything = [(sample, path, damage) for sample in sorted(folders) if only in (None, sample)
                  for path in folders[sample][1] for damage in damages(sample, path) if kinds in (None, damage)]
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
    elif kind == "code-flips" and status not in (0, 1):
        # The damaged code's own fault: it must be reported, not die silently.
        reported = next((line for line in lines if line.startswith(CRASH_REPORT_MARKS) or "ERROR: AddressSanitizer" in line
                         or "runtime error:" in line), None)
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
    parser.add_argument("--damage", choices=sorted(set(DAMAGES + NATIVE_CODE_DAMAGES + UNCOMPRESSED_DAMAGES)),
                        help="this damage only")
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

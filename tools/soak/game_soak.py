#!/usr/bin/env python3
"""The sample in batch mode for many frames: the game's memory stays flat and every subsystem keeps
logging.

  tools/soak/game_soak.py [--build DIR] [--frames N] [--checkpoints A,B,C] [--no-memory]

Places DIR/program/game (default build: build/release, which tools/run.sh builds) in a temporary
folder with the sample data folder of tools/run.sh's default run beside it, runs the game in batch
mode for N frames (default 30,000) at a capture rate of 25 frames a second and reads its log as it
runs. At each checkpoint frame (default 1,000, 10,000 and N; the sample script logs its frame count
every 30th frame) it reads the game's resident memory. It fails when the game does not end with 0,
when a subsystem's periodic line was not logged in the run's last stretch or stopped changing there,
or (unless --no-memory, for the sanitizer builds whose quarantine grows by design) when the memory
after the second checkpoint grew by more than the allowed share. It prints one line per checkpoint
and per subsystem.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# The sample's periodic lines, one per subsystem: a line of the subsystem is one that starts so, and
# whether its text must still change in the run's last stretch (the visibility kit counts the static
# objects the standing camera sees, the same every frame).
PERIODIC = [
    ("scripts", "SampleCounter: frame ", True),
    ("navigation", "navigation: frame ", True),
    ("clip players", "clip player: ", True),
    ("animation controllers", "animation: ", True),
    ("skinning", "skinning: Arm bone ", True),
    ("particles", "particles: frame ", True),
    ("classic particles", "classic particles: frame ", True),
    ("terrain", "terrain: Main Camera ", True),
    ("visibility culling", "visibility kit: Main Camera", False),
    ("dynamic batching", "frame ", True),
]
# The sample script logs its frame count every 30th frame: a checkpoint is read at the first count
# within that step of it.
LOG_STEP = 30
FRAME = re.compile(r"^SampleCounter: frame (\d+)$")
# The last stretch of the run in which every periodic line must still be logged.
FINAL_STRETCH = 1000
# Growth allowed from the second checkpoint to the last: a share of the memory, or a few MiB.
ALLOWED_SHARE = 0.03
ALLOWED_KIB = 8 * 1024
# tools/run.sh's default run (its make_scene line without a window).
SAMPLE_FLAGS = ["--entities", "16", "--batch-objects", "--animation", "--particles", "--particle-modules",
                "--terrain", "--gi", "--image-effect", "--local-lights", "--spot-cookie", "--chime", "--gui"]


def resident_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def place_game(build, folder):
    """The game in a folder of its own, with the sample data folder of tools/run.sh's default run
    beside it: the program finds its data folder by its own path."""
    os.makedirs(folder, exist_ok=True)
    game = os.path.join(folder, "game")
    if os.path.exists(game):
        os.remove(game)
    try:
        os.link(os.path.join(build, "program", "game"), game)
    except OSError:
        shutil.copy2(os.path.join(build, "program", "game"), game)
    data = os.path.join(folder, "game_Data")
    shutil.rmtree(data, ignore_errors=True)
    subprocess.run([os.path.join(build, "tools", "content", "make_scene"), "--data-folder", data] + SAMPLE_FLAGS,
                   check=True, stdout=subprocess.DEVNULL)
    shutil.copytree(os.path.join(build, "data", "managed"), os.path.join(data, "managed"), dirs_exist_ok=True)
    for name in ("plugins", "config"):
        os.makedirs(os.path.join(data, "managed", name), exist_ok=True)
    return game


def subsystem_of(line):
    for name, prefix, _ in PERIODIC:
        if line.startswith(prefix):
            if name == "dynamic batching" and "dynamic batching" not in line:
                return None
            return name
    return None


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("--build", default=os.path.join(root, "build", "release"))
    parser.add_argument("--frames", type=int, default=30000)
    parser.add_argument("--checkpoints", default="")
    parser.add_argument("--no-memory", action="store_true")
    options = parser.parse_args(argv)
    if options.frames < 2 * FINAL_STRETCH:
        parser.error("--frames takes at least %d" % (2 * FINAL_STRETCH))
    checkpoints = ([int(c) for c in options.checkpoints.split(",")] if options.checkpoints
                   else [1000, 10000, options.frames])
    checkpoints = sorted(c for c in checkpoints if c <= options.frames)
    folder = tempfile.mkdtemp(prefix="game-soak-")
    try:
        return soak(place_game(options.build, folder), options, checkpoints)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def soak(game, options, checkpoints):
    started = time.monotonic()
    process = subprocess.Popen([game, "-batchmode", "-quit-after-frames", str(options.frames),
                                "-capture-frame-rate", "25"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    frame = 0
    memory = {}
    pending = list(checkpoints)
    late = {name: set() for name, _, _ in PERIODIC}  # each subsystem's texts in the last stretch
    last_logged = {}
    for line in process.stdout:
        line = line.rstrip("\n")
        match = FRAME.match(line)
        if match:
            frame = int(match.group(1))
            while pending and frame > pending[0] - LOG_STEP:
                memory[pending.pop(0)] = resident_kib(process.pid)
        name = subsystem_of(line)
        if name is not None:
            if frame >= options.frames - FINAL_STRETCH:
                late[name].add(line)
            last_logged[name] = frame
    status = process.wait()
    seconds = time.monotonic() - started
    failures = []
    if status != 0:
        failures.append("the game ended with %d" % status)
    print("game soak: %d frames in %.0f s, last frame logged %d" % (options.frames, seconds, frame))
    for checkpoint in checkpoints:
        kib = memory.get(checkpoint)
        print("  memory at frame %d: %s" % (checkpoint, "%d KiB" % kib if kib is not None else "not read"))
    if not options.no_memory and len(checkpoints) >= 3:
        base, end = memory.get(checkpoints[1]), memory.get(checkpoints[-1])
        if base is None or end is None:
            failures.append("the memory was not read at every checkpoint")
        elif end - base > max(ALLOWED_KIB, base * ALLOWED_SHARE):
            failures.append("the memory grew from %d KiB at frame %d to %d KiB at frame %d" %
                            (base, checkpoints[1], end, checkpoints[-1]))
    for name, _, changing in PERIODIC:
        last = last_logged.get(name, -1)
        texts = len(late[name])
        print("  %s: %d different lines in the last %d frames, last logged at frame %d" %
              (name, texts, FINAL_STRETCH, last))
        if last < 0:
            failures.append("%s: never logged" % name)
        elif last <= options.frames - FINAL_STRETCH:
            failures.append("%s: not logged after frame %d" % (name, last))
        elif changing and texts < 2:
            failures.append("%s: the same line all through the last %d frames" % (name, FINAL_STRETCH))
    for failure in failures:
        print("game soak: " + failure)
    print("game soak: %s" % ("passed" if not failures else "failed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""How long Ctrl-C takes to reach Python during the module's calls: a child
process runs velkamo.hull_of_file, the parent sends it SIGINT part way, and
the child notes when KeyboardInterrupt reached it (time.monotonic, the one
clock of every process). The inputs are 16000 x 16000 JPEGs, baseline and
progressive (squares on white, written once with Pillow into --folder), and
a FIFO that no writer opens. Prints, for each, the whole call's seconds and
the median and largest lag of --runs signals sent at 10 % to 90 % of the
call.

    PYTHONPATH=build/gcc/python /usr/bin/python3 bench/interrupt_lag.py [--folder DIR] [--runs N]
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CHILD = r"""
import sys, time
import velkamo
try:
    print("ready", flush=True)
    started = time.monotonic()
    velkamo.hull_of_file(sys.argv[1])
    print("finished", time.monotonic() - started, flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
"""


def child_call(path, delay):
    """(outcome, seconds): the whole call's seconds when `delay` is None or
    the call finished first, else the lag from SIGINT to KeyboardInterrupt."""
    with subprocess.Popen([sys.executable, "-c", CHILD, path], stdout=subprocess.PIPE, text=True) as process:
        assert process.stdout.readline() == "ready\n"
        sent = None
        if delay is not None:
            time.sleep(delay)
            sent = time.monotonic()
            process.send_signal(signal.SIGINT)
        words = process.stdout.readline().split()
        process.wait()
    if words[0] == "interrupted":
        return "interrupted", float(words[1]) - sent
    return "finished", float(words[1])


def write_jpegs(folder):
    import numpy as np
    from PIL import Image
    paths = {"baseline": os.path.join(folder, "squares.jpg"),
             "progressive": os.path.join(folder, "squares-progressive.jpg")}
    if all(os.path.exists(path) for path in paths.values()):
        return paths
    image = np.full((16000, 16000, 3), 255, np.uint8)
    random = np.random.default_rng(1)
    for top, left in random.integers(0, 15900, (2000, 2)):
        image[top:top + 50, left:left + 50] = random.integers(0, 255, 3)
    picture = Image.fromarray(image)
    picture.save(paths["baseline"], quality=90)
    picture.save(paths["progressive"], quality=90, progressive=True)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", default=os.path.join(tempfile.gettempdir(), "velkamo-interrupt-lag"))
    parser.add_argument("--runs", type=int, default=9)
    arguments = parser.parse_args()
    os.makedirs(arguments.folder, exist_ok=True)
    inputs = write_jpegs(arguments.folder)
    fifo = os.path.join(arguments.folder, "wait.png")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    for name, path in inputs.items():
        _, whole = child_call(path, None)
        lags = []
        for run in range(arguments.runs):
            outcome, seconds = child_call(path, whole * (0.1 + 0.8 * run / max(arguments.runs - 1, 1)))
            if outcome == "interrupted":
                lags.append(seconds)
        print(f"{name} JPEG: call {whole:.3f} s; lag median {statistics.median(lags) * 1000:.0f} ms, "
              f"largest {max(lags) * 1000:.0f} ms ({len(lags)} of {arguments.runs} interrupted)")
    lags = [child_call(fifo, 0.3)[1] for _ in range(arguments.runs)]
    print(f"FIFO without a writer: lag median {statistics.median(lags) * 1000:.0f} ms, "
          f"largest {max(lags) * 1000:.0f} ms")


if __name__ == "__main__":
    main()

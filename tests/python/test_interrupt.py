"""Ctrl-C during a long call: a child process running hull, draw_outline,
hull_of_file or draw_hull on a large picture without white is sent SIGINT
and must end with KeyboardInterrupt within 0.2 s, leaving no output file;
and the stage times in seconds are the call's own."""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import velkamo
from images import write_png

# Every pixel a point: some seconds of work for the calls below.
SIDE = 8000

CHILD = r"""
import os, sys, time
import numpy as np
import velkamo
call, folder = sys.argv[1], sys.argv[2]
image = np.zeros((%d, %d), np.uint8)
calls = {
    "hull": lambda: velkamo.hull(image),
    "draw_outline": lambda: velkamo.draw_outline(image),
    "hull_of_file": lambda: velkamo.hull_of_file(os.path.join(folder, "big.png")),
    "draw_hull": lambda: velkamo.draw_hull(os.path.join(folder, "big.png"), os.path.join(folder, "out.png")),
}
print("ready", flush=True)
try:
    calls[call]()
except KeyboardInterrupt:
    print("interrupted", flush=True)
else:
    print("finished", flush=True)
""" % (SIDE, SIDE)


@pytest.fixture(scope="module")
def big_png(tmp_path_factory):
    folder = tmp_path_factory.mktemp("big")
    write_png(folder / "big.png", np.zeros((SIDE, SIDE), np.uint8))
    return folder


def interrupted_after(call: str, folder, delay: float) -> float:
    """Seconds from SIGINT to the child's word that it was interrupted."""
    child = subprocess.Popen([sys.executable, "-c", CHILD, call, str(folder)], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(delay)
        os.kill(child.pid, signal.SIGINT)
        sent = time.perf_counter()
        word = child.stdout.readline().strip()
        answered = time.perf_counter() - sent
        assert child.wait(timeout=60) == 0
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert word == "interrupted", (call, word)
    return answered


@pytest.mark.parametrize("call", ["hull", "draw_outline", "hull_of_file", "draw_hull"])
def test_ctrl_c_ends_a_long_call_within_a_fifth_of_a_second(call, big_png):
    # The delay lands the signal inside the call (the image is made first);
    # a busy machine may stall the child now and then, so the best of three
    # attempts counts.
    answers = []
    for _ in range(3):
        answers.append(interrupted_after(call, big_png, 0.6))
        assert not (big_png / "out.png").exists(), call
        if answers[-1] < 0.2:
            return
    raise AssertionError(f"{call}: seconds from SIGINT to KeyboardInterrupt {answers}")


def test_calls_on_other_threads_run_to_their_end():
    # Only the main thread answers signals: a worker thread's call is not
    # cut short, and runs without taking the GIL back for it.
    image = np.zeros((2000, 2000), np.uint8)
    results = []
    worker = threading.Thread(target=lambda: results.append(velkamo.hull(image)))
    worker.start()
    worker.join()
    assert results[0].points == image.size


def test_seconds_are_the_calls_own(tmp_path):
    # Beside a thread that keeps a core busy in the library, the run's
    # seconds stay within its own wall time, which the process's processor
    # ticks do not.
    write_png(tmp_path / "in.png", np.zeros((1500, 1500, 3), np.uint8))
    busy = np.zeros((4000, 4000), np.uint8)
    stop = threading.Event()

    def keep_busy():
        while not stop.is_set():
            velkamo.hull(busy)

    helper = threading.Thread(target=keep_busy)
    helper.start()
    try:
        time.sleep(0.05)
        started = time.perf_counter()
        run = velkamo.draw_hull(tmp_path / "in.png", tmp_path / "out.png")
        wall = time.perf_counter() - started
    finally:
        stop.set()
        helper.join()
    for name in ("load_seconds", "hull_seconds", "total_seconds"):
        assert isinstance(getattr(run, name), float), name
    assert 0 < run.load_seconds and 0 < run.hull_seconds
    assert run.load_seconds + run.hull_seconds <= run.total_seconds <= wall

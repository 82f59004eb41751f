"""Calls on several threads: the scan runs without the GIL, shown by a
Python thread that makes progress while the scan runs; and
SIGINT, sent while calls on other threads are inside the library, ends the
main thread's call with KeyboardInterrupt while the other threads' calls
run to their end with the results they would give alone."""

import json
import signal
import subprocess
import sys
import threading
import time

import numpy as np
from numpy.lib.stride_tricks import as_strided

import velkamo
from images import random_image, write_png


def test_the_scan_releases_the_gil():
    # Millions of rows that are all one row of memory: a scan of seconds. A
    # Python thread, let go as the call starts, counts in steps that each
    # sleep a millisecond (giving the GIL back, so the main thread can take
    # it again when the call returns). With a switch interval longer than the
    # whole test, the thread gets the GIL only when the main thread gives it
    # up: a scan that holds the GIL leaves the count at 0. The count is read
    # as soon as the call returns, while the main thread holds the GIL, so
    # only steps taken during the call are in it. Nothing is timed.
    width, height = 8192, 12_000_000
    row = np.full(width, 255, np.uint8)
    row[100] = 0
    image = as_strided(row, shape=(height, width), strides=(0, 1))
    started = threading.Event()
    done = threading.Event()
    steps = [0]

    def count_during_the_call():
        started.wait()
        while not done.is_set():
            steps[0] += 1
            time.sleep(0.001)

    helper = threading.Thread(target=count_during_the_call)
    helper.start()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        started.set()
        found = velkamo.hull(image)
        during = steps[0]
        done.set()
    finally:
        done.set()
        sys.setswitchinterval(interval)
        helper.join()
    assert during > 0, "no Python thread ran while the scan ran: it held the GIL"
    assert found.points == height
    assert found.corners.tolist() == [[100, 0], [100, height - 1]]


CHILD = r"""
import errno, json, os, sys, threading
import numpy as np
from numpy.lib.stride_tricks import as_strided
import velkamo

folder = sys.argv[1]
page = os.path.join(folder, "page.png")
alone = velkamo.hull_of_file(page)
fifos = [os.path.join(folder, name) for name in ("hull.png", "draw.png")]
for fifo in fifos:
    os.mkfifo(fifo)
outcome = {}

def remember(name, call):
    try:
        outcome[name] = call()
    except BaseException as error:
        outcome[name] = repr(error)

def hull_of_fifo():
    found = velkamo.hull_of_file(fifos[0])
    return [found.points, found.corners.tolist()]

def draw_from_fifo():
    run = velkamo.draw_hull(fifos[1], os.path.join(folder, "drawn.png"))
    return [run.points, run.corners.tolist()]

stop = threading.Event()
picture = np.load(os.path.join(folder, "picture.npy"))
expected = velkamo.hull(picture)

def scans():
    # Back to back until the main thread has its KeyboardInterrupt.
    count = 0
    while not stop.is_set():
        found = velkamo.hull(picture)
        if found.points != expected.points or found.corners.tolist() != expected.corners.tolist():
            return "a scan gave another hull"
        count += 1
    return count

workers = [threading.Thread(target=remember, args=("hull_of_file", hull_of_fifo)),
           threading.Thread(target=remember, args=("draw_hull", draw_from_fifo))]
workers += [threading.Thread(target=remember, args=(f"scans {index}", scans)) for index in range(2)]
for worker in workers:
    worker.start()
# A FIFO opens for writing without waiting only once a reader has it open,
# or waits in open: then both FIFO calls are inside the library, and stay
# there, reading, until the data come.
writers = []
for fifo in fifos:
    while True:
        try:
            writers.append(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            break
        except OSError as error:
            if error.errno != errno.ENXIO:
                raise
            threading.Event().wait(0.001)
wide = as_strided(np.zeros(4096, np.uint8), shape=(1_000_000, 4096), strides=(0, 1))
try:
    print("ready", flush=True)
    while True:
        velkamo.hull(wide)
except KeyboardInterrupt:
    outcome["main"] = "KeyboardInterrupt"
stop.set()
data = open(page, "rb").read()
for writer in writers:
    os.set_blocking(writer, True)
    os.write(writer, data)
    os.close(writer)
for worker in workers:
    worker.join()
outcome["alone"] = [alone.points, alone.corners.tolist()]
print(json.dumps(outcome))
"""


def test_calls_on_other_threads_run_to_their_end(tmp_path):
    # Only the main thread answers signals: the other threads' calls, two of
    # them waiting for their input from a FIFO when SIGINT comes, are not
    # cut short, and give what the same calls give alone.
    rng = np.random.default_rng(12)
    write_png(tmp_path / "page.png", random_image(rng, 300, 400, 3, 0.01))
    np.save(tmp_path / "picture.npy", random_image(rng, 1500, 1500, 1, 0.001))
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(tmp_path)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n", child.stderr.read()
        child.send_signal(signal.SIGINT)
        stdout, stderr = child.communicate(timeout=120)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, stderr
    outcome = json.loads(stdout)
    assert outcome["main"] == "KeyboardInterrupt"
    assert outcome["hull_of_file"] == outcome["alone"]
    assert outcome["draw_hull"] == outcome["alone"]
    here = velkamo.draw_hull(tmp_path / "page.png", tmp_path / "here.png")
    assert (tmp_path / "drawn.png").read_bytes() == (tmp_path / "here.png").read_bytes()
    assert [here.points, here.corners.tolist()] == outcome["alone"]
    for index in range(2):
        assert isinstance(outcome[f"scans {index}"], int) and outcome[f"scans {index}"] > 0, outcome

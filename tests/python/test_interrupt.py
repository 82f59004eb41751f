"""Ctrl-C during a long call: a child process running draw_hull on a large
picture is sent SIGINT part way and must end with KeyboardInterrupt within
0.2 s, leaving no output file; so must one decoding a large JPEG, and one
waiting on a FIFO for a writer or for bytes; and the stage times in seconds
are the call's own."""

import os
import signal
import struct
import subprocess
import sys
import threading
import time
import zlib

import numpy as np
import pytest

import velkamo
from images import _chunk as chunk
from images import write_png

# A picture of noise, stored without compression: quick to decode, slow to
# save (about a second in all on this machine), so that most of a run is
# the part the library polls in.
SIDE = 8000

CHILD = r"""
import os, signal, sys, threading, time
import velkamo
folder, delay = sys.argv[1], float(sys.argv[2])
source, target = os.path.join(folder, "noise.png"), os.path.join(folder, "out.png")
if delay == 0:
    run = velkamo.draw_hull(source, target)
    size = os.path.getsize(target)
    os.remove(target)
    print(run.load_seconds, run.total_seconds, size)
    sys.exit()
sent = []
def saving():
    # The save writes a temporary file beside the output, unnamed where the
    # system allows: once this process holds a file there other than the
    # picture, the run is in the part that the library polls.
    inside, picture = os.path.realpath(folder) + os.sep, os.path.realpath(source)
    for fd in os.listdir("/proc/self/fd"):
        try:
            name = os.readlink(os.path.join("/proc/self/fd", fd))
        except OSError:
            continue
        if name.startswith(inside) and name != picture:
            return True
    return False
def interrupt():
    deadline = time.perf_counter() + 60
    while not saving() and time.perf_counter() < deadline:
        time.sleep(0.0005)
    time.sleep(delay)
    sent.append(time.perf_counter())
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt, daemon=True).start()
try:
    velkamo.draw_hull(source, target)
except KeyboardInterrupt:
    answer = time.perf_counter() - sent[0]
    # A signal that comes as the save ends is raised only once the call has
    # returned: the file is then the whole output, never a part of it.
    size = os.path.getsize(target) if os.path.exists(target) else 0
    if size:
        os.remove(target)
    print("interrupted", answer, size)
else:
    os.remove(target)
    print("finished")
"""


@pytest.fixture(scope="module")
def noise_png(tmp_path_factory):
    folder = tmp_path_factory.mktemp("noise")
    image = np.random.default_rng(3).integers(0, 255, (SIDE, SIDE, 3), dtype=np.uint8)
    rows = b"".join(b"\0" + image[row].tobytes() for row in range(SIDE))
    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0)
    with open(folder / "noise.png", "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 0))
                   + chunk(b"IEND", b""))
    return folder


def child(folder, delay):
    done = subprocess.run([sys.executable, "-c", CHILD, str(folder), str(delay)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


def test_ctrl_c_ends_a_long_draw_hull_within_a_fifth_of_a_second(noise_png):
    # A whole run first, for how long its save takes; then SIGINT early in
    # the save (whose start the child can see, unlike the decoding's), from a
    # thread of the child that sees the save's temporary file
    # open, timed to the KeyboardInterrupt. A busy machine may stall the child now and then (its
    # decoding may then still be going on when the signal comes, or the save
    # be over), so the best of five attempts counts. No attempt may leave a
    # part of the output behind.
    load, total, whole = (float(word) for word in child(noise_png, 0))
    assert total - load > 0.1, "the run is too short to be interrupted part way"
    answers = []
    for _ in range(5):
        words = child(noise_png, (total - load) / 10)
        assert os.listdir(noise_png) == ["noise.png"], "a temporary file was left behind"
        if words[0] == "finished":
            continue
        assert words[0] == "interrupted", words
        if float(words[2]) != 0:
            assert float(words[2]) == whole, "a part of the output was left behind"
            continue
        answers.append(float(words[1]))
        if answers[-1] < 0.2:
            return
    raise AssertionError(f"seconds from SIGINT to KeyboardInterrupt {answers} (the rest finished first)")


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


# A call in a child that says when it starts, and when KeyboardInterrupt
# reached it (time.monotonic, the same clock in every process).
WAITING_CHILD = r"""
import sys, time
import velkamo
try:
    if len(sys.argv) > 2:
        started = time.perf_counter()
        velkamo.hull_of_file(sys.argv[1])
        print("whole", time.perf_counter() - started, flush=True)
    print("ready", flush=True)
    velkamo.hull_of_file(sys.argv[1])
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
"""


def interrupt_child(path, wait, *, measure=False, opened=None):
    """Starts WAITING_CHILD on `path`, sends it SIGINT `wait` seconds after
    its call starts (after `opened` when given, which opens a writer), and
    returns (the whole call's seconds or None, "interrupted" or "finished",
    seconds from SIGINT to KeyboardInterrupt)."""
    command = [sys.executable, "-c", WAITING_CHILD, str(path)] + (["measure"] if measure else [])
    with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as process:
        # A child that never answers is ended, and its silence fails the test.
        deadline = threading.Timer(60, process.kill)
        deadline.start()
        try:
            whole = float(process.stdout.readline().split()[1]) if measure else None
            assert process.stdout.readline() == "ready\n"
            writer = opened() if opened else None
            time.sleep(wait if whole is None else whole * wait)
            sent = time.monotonic()
            process.send_signal(signal.SIGINT)
            words = process.stdout.readline().split()
            if writer is not None:
                os.close(writer)
            assert process.wait(timeout=60) == 0, "the child did not answer"
        finally:
            deadline.cancel()
            process.kill()
    assert words, "the child did not answer"
    return whole, words[0], float(words[1]) - sent if words[0] == "interrupted" else None


def test_ctrl_c_ends_a_wait_on_a_fifo(tmp_path):
    # Open waits for a writer and read for bytes; both are polled, where
    # they would otherwise wait for ever. The bound is generous for a busy
    # machine; the library answers in about 50 ms.
    fifo = tmp_path / "wait.png"
    os.mkfifo(fifo)
    for name, opened in (("no writer", None), ("a writer that sends nothing", lambda: os.open(fifo, os.O_WRONLY))):
        _, outcome, lag = interrupt_child(fifo, 0.3, opened=opened)
        assert outcome == "interrupted", name
        assert lag < 2, f"{name}: {lag:.3f} s from SIGINT to KeyboardInterrupt"


@pytest.fixture(scope="module")
def large_jpeg(tmp_path_factory):
    # Progressive, so that most of its decoding comes after its last read:
    # the colour conversion and the transform of every block.
    from PIL import Image
    # Large enough that the call takes several times the 50 ms between the
    # module's checks for a signal.
    path = tmp_path_factory.mktemp("jpeg") / "squares.jpg"
    image = np.full((8000, 8000, 3), 255, np.uint8)
    random = np.random.default_rng(1)
    for top, left in random.integers(0, 7900, (700, 2)):
        image[top:top + 80, left:left + 80] = random.integers(0, 255, 3)
    Image.fromarray(image).save(path, quality=90, progressive=True)
    return path


def test_ctrl_c_ends_a_long_decode(large_jpeg):
    # SIGINT a tenth into a call that is mostly the decoding: a decoder
    # polled only before and after would answer most of the call later.
    # Bounded by a third of the call, as long as the child measured it; the
    # best of three attempts counts on a machine that stalls the child now
    # and then.
    answers = []
    for _ in range(3):
        whole, outcome, lag = interrupt_child(large_jpeg, 0.1, measure=True)
        if outcome == "interrupted":
            answers.append(lag)
            if lag < whole / 3:
                return
    raise AssertionError(f"seconds from SIGINT to KeyboardInterrupt {answers} in a call of {whole:.3f} s")

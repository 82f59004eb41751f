"""The command velkamo run as a user runs it: its formats read back with
Python's json and csv against the library's own result (shell_reference),
its order, its failures, its progress line and Ctrl-C through a
pseudo-terminal, and its --draw files against the tool Velkamo's output."""

import csv
import fcntl
import io
import json
import os
import pathlib
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import zlib

import pytest

COMMAND = os.environ["VELKAMO_COMMAND"]
REFERENCE = os.environ["VELKAMO_SHELL_REFERENCE"]
TOOL = os.environ["VELKAMO_EXE"]
FORMATS = ("text", "--json", "--csv", "--geojson")


def write_png(path, width, height, channels, pixels):
    """An 8-bit PNG of `channels` (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA)."""
    colour_type = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    stride = width * channels
    raw = b"".join(b"\0" + bytes(pixels[y * stride:(y + 1) * stride]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 1))
                   + chunk(b"IEND", b""))
    return path


def dots(path, width=40, height=30, channels=3, count=25, seed=0, value=None):
    """A white image with `count` pixels of random dark colours (or `value`)."""
    rng = random.Random(seed)
    pixels = bytearray([255] * (width * height * channels))
    for _ in range(count):
        at = (rng.randrange(height) * width + rng.randrange(width)) * channels
        pixels[at:at + channels] = bytes(value if value is not None else [rng.randrange(200) for _ in range(channels)])
    return write_png(path, width, height, channels, pixels)


def reference(paths, options=()):
    """(points, corners) of each file by the library itself."""
    done = subprocess.run([REFERENCE, *options, *map(os.fsencode, paths)], capture_output=True, check=True)
    results = []
    for line in done.stdout.decode().splitlines():
        numbers = [int(word) for word in line.split()]
        results.append((numbers[0], [numbers[i:i + 2] for i in range(1, len(numbers), 2)]))
    return results


def run(arguments, **kwargs):
    kwargs.setdefault("capture_output", True)
    return subprocess.run([COMMAND, *map(os.fsencode, arguments)], timeout=120, **kwargs)


def unescape(field):
    """The path bytes of the default format's escaped first field."""
    out = bytearray()
    data = field.encode("utf-8", "surrogateescape")
    i = 0
    while i < len(data):
        if data[i:i + 1] == b"\\":
            code = data[i + 1:i + 2]
            if code == b"x":
                out.append(int(data[i + 2:i + 4], 16))
                i += 4
                continue
            out += {b"t": b"\t", b"n": b"\n", b"r": b"\r", b"\\": b"\\"}[code]
            i += 2
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


def json_path(members):
    if "path_hex" in members:
        return bytes.fromhex(members["path_hex"])
    return members["path"].encode()


def shoelace(ring):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:]))


def parse(format_flag, stdout):
    """[(path bytes, points, corners)] read back from one format's output."""
    if format_flag == "text":
        rows = []
        for line in stdout.decode("utf-8", "surrogateescape").split("\n")[:-1]:
            path, points, corners = line.split("\t")
            rows.append((unescape(path), int(points),
                         [[int(n) for n in corner.split(",")] for corner in corners.split()]))
        return rows
    if format_flag == "--json":
        rows = []
        for line in stdout.decode("utf-8").splitlines():
            record = json.loads(line)
            rows.append((json_path(record), record["points"], record["corners"]))
        return rows
    if format_flag == "--csv":
        reader = csv.reader(io.StringIO(stdout.decode("utf-8", "surrogateescape"), newline=""))
        assert next(reader) == ["path", "points", "corners"]
        return [(path.encode("utf-8", "surrogateescape"), int(points),
                 [[int(n) for n in corner.split(",")] for corner in corners.split()])
                for path, points, corners in reader]
    collection = json.loads(stdout.decode("utf-8"))
    assert collection["type"] == "FeatureCollection"
    rows = []
    for feature in collection["features"]:
        assert feature["type"] == "Feature"
        geometry = feature["geometry"]
        if geometry is None:
            corners = []
        elif geometry["type"] == "Point":
            corners = [geometry["coordinates"]]
        elif geometry["type"] == "LineString":
            corners = geometry["coordinates"]
            assert len(corners) == 2
        else:
            assert geometry["type"] == "Polygon" and len(geometry["coordinates"]) == 1
            ring = geometry["coordinates"][0]
            assert len(ring) >= 4 and ring[0] == ring[-1], ring
            # Counter-clockwise with x east and y north.
            assert shoelace(ring) > 0, ring
            corners = ring[:-1]
        rows.append((json_path(feature["properties"]), feature["properties"]["points"], corners))
    return rows


def format_arguments(format_flag):
    return [] if format_flag == "text" else [format_flag]


@pytest.fixture
def images(tmp_path):
    """Images of every hull shape and pixel layout, with near-white and
    transparent pixels that --white and --min-alpha make background."""
    paths = [dots(tmp_path / "rgb.png", seed=1),
             dots(tmp_path / "grey.png", channels=1, seed=2),
             dots(tmp_path / "grey-alpha.png", channels=2, seed=3),
             dots(tmp_path / "one.png", count=1, seed=4),
             dots(tmp_path / "white.png", count=0)]
    two = bytearray([255] * 300)
    two[0:3] = two[297:300] = b"\0\0\0"
    paths.append(write_png(tmp_path / "two.png", 10, 10, 3, two))
    rng = random.Random(5)
    rgba = bytearray([255] * (60 * 50 * 4))
    for _ in range(80):
        at = (rng.randrange(50) * 60 + rng.randrange(60)) * 4
        rgba[at:at + 4] = rng.choice([b"\x10\x20\x30\xff", b"\x10\x20\x30\x00", b"\xfb\xfc\xfa\xff"])
    paths.append(write_png(tmp_path / "rgba.png", 60, 50, 4, rgba))
    return paths


@pytest.mark.parametrize("format_flag", FORMATS)
@pytest.mark.parametrize("options", [(), ("--white", "250", "--min-alpha", "1")])
def test_every_format_gives_the_librarys_result(images, format_flag, options):
    expected = reference(images, options)
    if options:
        assert expected != reference(images), "the options must change some result"
    done = run([*format_arguments(format_flag), *options, *images])
    assert done.returncode == 0 and done.stderr == b"", done.stderr
    rows = parse(format_flag, done.stdout)
    assert [row[0] for row in rows] == [os.fsencode(path) for path in images]
    assert [row[1:] for row in rows] == [tuple(result) for result in expected]


def test_results_in_argument_order_under_8_workers_each_as_soon_as_ready(tmp_path):
    # Large files first and small ones after, so that workers finish out of
    # order.
    paths = [dots(tmp_path / f"{i:03d}-{random.Random(i).random():.6f}.png",
                  width=400 if i % 10 == 0 else 20, height=300 if i % 10 == 0 else 20, count=50, seed=i)
             for i in range(120)]
    random.Random(7).shuffle(paths)
    done = run(["-j", "8", "--json", *paths])
    assert done.returncode == 0, done.stderr
    rows = parse("--json", done.stdout)
    assert [row[0] for row in rows] == [os.fsencode(path) for path in paths]
    assert [row[1:] for row in rows] == [tuple(result) for result in reference(paths)]

    # A result is written while a later file still waits for its bytes.
    fifo = tmp_path / "later.png"
    os.mkfifo(fifo)
    process = subprocess.Popen([COMMAND, "-j", "2", str(paths[0]), str(fifo)], stdout=subprocess.PIPE)
    try:
        ready, _, _ = select.select([process.stdout], [], [], 10)
        assert ready, "the first result did not come before the second file was read"
        assert process.stdout.readline().startswith(os.fsencode(paths[0]) + b"\t")
        with open(fifo, "wb") as writer:
            writer.write(paths[1].read_bytes())
        assert process.stdout.readline().startswith(os.fsencode(fifo) + b"\t")
    finally:
        process.kill() if process.poll() is None else None
        process.wait()


def test_bad_files_are_named_on_standard_error_and_the_good_ones_done():
    # As root, the run is the user nobody's, whom permissions hold: in a
    # folder that user may enter, with a copy of the command in it.
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        os.chmod(folder, 0o755)
        command = shutil.copy(COMMAND, folder / "velkamo")
        first = dots(folder / "first.png", seed=1)
        last = dots(folder / "last.png", seed=2)
        locked = dots(folder / "locked.png", seed=3)
        os.chmod(locked, 0)
        ppm = b"P6\n40 30\n255\n" + bytes(random.Random(4).randrange(256) for _ in range(40 * 30 * 3))
        (folder / "cut.ppm").write_bytes(ppm[:len(ppm) // 2])
        (folder / "cut.png").write_bytes(first.read_bytes()[:60])
        (folder / "notes.png").write_text("not an image\n")
        (folder / "sub").mkdir()
        arguments = [first, folder / "missing.png", locked, folder / "cut.ppm", folder / "cut.png",
                     folder / "notes.png", folder / "sub", last]
        done = subprocess.run([command, *map(str, arguments)], capture_output=True, timeout=60, cwd="/",
                              user=65534 if os.geteuid() == 0 else None)
        assert done.returncode == 1
        assert [row[:2] for row in parse("text", done.stdout)] == [
            (os.fsencode(first), reference([first])[0][0]), (os.fsencode(last), reference([last])[0][0])]
        errors = done.stderr.decode().splitlines()
        assert errors == [f"velkamo: {folder}/missing.png: No such file or directory",
                          f"velkamo: {locked}: Permission denied",
                          f"velkamo: {folder}/cut.ppm: file is truncated",
                          f"velkamo: {folder}/cut.png: file is truncated",
                          f"velkamo: {folder}/notes.png: cannot decode: unknown image type",
                          f"velkamo: {folder}/sub: is a directory (-r reads the images under it)"]


NAMES = ["tab\there.png", "new\nline.png", 'comma,"quote".png', "back\\slash.png", "ünï €.png",
         os.fsdecode(b"latin1-\xe9.png")]


@pytest.mark.parametrize("format_flag", FORMATS)
def test_paths_with_tabs_newlines_quotes_and_bytes_that_are_not_utf8(tmp_path, format_flag):
    source = dots(tmp_path / "source.png", seed=9)
    paths = [shutil.copy(source, tmp_path / name) for name in NAMES]
    missing = tmp_path / "missing\nline.png"
    done = run([*format_arguments(format_flag), *paths, missing])
    assert done.returncode == 1
    rows = parse(format_flag, done.stdout)
    assert [row[0] for row in rows] == [os.fsencode(path) for path in paths]
    assert all(row[1:] == tuple(reference([source])[0]) for row in rows)
    assert done.stderr.decode().splitlines() == [f"velkamo: {tmp_path}/missing\\nline.png: No such file or directory"]


def test_draw_names_that_colliding_inputs_cannot_share(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "x").mkdir()
    (tmp_path / "y").mkdir()
    inputs = ["a.png", "a.jpg", "x/a.png", "y/a.png", "a.png.hull.png"]
    for seed, name in enumerate(inputs):
        dots(tmp_path / name, seed=seed, channels=1 + seed % 4)
    done = run(["--draw", "out", *inputs])
    assert done.returncode == 0, done.stderr
    drawn = sorted(os.listdir(tmp_path / "out"))
    assert drawn == sorted(["a.png.hull.png", "a.jpg.hull.png", "x%2Fa.png.hull.png", "y%2Fa.png.hull.png",
                            "a.png.hull.png.hull.png"])
    for name in inputs:
        expected = tmp_path / "expected.png"
        subprocess.run([TOOL, name, "-o", expected], check=True, capture_output=True)
        output = tmp_path / "out" / (name.replace("%", "%25").replace("/", "%2F") + ".hull.png")
        assert output.read_bytes() == expected.read_bytes(), name
    # A folder that cannot be made is named, and nothing is done.
    done = run(["--draw", "a.png/out", "a.png"])
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr.decode().startswith("velkamo: a.png/out: ")


def test_standard_input_and_directories(tmp_path):
    (tmp_path / "tree" / "sub").mkdir(parents=True)
    source = dots(tmp_path / "tree" / "b.png", seed=1)
    dots(tmp_path / "tree" / "sub" / "c.PNG", seed=2)
    dots(tmp_path / "tree" / "a.gif.txt", seed=3)
    dots(tmp_path / "tree" / "A.jpeg", seed=4)
    done = run(["--json", "-r", "-", tmp_path / "tree", "-"], input=source.read_bytes())
    assert done.returncode == 0, done.stderr
    rows = parse("--json", done.stdout)
    tree = f"{tmp_path}/tree"
    assert [row[0].decode() for row in rows] == ["-", f"{tree}/A.jpeg", f"{tree}/b.png", f"{tree}/sub/c.PNG", "-"]
    assert rows[0][1:] == rows[-1][1:] == tuple(reference([source])[0])
    assert not [name for name in os.listdir(tempfile.gettempdir()) if name.startswith("velkamo-stdin-")
                and os.stat(os.path.join(tempfile.gettempdir(), name)).st_mtime > time.time() - 60]


@pytest.mark.parametrize("arguments", [[], ["--json", "--csv", "a.png"], ["--white", "256", "a.png"],
                                       ["--white", "x", "a.png"], ["--min-alpha", "-1", "a.png"],
                                       ["-j", "0", "a.png"], ["--bogus", "a.png"], ["--draw"]])
def test_usage_errors(arguments):
    done = run(arguments)
    assert (done.returncode, done.stdout) == (2, b"")
    message = done.stderr.decode().splitlines()
    assert message[0].startswith("velkamo: ") and message[1] == "Run 'velkamo --help' for the options.", message


def test_help_and_version_on_standard_output():
    done = run(["--help"])
    assert (done.returncode, done.stderr) == (0, b"")
    for option in ("--json", "--csv", "--geojson", "--draw", "--white", "--min-alpha", "-j", "-r", "--quiet",
                   "--version"):
        assert option in done.stdout.decode()
    done = run(["--version"])
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout.decode().startswith("velkamo ")


class Terminal:
    """The command with its standard error on a pseudo-terminal that is its
    controlling terminal, so that a Ctrl-C typed there interrupts it."""

    def __init__(self, arguments, **kwargs):
        self.master, slave = os.openpty()

        def take_terminal():
            fcntl.ioctl(2, termios.TIOCSCTTY, 0)

        self.start = time.monotonic()
        self.process = subprocess.Popen([COMMAND, *map(str, arguments)], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=slave, start_new_session=True,
                                        preexec_fn=take_terminal, **kwargs)
        os.close(slave)
        self.text = b""
        self.times = []

    def read(self, until, timeout=10):
        """Reads the terminal until `until` is in it; the time it came."""
        deadline = time.monotonic() + timeout
        while until not in self.text and time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.05)[0]:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    break
                self.text += chunk
                self.times.append((time.monotonic() - self.start, chunk))
        return until in self.text

    def finish(self, timeout=30):
        output, _ = self.process.communicate(timeout=timeout)
        self.read(b"\0never", timeout=0.2)
        os.close(self.master)
        return output


@pytest.mark.parametrize("terminal, quiet, shown", [(True, False, True), (True, True, False), (False, False, False)])
def test_progress_line_only_on_a_terminal(tmp_path, terminal, quiet, shown):
    first = dots(tmp_path / "first.png", seed=1)
    fifo = tmp_path / "waits.png"
    os.mkfifo(fifo)
    arguments = ["-j", "2", *(["--quiet"] if quiet else []), first, fifo]
    feed = threading.Timer(1.2, lambda: fifo.write_bytes(first.read_bytes()))
    if terminal:
        run_on = Terminal(arguments)
        feed.start()
        run_on.read(b"files/s", timeout=3)
        stdout = run_on.finish()
        status, errors = run_on.process.returncode, run_on.text
    else:
        feed.start()
        done = run(arguments)
        stdout, status, errors = done.stdout, done.returncode, done.stderr
    feed.join()
    assert status == 0 and len(stdout.splitlines()) == 2
    if not shown:
        assert errors == b""
        return
    # Shown after half a second, naming the files done of all, the rate and
    # the time left; erased at the end.
    assert b"velkamo: 1/2 files, " in errors and b" files/s, " in errors and b" left" in errors, errors
    first_shown = next(at for at, chunk in run_on.times if b"velkamo" in chunk)
    assert first_shown >= 0.45
    last = errors.rsplit(b"velkamo: ", 1)[1]
    assert last.endswith(b"\r") and last.split(b"\r")[-2].strip() == b"", last


def test_ctrl_c_stops_at_once_and_leaves_no_partial_file(tmp_path):
    # Noisy images, each a decode, hull, paint and compression long enough
    # to be under way when Ctrl-C comes; not so long that a build whose
    # writer saves a file in one step (without libdeflate and zlib) takes
    # more than a fraction of a second to finish the save it is in.
    width, height = 800, 800
    big = write_png(tmp_path / "big.png", width, height, 3, os.urandom(width * height * 3))
    names = [f"big{i:03d}.png" for i in range(200)]
    for name in names:
        os.link(big, tmp_path / name)
    expected = tmp_path / "expected.png"
    subprocess.run([TOOL, big, "-o", expected], check=True, capture_output=True)
    out = tmp_path / "out"
    terminal = Terminal(["-j", "4", "--draw", out, *names], cwd=tmp_path)
    deadline = time.monotonic() + 30
    # Until a first file is complete: others are then part way.
    while not (out.exists() and [name for name in os.listdir(out) if name.endswith(".hull.png")]):
        assert time.monotonic() < deadline, "no file was drawn"
        time.sleep(0.01)
    time.sleep(0.05)
    os.write(terminal.master, b"\x03")
    typed = time.monotonic()
    terminal.finish()
    assert terminal.process.returncode == 130
    assert time.monotonic() - typed < 1.0
    drawn = os.listdir(out)
    assert 0 < len(drawn) < len(names), drawn
    for name in drawn:
        assert name in {n + ".hull.png" for n in names}, name
        assert (out / name).read_bytes() == expected.read_bytes(), name


def test_a_reader_gone_stops_the_run_without_a_partial_file(tmp_path):
    width, height = 1500, 1500
    big = write_png(tmp_path / "big.png", width, height, 3, os.urandom(width * height * 3))
    small = dots(tmp_path / "small.png")
    names = ["small.png"] + [f"big{i:02d}.png" for i in range(30)]
    for name in names[1:]:
        os.link(big, tmp_path / name)
    process = subprocess.Popen([COMMAND, "-j", "4", "--draw", "out", *names], cwd=tmp_path,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert process.stdout.readline().startswith(b"small.png\t")
    process.stdout.close()
    assert process.wait(timeout=30) == 141
    assert process.stderr.read() == b""
    drawn = os.listdir(tmp_path / "out")
    assert "small.png.hull.png" in drawn and all(name.endswith(".hull.png") for name in drawn), drawn


def test_ctrl_c_while_an_input_keeps_the_command_waiting(tmp_path):
    fifo = tmp_path / "never.png"
    os.mkfifo(fifo)
    terminal = Terminal([fifo])
    time.sleep(0.3)
    os.write(terminal.master, b"\x03")
    typed = time.monotonic()
    terminal.finish(timeout=5)
    assert terminal.process.returncode == 130
    assert time.monotonic() - typed < 1.0


@pytest.mark.skipif(not os.environ.get("VELKAMO_SHELL_MANPAGE"), reason="the manual page is not built")
def test_manual_page_tells_every_option_and_the_messages_seen_here():
    page = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", "-rLL=5000n", os.environ["VELKAMO_SHELL_MANPAGE"]],
                          capture_output=True, check=True).stdout.decode()
    page = " ".join(page.split())
    options = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", run(["--help"]).stdout.decode()))
    assert {"--json", "-j", "--min-alpha"} <= options
    texts = options | {"file is truncated", "cannot decode: ", "image is too large", "image has no pixels",
                       "cannot write ", "out of memory", "is a directory (-r reads the images under it)",
                       "Run 'velkamo --help' for the options.", "no files given", "velkamo: standard output: ",
                       "files/s", "path_hex", "path,points,corners", "FeatureCollection", "130", "141"}
    assert [text for text in sorted(texts) if text not in page] == []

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
import socket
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
CSV_HEADER = ["path", "points", "corners", "area", "perimeter", "box_xmin", "box_ymin", "box_xmax", "box_ymax",
              "rect_corners", "rect_width", "rect_height", "rect_angle"]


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
        assert next(reader) == CSV_HEADER
        return [(path.encode("utf-8", "surrogateescape"), int(points),
                 [[int(n) for n in corner.split(",")] for corner in corners.split()])
                for path, points, corners, *_ in reader]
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
    # Squares of 3 x 3 and 2 x 2 pixels and pairs touching at a corner
    # among lone dots: --min-speck 2 and 3 each keep some of them.
    blobs = bytearray([255] * (50 * 40 * 3))
    for x0, y0, side in ((3, 4, 3), (30, 20, 2), (44, 33, 3)):
        for y in range(y0, y0 + side):
            blobs[(y * 50 + x0) * 3:(y * 50 + x0 + side) * 3] = b"\x20" * (side * 3)
    for x, y in ((10, 30), (11, 31), (25, 2), (48, 38), (0, 39), (1, 10)):
        blobs[(y * 50 + x) * 3:(y * 50 + x + 1) * 3] = b"\x40\x40\x40"
    paths.append(write_png(tmp_path / "blobs.png", 50, 40, 3, blobs))
    return paths


@pytest.mark.parametrize("format_flag", FORMATS)
@pytest.mark.parametrize("options", [(), ("--white", "250", "--min-alpha", "1"), ("--min-speck", "2"),
                                     ("--white", "250", "--min-alpha", "1", "--min-speck", "3")])
def test_every_format_gives_the_librarys_result(images, format_flag, options):
    expected = reference(images, options)
    if options:
        assert expected != reference(images), "the options must change some result"
    done = run([*format_arguments(format_flag), *options, *images])
    assert done.returncode == 0 and done.stderr == b"", done.stderr
    rows = parse(format_flag, done.stdout)
    assert [row[0] for row in rows] == [os.fsencode(path) for path in images]
    assert [row[1:] for row in rows] == [tuple(result) for result in expected]


def measures_by_format(stdout_of):
    """{format: [(area, perimeter, box, rect)]} read back from --json, --csv
    and --geojson, rect as (corners, width, height, angle) or None."""
    def of_members(members):
        rect = members["rect"]
        return (members["area"], members["perimeter"], members["box"],
                None if rect is None else (rect["corners"], rect["width"], rect["height"], rect["angle"]))

    found = {"--json": [of_members(json.loads(line)) for line in stdout_of["--json"].decode().splitlines()],
             "--geojson": [of_members(feature["properties"])
                           for feature in json.loads(stdout_of["--geojson"])["features"]]}
    reader = csv.reader(io.StringIO(stdout_of["--csv"].decode(), newline=""))
    assert next(reader) == CSV_HEADER
    rows = []
    for row in reader:
        area, perimeter, *box, rect_corners, width, height, angle = row[3:]
        if box == ["", "", "", ""]:
            assert (rect_corners, width, height, angle) == ("", "", "", "")
            rows.append((float(area), float(perimeter), None, None))
        else:
            corners = [[float(n) for n in corner.split(",")] for corner in rect_corners.split()]
            rows.append((float(area), float(perimeter), [int(n) for n in box],
                         (corners, float(width), float(height), float(angle))))
    found["--csv"] = rows
    return found


def test_measures_agree_with_the_corners_and_opencv_in_every_format(tmp_path, images):
    cv2 = pytest.importorskip("cv2")
    np = pytest.importorskip("numpy")
    paths = list(images)
    for seed in range(12):
        paths.append(dots(tmp_path / f"many-{seed}.png", width=200, height=120, count=3 + seed * 7, seed=seed + 10))
    line = bytearray([255] * (30 * 30))
    for i in range(5, 25, 3):
        line[i * 30 + i] = 0
    paths.append(write_png(tmp_path / "diagonal.png", 30, 30, 1, line))
    stdout_of = {}
    for format_flag in ("--json", "--csv", "--geojson"):
        done = run([format_flag, *paths])
        assert done.returncode == 0 and done.stderr == b"", done.stderr
        stdout_of[format_flag] = done.stdout
    found = measures_by_format(stdout_of)
    # The same numbers, read back as the same doubles, in all three.
    assert found["--csv"] == found["--json"] and found["--geojson"] == found["--json"]

    for path, (_, corners), (area, perimeter, box, rect) in zip(paths, reference(paths), found["--json"]):
        ring = corners + corners[:1]
        assert area == abs(shoelace(ring)) / 2, path
        if len(corners) > 1:
            assert perimeter == pytest.approx(sum(np.hypot(x1 - x0, y1 - y0) for (x0, y0), (x1, y1)
                                                  in zip(ring, ring[1:])), rel=1e-12), path
        else:
            assert perimeter == 0, path
        if not corners:
            assert box is None and rect is None, path
            continue
        xs, ys = [x for x, _ in corners], [y for _, y in corners]
        assert box == [min(xs), min(ys), max(xs), max(ys)], path
        rect_corners, width, height, angle = rect
        (_, _), (cv_width, cv_height), cv_angle = cv2.minAreaRect(np.array(corners, np.float32))
        assert width * height == pytest.approx(cv_width * cv_height, rel=1e-6, abs=1e-6), path
        assert -45 < angle <= 45, path
        # The first side, from the top left corner, is the width at the angle.
        (x0, y0), (x1, y1) = rect_corners[:2]
        assert np.hypot(x1 - x0, y1 - y0) == pytest.approx(width, abs=1e-9), path
        if width > 0:
            assert np.degrees(np.arctan2(y1 - y0, x1 - x0)) == pytest.approx(angle, abs=1e-9), path
        # Every hull corner inside the rectangle.
        outline = np.array(rect_corners, np.float32)
        if width > 0 and height > 0:
            for corner in corners:
                assert cv2.pointPolygonTest(outline, tuple(map(float, corner)), True) >= -1e-3, (path, corner)


@pytest.mark.parametrize("skew", [7.0, -12.0, 30.0, -40.0, 0.0, 90.0 - 3.0])
def test_rect_angle_is_opencvs_within_45_degrees_and_deskews(tmp_path, skew):
    # A page of 300 by 200 turned clockwise on the image by `skew` degrees:
    # the width is the side nearer to horizontal, and the angle is the skew
    # brought into (-45, 45].
    cv2 = pytest.importorskip("cv2")
    np = pytest.importorskip("numpy")
    page = np.full((600, 600), 255, np.uint8)
    outline = cv2.boxPoints(((300, 300), (300, 200), skew))
    cv2.fillPoly(page, [np.round(outline).astype(np.int32)], 0)
    path = tmp_path / "page.png"
    cv2.imwrite(str(path), page)
    done = run(["--json", path])
    assert done.returncode == 0, done.stderr
    rect = json.loads(done.stdout)["rect"]
    expected = skew if skew <= 45 else skew - 90
    long_side_level = skew <= 45
    assert rect["angle"] == pytest.approx(expected, abs=0.5)
    assert rect["width"] == pytest.approx(300 if long_side_level else 200, rel=0.02)
    assert rect["height"] == pytest.approx(200 if long_side_level else 300, rel=0.02)
    (_, _), (cv_width, cv_height), cv_angle = cv2.minAreaRect(np.argwhere(page == 0)[:, ::-1].astype(np.float32))
    if cv_angle > 45:
        cv_angle, cv_width, cv_height = cv_angle - 90, cv_height, cv_width
    assert (rect["angle"], rect["width"], rect["height"]) == pytest.approx((cv_angle, cv_width, cv_height), rel=0.01,
                                                                           abs=0.2)
    # Turned by the angle, as getRotationMatrix2D takes it, the rectangle's
    # corners are level: the top two on one row, the first at the top left.
    turn = cv2.getRotationMatrix2D((300, 300), rect["angle"], 1)
    level = cv2.transform(np.array([rect["corners"]], np.float64), turn)[0]
    assert level[0][1] == pytest.approx(level[1][1], abs=1e-6) and level[0][0] < level[1][0]
    assert level[2][1] == pytest.approx(level[3][1], abs=1e-6) and level[0][1] < level[3][1]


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
    for option in ("--json", "--csv", "--geojson", "--draw", "--white", "--min-alpha", "--min-speck", "-j", "-r",
                   "--quiet",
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


def test_fifos_sockets_and_devices_under_a_tree_are_refused_unopened(tmp_path):
    tree = tmp_path / "tree"
    tree.mkdir()
    good = dots(tree / "a.png", seed=1)
    os.mkfifo(tree / "fifo.png")
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(str(tree / "socket.png"))
    os.symlink("/dev/zero", tree / "zero.png")
    os.symlink("fifo.png", tree / "to-fifo.png")
    os.symlink("missing.png", tree / "broken.png")
    (tmp_path / "folder").mkdir()
    os.symlink(tmp_path / "folder", tree / "folder.png")
    dots(tree / "z.png", seed=2)
    try:
        done = run(["-r", tree])
    finally:
        listener.close()
    assert done.returncode == 1
    assert [row[0] for row in parse("text", done.stdout)] == [os.fsencode(good), os.fsencode(tree / "z.png")]
    assert done.stderr.decode().splitlines() == [
        f"velkamo: {tree}/broken.png: No such file or directory",
        f"velkamo: {tree}/fifo.png: not a regular file",
        f"velkamo: {tree}/socket.png: not a regular file",
        f"velkamo: {tree}/to-fifo.png: not a regular file",
        f"velkamo: {tree}/zero.png: not a regular file"]


def test_a_pipe_or_device_named_on_the_command_line_is_read_as_given(tmp_path):
    source = dots(tmp_path / "a.png", seed=3)
    with open(source, "rb") as stdin:
        done = subprocess.run(["bash", "-c", '"$0" <(cat "$1") /dev/stdin', COMMAND, source], stdin=stdin,
                              capture_output=True, timeout=60)
    assert (done.returncode, done.stderr) == (0, b"")
    rows = parse("text", done.stdout)
    assert [row[0] for row in rows][1:] == [b"/dev/stdin"] and rows[0][0].startswith(b"/dev/fd/"), rows
    assert [row[1:] for row in rows] == [tuple(reference([source])[0])] * 2


@pytest.mark.parametrize("arguments, message", [
    (["--white", "0x10"], "--white: Value 0x10 is not a whole number"),
    (["--white", "3.5"], "--white: Value 3.5 is not a whole number"),
    (["--white", "x"], "--white: Value x is not a whole number"),
    (["--white", "1e2"], "--white: Value 1e2 is not a whole number"),
    (["--white", "256"], "--white: Value 256 not in range 0 to 255"),
    (["--white", "99999999999999999999"], "--white: Value 99999999999999999999 not in range 0 to 255"),
    (["--min-alpha", "2.0"], "--min-alpha: Value 2.0 is not a whole number"),
    (["--min-alpha", "-1"], "--min-alpha: Value -1 not in range 0 to 255"),
    (["--min-speck", "-1"], "--min-speck: Value -1 not in range 0 to 1048576"),
    (["--min-speck", "1048577"], "--min-speck: Value 1048577 not in range 0 to 1048576"),
    (["--min-speck", "2.5"], "--min-speck: Value 2.5 is not a whole number"),
    (["--min-speck", "0x10"], "--min-speck: Value 0x10 is not a whole number"),
    (["-j", "1.5"], "--jobs: Value 1.5 is not a whole number"),
    (["-j", "0x2"], "--jobs: Value 0x2 is not a whole number"),
    (["-j", "4097"], "--jobs: Value 4097 not in range 1 to 4096"),
])
def test_integer_options_take_decimal_whole_numbers_only(tmp_path, arguments, message):
    done = run([*arguments, dots(tmp_path / "a.png")])
    assert (done.returncode, done.stdout) == (2, b"")
    assert done.stderr.decode().splitlines() == [f"velkamo: {message}", "Run 'velkamo --help' for the options."]


def test_integer_options_with_leading_zeros_are_decimal(tmp_path):
    # Pixels of grey 9 are points for --white 10 and background for 8,
    # which 010 would be read as in octal.
    image = dots(tmp_path / "nines.png", channels=1, value=[9])
    results = {value: run(["--white", value, "-j", "01", image]) for value in ("010", "10", "8")}
    assert all(done.returncode == 0 for done in results.values())
    assert results["010"].stdout == results["10"].stdout != results["8"].stdout


def test_a_failed_standard_input_copy_fails_every_dash(tmp_path):
    good = dots(tmp_path / "a.png", seed=4)
    temporary = tmp_path / "tmp"
    temporary.mkdir()
    # Standard input is a folder: reading it fails.
    folder = os.open(tmp_path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        done = run(["-", good, "-"], stdin=folder, env={**os.environ, "TMPDIR": str(temporary)})
    finally:
        os.close(folder)
    assert done.returncode == 1
    assert [row[0] for row in parse("text", done.stdout)] == [os.fsencode(good)]
    assert done.stderr.decode().splitlines() == ["velkamo: -: cannot copy standard input: Is a directory"] * 2
    assert os.listdir(temporary) == []


def signal_bit(pid, signum, field="SigCgt"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return bool(int(line.split()[1], 16) >> (signum - 1) & 1)
    return False


def wait_for(condition, what, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.005)


def with_signals(dispositions):
    """A preexec_fn that gives the child these dispositions, whatever the
    test runner's own are."""
    def apply():
        for signum, disposition in dispositions.items():
            signal.signal(signum, disposition)
    return apply


STOP_SIGNALS = {signal.SIGTERM: signal.SIG_DFL, signal.SIGHUP: signal.SIG_DFL, signal.SIGINT: signal.SIG_DFL}


class Stoppable:
    """The command started with a fresh temporary folder, once it catches
    the stop signals."""

    def __init__(self, arguments, tmp_path, prefix=(), **kwargs):
        self.temporary = tmp_path / "tmp"
        self.temporary.mkdir()
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("preexec_fn", with_signals(STOP_SIGNALS))
        self.process = subprocess.Popen([*prefix, COMMAND, *map(os.fsencode, arguments)], cwd=tmp_path,
                                        stderr=subprocess.PIPE, env={**os.environ, "TMPDIR": str(self.temporary)},
                                        **kwargs)
        wait_for(lambda: self.process.poll() is not None or signal_bit(self.process.pid, signal.SIGTERM),
                 "the command never caught SIGTERM")

    def stop(self, signum, timeout=30):
        """Sends the signal; the status, and the seconds until the end."""
        self.process.send_signal(signum)
        sent = time.monotonic()
        self.process.wait(timeout=timeout)
        self.errors = self.process.stderr.read()
        return self.process.returncode, time.monotonic() - sent


@pytest.fixture(scope="module")
def noisy(tmp_path_factory):
    """A noisy image, each file's decode, paint and save long enough to be
    under way when a signal comes, and the tool's drawing of it."""
    folder = tmp_path_factory.mktemp("noisy")
    big = write_png(folder / "big.png", 900, 900, 3, os.urandom(900 * 900 * 3))
    subprocess.run([TOOL, big, "-o", folder / "expected.png"], check=True, capture_output=True)
    return big, (folder / "expected.png").read_bytes()


def noisy_inputs(folder, noisy, count=240):
    names = [f"big{i:03d}.png" for i in range(count)]
    for name in names:
        os.link(noisy[0], folder / name)
    return names


def assert_only_whole_drawings(out, names, expected):
    drawn = os.listdir(out) if out.exists() else []
    assert sorted(set(drawn) - {name + ".hull.png" for name in names}) == []
    for name in drawn:
        assert (out / name).read_bytes() == expected, name
    return drawn


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT])
@pytest.mark.parametrize("moment", ["first file drawn", "a quarter drawn"])
def test_a_signal_stops_a_draw_run_leaving_no_temporary_or_partial_file(tmp_path, noisy, signum, moment):
    names = noisy_inputs(tmp_path, noisy)
    out = tmp_path / "out"
    run_on = Stoppable(["-j", "4", "--draw", out, *names], tmp_path)
    wanted = 1 if moment == "first file drawn" else len(names) // 4
    wait_for(lambda: run_on.process.poll() is not None or
             (out.exists() and len([n for n in os.listdir(out) if n.endswith(".hull.png")]) >= wanted),
             f"{wanted} files were never drawn")
    status, _ = run_on.stop(signum)
    assert (status, run_on.errors) == (128 + signum, b"")
    drawn = assert_only_whole_drawings(out, names, noisy[1])
    assert wanted <= len(drawn) < len(names)
    assert os.listdir(run_on.temporary) == []


def descriptors_into(pid, folder):
    """The files the process has open in `folder`, named or not."""
    found = []
    for descriptor in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{descriptor}")
        except OSError:
            continue
        if target.startswith(str(folder) + "/"):
            found.append(f"/proc/{pid}/fd/{descriptor}")
    return found


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT])
@pytest.mark.parametrize("moment", ["standard input half read", "drawing"])
def test_a_signal_stops_a_standard_input_run_leaving_no_copy(tmp_path, noisy, signum, moment):
    names = noisy_inputs(tmp_path, noisy, count=120)
    out = tmp_path / "out"
    data = noisy[0].read_bytes()
    run_on = Stoppable(["-j", "4", "--draw", out, "-", *names, "-"], tmp_path, stdin=subprocess.PIPE)
    pid = run_on.process.pid
    run_on.process.stdin.write(data[:len(data) // 2])
    run_on.process.stdin.flush()
    copy = []
    # The copy exists, in the temporary folder or with no name but its
    # descriptor's, and holds what was sent so far.
    wait_for(lambda: (copy.extend(descriptors_into(pid, run_on.temporary)) or copy) and
             os.stat(copy[0]).st_size >= len(data) // 4, "standard input was not being copied")
    # It has no name there, so that nothing of it is left however the command ends.
    assert os.listdir(run_on.temporary) == []
    if moment == "drawing":
        run_on.process.stdin.write(data[len(data) // 2:])
        run_on.process.stdin.close()
        wait_for(lambda: run_on.process.poll() is not None or
                 (out.exists() and any(n.endswith(".hull.png") for n in os.listdir(out))), "no file was drawn")
    status, seconds = run_on.stop(signum)
    assert (status, run_on.errors) == (128 + signum, b"")
    drawn = assert_only_whole_drawings(out, ["-", *names], noisy[1])
    assert len(drawn) < len(names) + 1
    assert os.listdir(run_on.temporary) == []
    if moment != "drawing":
        run_on.process.stdin.close()


@pytest.mark.skipif(os.geteuid() != 0 or not shutil.which("unshare"), reason="needs root and unshare")
@pytest.mark.skipif(os.environ.get("VELKAMO_SANITIZED") == "1",
                    reason="the sanitizers' runtime reads /proc, and warns and fails without it")
@pytest.mark.parametrize("signum", [None, signal.SIGTERM])
def test_without_proc_the_standard_input_copy_has_a_name_that_the_run_removes(tmp_path, noisy, signum):
    # Without /proc (here hidden in a mount namespace of the command's own)
    # a file without a name cannot be opened again: the copy is named.
    hide = ["unshare", "-m", "--propagation", "private", "sh", "-c",
            'mount -t tmpfs none /proc && exec "$0" "$@"']
    data = noisy[0].read_bytes()
    run_on = Stoppable(["-"], tmp_path, prefix=hide, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if run_on.process.poll() is not None:
        pytest.skip("/proc cannot be hidden here: " + run_on.process.stderr.read().decode())
    run_on.process.stdin.write(data[:len(data) // 2])
    run_on.process.stdin.flush()
    named = lambda: [run_on.temporary / name for name in os.listdir(run_on.temporary)]
    wait_for(lambda: named() and os.stat(named()[0]).st_size >= len(data) // 4, "no named copy was made")
    assert [path.name.startswith("velkamo-stdin-") for path in named()] == [True]
    if signum is None:
        run_on.process.stdin.write(data[len(data) // 2:])
        run_on.process.stdin.close()
        assert run_on.process.wait(timeout=60) == 0
        assert run_on.process.stdout.read().startswith(b"-\t" + str(reference([noisy[0]])[0][0]).encode())
    else:
        status, _ = run_on.stop(signum)
        run_on.process.stdin.close()
        assert (status, run_on.errors) == (128 + signum, b"")
    assert os.listdir(run_on.temporary) == []


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT])
@pytest.mark.parametrize("stage", ["opening", "reading"])
def test_a_signal_ends_a_run_whose_worker_waits_on_a_fifo(tmp_path, signum, stage):
    fifo = tmp_path / "never.png"
    os.mkfifo(fifo)
    run_on = Stoppable(["-j", "2", dots(tmp_path / "a.png"), fifo], tmp_path)
    writer = None
    if stage == "reading":
        # Opening the FIFO's other end lets the command's open finish; its
        # read then waits for bytes that never come.
        def opened():
            nonlocal writer
            try:
                writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return False
            return True
        wait_for(opened, "the command never opened the FIFO")
    time.sleep(0.2)
    try:
        status, seconds = run_on.stop(signum)
    finally:
        if writer is not None:
            os.close(writer)
    assert (status, run_on.errors) == (128 + signum, b"")
    assert seconds < 5
    assert os.listdir(run_on.temporary) == []


def test_a_reader_gone_ends_a_run_whose_worker_waits_on_a_fifo(tmp_path):
    fifo = tmp_path / "never.png"
    os.mkfifo(fifo)
    reader, writer = os.pipe()
    os.close(reader)
    try:
        process = subprocess.Popen([COMMAND, "-j", "2", dots(tmp_path / "a.png"), fifo], stdout=writer,
                                   stderr=subprocess.PIPE)
    finally:
        os.close(writer)
    try:
        assert process.wait(timeout=10) == 141
    finally:
        process.kill() if process.poll() is None else None
    assert process.stderr.read() == b""


def test_a_signal_ignored_at_the_start_stays_ignored(tmp_path):
    # As under nohup: SIGHUP does not stop the run.
    fifo = tmp_path / "later.png"
    os.mkfifo(fifo)
    source = dots(tmp_path / "a.png")
    run_on = Stoppable([fifo], tmp_path, stdout=subprocess.PIPE,
                       preexec_fn=with_signals({**STOP_SIGNALS, signal.SIGHUP: signal.SIG_IGN}))
    assert signal_bit(run_on.process.pid, signal.SIGHUP, "SigIgn")
    run_on.process.send_signal(signal.SIGHUP)
    fifo.write_bytes(source.read_bytes())
    assert run_on.process.wait(timeout=30) == 0
    assert run_on.process.stdout.read().startswith(os.fsencode(fifo) + b"\t")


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
                       "files/s", "path_hex", "path,points,corners", "FeatureCollection", "130", "141", "143", "129",
                       "not a regular file", "cannot copy standard input: ", "is not a whole number",
                       "not in range 0 to 255"}
    assert [text for text in sorted(texts) if text not in page] == []

"""examples/dask-corners on a LocalCluster of worker processes (loopback
only): its CSV against velkamo.draw_hull run here, image by image, over a
tree taken as `velkamo -r` takes it; inputs that differ only in their
extension or folder; an image without points; workers that cannot import
velkamo; and every socket the cluster listens on."""

import csv
import errno
import glob
import importlib.util
import os
import re
import subprocess
import sys

import numpy as np

import velkamo
from images import random_image, write_png

SCRIPT = os.path.join(os.environ["VELKAMO_SOURCE_DIR"], "examples", "dask-corners", "corners_csv.py")


def the_example():
    spec = importlib.util.spec_from_file_location("corners_csv", SCRIPT)
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    return example


# A line of Dask's own log: on a busy machine its cluster may warn that an
# event loop was unresponsive or that garbage collection took long.
DASK_LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d+ - distributed\.\S+ - (INFO|WARNING) - ")


def run_example(images, outlines, table, env=None):
    """The example's run, and the lines of its error stream less Dask's own
    log (a failed task's traceback stays: Dask logs it as an error)."""
    done = subprocess.run([sys.executable, SCRIPT, "--local-workers", "3", str(images), str(outlines), str(table)],
                          capture_output=True, timeout=180, env=env)
    return done, [line for line in done.stderr.decode().splitlines() if not DASK_LOG_LINE.match(line)]


def test_dask_example_gathers_every_images_corners(tmp_path):
    images = tmp_path / "images"
    (images / "scans" / "old").mkdir(parents=True)
    rng = np.random.default_rng(6)
    for index in range(4):
        write_png(images / f"page-{index}.png", random_image(rng, 40 + index, 50, 1 + index % 4, 0.02))
    # Subfolders at any depth, one with a name that sorts before a file's,
    # the same names in several folders and with another extension (a PPM
    # the tool reads), extensions in upper case, a link to a file (taken)
    # and one to a folder (not followed), hidden names, a page without
    # points.
    write_png(images / "scans" / "page-0.png", random_image(rng, 33, 21, 3, 0.05))
    write_png(images / "scans" / "old" / "page-0.PNG", random_image(rng, 25, 30, 4, 0.05))
    picture = random_image(rng, 30, 20, 3, 0.05)
    (images / "page-0.ppm").write_bytes(b"P6\n20 30\n255\n" + picture.tobytes())
    (images / "scans" / "old" / "page-1.ppm").write_bytes(b"P6\n20 30\n255\n" + picture.tobytes())
    os.symlink(images / "page-1.png", images / "scans" / "linked.png")
    os.symlink(images / "scans", images / "a-link-to-scans")
    write_png(images / "blank.png", np.full((9, 9), 255, np.uint8))
    (images / ".drafts").mkdir()
    write_png(images / ".drafts" / ".page-0.png", random_image(rng, 12, 17, 1, 0.1))
    # Not taken: a name without an image extension. Taken and refused: a
    # text file named as an image.
    (images / "notes.txt").write_text("not an image\n")
    (images / "scans" / "notes.png").write_text("not an image\n")

    # The order and the files of velkamo -r over the same tree.
    listed = subprocess.run([os.path.join(os.environ["VELKAMO_BINARY_DIR"], "shell", "velkamo"), "-r", "-q", "."],
                            cwd=images, capture_output=True, timeout=120)
    taken = [line.split(b"\t")[0].decode()[2:] for line in listed.stdout.splitlines()]
    assert {"scans/old/page-0.PNG", "scans/linked.png", "page-0.ppm", ".drafts/.page-0.png"} <= set(taken), taken
    assert not any(name.startswith("a-link-to-scans/") for name in taken), taken

    done, lines = run_example(images, tmp_path / "outlines", tmp_path / "corners.csv")
    # The text file named as an image is named with the tool's message, and
    # only it.
    assert done.returncode == 1, done.stderr
    assert lines == ["scans/notes.png: stbi error on loading the image:unknown image type"], done.stderr

    with open(tmp_path / "corners.csv", newline="") as file:
        rows = list(csv.DictReader(file))
    in_order = [name for index, name in enumerate(row["file"] for row in rows)
                if index == 0 or rows[index - 1]["file"] != name]
    assert in_order == taken
    names = [name for name in taken if name != "blank.png"]
    for name in names:
        run = velkamo.draw_hull(images / name, tmp_path / "here.png")
        mine = [row for row in rows if row["file"] == name]
        assert [(int(r["x"]), int(r["y"])) for r in mine] == [tuple(c) for c in run.corners.tolist()], name
        assert [int(r["corner"]) for r in mine] == list(range(len(mine)))
        assert all(int(r["points"]) == run.points for r in mine)
        assert (tmp_path / "outlines" / f"{name}.outline.png").read_bytes() == (tmp_path / "here.png").read_bytes()
    assert [row for row in rows if row["file"] == "blank.png"] == \
        [{"file": "blank.png", "points": "0", "corner": "", "x": "", "y": ""}]
    written = sorted(os.path.relpath(os.path.join(folder, name), tmp_path / "outlines")
                     for folder, _, names in os.walk(tmp_path / "outlines") for name in names)
    assert written == sorted(f"{name}.outline.png" for name in taken)


def test_entries_that_cannot_be_taken_are_named(tmp_path):
    images = tmp_path / "images"
    images.mkdir()
    write_png(images / "page.png", np.zeros((3, 4), np.uint8))
    os.mkfifo(images / "pipe.png")
    os.symlink("gone", images / "gone.png")
    done, lines = run_example(images, tmp_path / "outlines", tmp_path / "corners.csv")
    assert done.returncode == 1, done.stderr
    assert lines == ["gone.png: No such file or directory", "pipe.png: not a regular file, skipped"], done.stderr
    with open(tmp_path / "corners.csv", newline="") as file:
        assert [row["file"] for row in csv.DictReader(file)] == ["page.png"] * 4


def test_a_folder_that_cannot_be_read_is_named_in_its_place(tmp_path, monkeypatch):
    # As root every folder can be read: the refusal is made here.
    for name in ("a.png", "locked/b.png", "z.png"):
        (tmp_path / name).parent.mkdir(exist_ok=True)
        write_png(tmp_path / name, np.zeros((2, 2), np.uint8))
    scandir = os.scandir

    def refusing(path):
        if os.path.basename(os.path.normpath(path)) == "locked":
            raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), path)
        return scandir(path)

    monkeypatch.setattr(os, "scandir", refusing)
    assert the_example().images_under(str(tmp_path)) == \
        (["a.png", "z.png"], [f"{tmp_path / 'locked'}: cannot read the folder: Permission denied"])


def test_workers_that_cannot_import_velkamo_are_told_in_one_line(tmp_path):
    # The module as a machine without it has none: a velkamo on the path
    # ahead of every other that cannot be imported, inherited by the
    # workers.
    (tmp_path / "shadow" / "velkamo").mkdir(parents=True)
    (tmp_path / "shadow" / "velkamo" / "__init__.py").write_text(
        "raise ModuleNotFoundError(\"No module named 'velkamo'\", name='velkamo')\n")
    (tmp_path / "images").mkdir()
    for index in range(4):
        write_png(tmp_path / "images" / f"page-{index}.png", np.zeros((3, 4), np.uint8))
    env = dict(os.environ, PYTHONPATH=str(tmp_path / "shadow"))
    done, lines = run_example(tmp_path / "images", tmp_path / "outlines", tmp_path / "corners.csv", env)
    assert done.returncode == 2, done.stderr
    assert lines == [
        "corners_csv.py: the Dask workers cannot import velkamo (No module named 'velkamo'): install the module "
        "where they run (cmake --install, the python3-velkamo package or pip), or start them with PYTHONPATH naming "
        "its folder; with --local-workers the workers take this command's PYTHONPATH, e.g. "
        "PYTHONPATH=build/release/python"]
    assert sorted(os.listdir(tmp_path)) == ["images", "shadow"]


def test_a_task_on_a_worker_without_velkamo_says_why(monkeypatch):
    # A worker that joins after the first check answers through its task.
    example = the_example()
    monkeypatch.setitem(sys.modules, "velkamo", None)
    points, corners, error, why = example.outline("in.png", "out.png")
    assert (points, corners, error) == (0, [], "") and "velkamo" in why


def listening_addresses(pids):
    """The local addresses (host, port) of the TCP sockets in LISTEN state
    that these processes hold, from /proc."""
    inodes = set()
    for pid in pids:
        for fd in glob.glob(f"/proc/{pid}/fd/*"):
            try:
                target = os.readlink(fd)
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    found = []
    for table, width in (("/proc/net/tcp", 8), ("/proc/net/tcp6", 32)):
        with open(table) as file:
            for line in file.read().splitlines()[1:]:
                fields = line.split()
                address, state, inode = fields[1], fields[3], fields[9]
                if state == "0A" and inode in inodes:
                    host, port = address.split(":")
                    raw = bytes.fromhex(host)
                    # The kernel writes each 32-bit word in the machine's order.
                    words = [raw[i:i + 4][::-1] for i in range(0, len(raw), 4)]
                    found.append((b"".join(words).hex() if width == 32 else ".".join(str(b) for b in words[0]),
                                  int(port, 16)))
    return found


def children_of(pid):
    result = []
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            text = open(stat).read()
        except OSError:
            continue
        parent = int(text.rsplit(")", 1)[1].split()[1])
        if parent == pid:
            child = int(stat.split("/")[2])
            result += [child] + children_of(child)
    return result


def test_the_local_cluster_listens_on_loopback_alone():
    cluster = the_example().local_cluster(2)
    try:
        from dask.distributed import Client
        with Client(cluster) as client:
            client.wait_for_workers(2)
            listening = listening_addresses([os.getpid()] + children_of(os.getpid()))
    finally:
        cluster.close()
    # The scheduler, two workers and their nannies at least, and their
    # HTTP servers, all on loopback (IPv4: no IPv6 listener either).
    assert len(listening) >= 5, listening
    assert all(host == "127.0.0.1" for host, _ in listening), listening

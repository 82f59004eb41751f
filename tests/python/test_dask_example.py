"""examples/dask-corners on a LocalCluster of worker processes (loopback
only): its CSV against velkamo.draw_hull run here, image by image; inputs
that differ only in their extension; an image without points; and every
socket the cluster listens on."""

import csv
import glob
import importlib.util
import os
import subprocess
import sys

import numpy as np

import velkamo
from images import random_image, write_png

SCRIPT = os.path.join(os.environ["VELKAMO_SOURCE_DIR"], "examples", "dask-corners", "corners_csv.py")


def test_dask_example_gathers_every_images_corners(tmp_path):
    images = tmp_path / "images"
    images.mkdir()
    rng = np.random.default_rng(6)
    for index in range(8):
        write_png(images / f"page-{index}.png", random_image(rng, 40 + index, 50, 1 + index % 4, 0.02))
    # The same name with another extension (a PPM the tool reads), and a
    # page without points.
    picture = random_image(rng, 30, 20, 3, 0.05)
    (images / "page-0.ppm").write_bytes(b"P6\n20 30\n255\n" + picture.tobytes())
    write_png(images / "blank.png", np.full((9, 9), 255, np.uint8))
    (images / "notes.txt").write_text("not an image\n")

    done = subprocess.run([sys.executable, SCRIPT, "--local-workers", "3", str(images), str(tmp_path / "outlines"),
                           str(tmp_path / "corners.csv")], capture_output=True, timeout=180)
    # The text file is named with the tool's message, and only it.
    assert done.returncode == 1, done.stderr
    assert done.stderr.decode().strip().splitlines()[-1] == \
        "notes.txt: stbi error on loading the image:unknown image type"

    with open(tmp_path / "corners.csv", newline="") as file:
        rows = list(csv.DictReader(file))
    names = [f"page-{index}.png" for index in range(8)] + ["page-0.ppm"]
    for name in names:
        run = velkamo.draw_hull(images / name, tmp_path / "here.png")
        mine = [row for row in rows if row["file"] == name]
        assert [(int(r["x"]), int(r["y"])) for r in mine] == [tuple(c) for c in run.corners.tolist()], name
        assert [int(r["corner"]) for r in mine] == list(range(len(mine)))
        assert all(int(r["points"]) == run.points for r in mine)
        assert (tmp_path / "outlines" / f"{name}.outline.png").read_bytes() == (tmp_path / "here.png").read_bytes()
    assert [row for row in rows if row["file"] == "blank.png"] == \
        [{"file": "blank.png", "points": "0", "corner": "", "x": "", "y": ""}]
    assert {row["file"] for row in rows} == set(names) | {"blank.png"}
    assert sorted(os.listdir(tmp_path / "outlines")) == sorted(f"{name}.outline.png" for name in names + ["blank.png"])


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
    spec = importlib.util.spec_from_file_location("corners_csv", SCRIPT)
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    cluster = example.local_cluster(2)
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

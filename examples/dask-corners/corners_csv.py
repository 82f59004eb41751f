"""The hull corners of every image in a folder, found on a Dask cluster and
gathered into one CSV file.

Each image is one task: velkamo.draw_hull on a worker, which writes the
outlined PNG into the output folder as NAME.outline.png (the whole input
name kept, so that a.png and a.jpg do not overwrite each other) and sends
back the corners and the point count. The CSV has one row a corner: file,
points, corner (its place in the hull's clockwise order on the image), x, y;
an image without points has one row with points 0 and the other three
empty, so that it is told apart from a file not done. An image the tool
cannot read is named on the error stream and left out; the exit status is
then 1.

A local cluster listens on 127.0.0.1 alone, its dashboards included.

    # on a cluster whose workers can import velkamo and see both folders:
    python3 corners_csv.py --scheduler tcp://scheduler.example:8786 IMAGES OUTLINES corners.csv
    # on this machine, with worker processes of its own:
    python3 corners_csv.py --local-workers 4 IMAGES OUTLINES corners.csv
"""

from __future__ import annotations

import argparse
import csv
import os
import sys

from dask.distributed import Client, LocalCluster


def outline(input_path: str, output_path: str) -> tuple[int, list[list[int]], str]:
    """Runs on a worker: (points, corners, "") or (0, [], the tool's message)."""
    import velkamo

    try:
        run = velkamo.draw_hull(input_path, output_path)
    except velkamo.Error as error:
        return 0, [], str(error)
    return run.points, run.corners.tolist(), ""


def output_name(name: str) -> str:
    """The outlined PNG's name for an input's: the whole name and a suffix,
    so that different inputs never share an output."""
    return name + ".outline.png"


def local_cluster(workers: int) -> LocalCluster:
    """Worker processes on this machine, offering nothing to the network:
    the scheduler, the workers and their nannies listen on 127.0.0.1, and so
    do the HTTP servers that the scheduler and each worker start whether or
    not a dashboard is asked for (without an address of their own they
    listen on every interface, the scheduler's on port 8787); ports are
    chosen free."""
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0")


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", help="address of a running Dask scheduler")
    where.add_argument("--local-workers", type=int, help="start a cluster of this many worker processes here")
    parser.add_argument("images", help="folder of images (every file in it is tried)")
    parser.add_argument("outlines", help="folder for the outlined PNG files")
    parser.add_argument("csv", help="the CSV file to write")
    args = parser.parse_args(argv)

    names = sorted(name for name in os.listdir(args.images) if os.path.isfile(os.path.join(args.images, name)))
    os.makedirs(args.outlines, exist_ok=True)
    inputs = [os.path.abspath(os.path.join(args.images, name)) for name in names]
    outputs = [os.path.abspath(os.path.join(args.outlines, output_name(name))) for name in names]

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = local_cluster(args.local_workers)
        client = Client(cluster)
    try:
        results = client.gather(client.map(outline, inputs, outputs, pure=False))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    failed = False
    with open(args.csv, "w", newline="") as file:
        table = csv.writer(file)
        table.writerow(["file", "points", "corner", "x", "y"])
        for name, (points, corners, error) in zip(names, results):
            if error:
                print(f"{name}: {error}", file=sys.stderr)
                failed = True
                continue
            if not corners:
                table.writerow([name, points, "", "", ""])
            for index, (x, y) in enumerate(corners):
                table.writerow([name, points, index, x, y])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""The hull corners of every image in a folder tree, found on a Dask cluster
and gathered into one CSV file.

The images are taken as `velkamo -r` takes them: the files at any depth
whose names end in an image extension (.png, .jpg, ..., in any case), in
byte order of their names within each folder, a subfolder's files at its
place; links to files are taken, links to folders not followed. Each image
is one task: velkamo.draw_hull on a worker, which writes the outlined PNG
into the output folder as PATH.outline.png, PATH being the image's path in
the tree (the whole name kept, so that a.png and a.jpg do not overwrite
each other, and a subfolder's outlines in a subfolder of the same name), and
sends back the corners and the point count. The CSV has one row a corner:
file (that path, with /), points, corner (its place in the hull's clockwise
order on the image), x, y; an image without points has one row with points
0 and the other three empty, so that it is told apart from a file not done.
An image the tool cannot read, or a folder or an entry that cannot be
taken, is named on the error stream and left out; the exit status is then 1.
When a worker cannot import velkamo, one line says so and how to give it
the module, and the exit status is 2.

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
import stat
import sys

from dask.distributed import Client, LocalCluster


# The endings of the names that `velkamo -r` takes, compared in lower case.
IMAGE_ENDINGS = (".png", ".jpg", ".jpeg", ".jpe", ".bmp", ".gif", ".psd", ".tga", ".hdr", ".pic", ".pgm", ".ppm",
                 ".pnm")


def images_under(folder: str) -> tuple[list[str], list[str]]:
    """The image files under `folder` as paths relative to it (with /), in
    the order `velkamo -r` takes them, and a line for each entry that could
    not be taken: a folder that cannot be read, an image name that is not a
    regular file."""
    found: list[str] = []
    problems: list[str] = []

    def walk(relative: str) -> None:
        try:
            with os.scandir(os.path.join(folder, relative)) as listing:
                entries = sorted(listing, key=lambda entry: os.fsencode(entry.name))
        except OSError as error:
            where = os.path.normpath(os.path.join(folder, relative))
            problems.append(f"{where}: cannot read the folder: {error.strerror}")
            return
        for entry in entries:
            path = relative + entry.name
            if entry.is_dir(follow_symlinks=False):
                walk(path + "/")
            elif entry.name.lower().endswith(IMAGE_ENDINGS):
                try:
                    regular = stat.S_ISREG(os.stat(entry.path).st_mode)  # through a link
                except OSError as error:
                    problems.append(f"{path}: {error.strerror}")
                    continue
                if regular:
                    found.append(path)
                elif not entry.is_dir():
                    problems.append(f"{path}: not a regular file, skipped")

    walk("")
    return found, problems


def importable_here() -> str:
    """Runs on a worker: "" when it can import velkamo, else why not."""
    try:
        import velkamo  # noqa: F401
    except ImportError as error:
        return str(error)
    return ""


def outline(input_path: str, output_path: str) -> tuple[int, list[list[int]], str, str]:
    """Runs on a worker: (points, corners, "", "") after a run, (0, [], the
    tool's message, "") when the tool cannot read the image, and (0, [],
    "", why) when the worker cannot import velkamo."""
    why = importable_here()
    if why:
        return 0, [], "", why
    import velkamo

    try:
        run = velkamo.draw_hull(input_path, output_path)
    except velkamo.Error as error:
        return 0, [], str(error), ""
    return run.points, run.corners.tolist(), "", ""


def no_module_line(why: str) -> str:
    """The one line for workers that cannot import velkamo."""
    return (f"corners_csv.py: the Dask workers cannot import velkamo ({why}): install the module where they run "
            "(cmake --install, the python3-velkamo package or pip), or start them with PYTHONPATH naming its "
            "folder; with --local-workers the workers take this command's PYTHONPATH, e.g. "
            "PYTHONPATH=build/release/python")


def output_name(path: str) -> str:
    """The outlined PNG's path for an input's: the whole path and a suffix,
    so that different inputs never share an output."""
    return path + ".outline.png"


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
    parser.add_argument("images", help="folder of images (its image files at any depth, as velkamo -r takes)")
    parser.add_argument("outlines", help="folder for the outlined PNG files")
    parser.add_argument("csv", help="the CSV file to write")
    args = parser.parse_args(argv)

    names, problems = images_under(args.images)
    inputs = [os.path.abspath(os.path.join(args.images, name)) for name in names]
    outputs = [os.path.abspath(os.path.join(args.outlines, output_name(name))) for name in names]

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = local_cluster(args.local_workers)
        client = Client(cluster)
    try:
        # The workers there now are asked first, so that a cluster without
        # the module does no work and prints no task's traceback; a worker
        # that joins later answers through its tasks.
        why = next((answer for answer in client.run(importable_here).values() if answer), "")
        results: list[tuple[int, list[list[int]], str, str]] = []
        if not why:
            for folder in sorted({os.path.dirname(path) for path in outputs} | {os.path.abspath(args.outlines)}):
                os.makedirs(folder, exist_ok=True)
            results = client.gather(client.map(outline, inputs, outputs, pure=False))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    why = why or next((result[3] for result in results if result[3]), "")
    if why:
        print(no_module_line(why), file=sys.stderr)
        return 2

    failed = False
    with open(args.csv, "w", newline="") as file:
        table = csv.writer(file)
        table.writerow(["file", "points", "corner", "x", "y"])
        for problem in problems:
            print(problem, file=sys.stderr)
            failed = True
        for name, (points, corners, error, _) in zip(names, results):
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

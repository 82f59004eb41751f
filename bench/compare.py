#!/usr/bin/env python3
"""Times Velkamo against the OpenCV reference pipeline on the benchmark's
inputs, side by side: for each input the two programs run alternately (the
order swapping from one round to the next), each run timed for wall time
and, from the child's resource usage, CPU time and peak resident memory. Reports medians, the median of
the per-round ratios, Velkamo's own stage figures from its report lines, and
checks that both programs found the same number of points in a PNG. In a
JPEG the two decoders give slightly different pixels, so there both counts
are reported and not compared.

Writes, in the build folder given: results.md (the tables), scaling.dat and
performance.png (time against megapixels, drawn by gnuplot).

Run it through bench/run.sh, which builds the programs first."""
import argparse
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = {3: (2000, 1500), 12: (4000, 3000), 48: (8000, 6000)}
COMPONENT_NAMES = {1: "grey", 3: "RGB", 4: "RGBA"}
FORMAT_NAMES = {"png": "", "jpg": " JPEG"}


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return "%s, %d cores, %s %s" % (model, os.cpu_count(), platform.system(), platform.release())


def timed(command):
    """Runs command; returns (wall s, CPU s, peak resident MB, stdout), the
    last three from the child's own resource usage (wait4)."""
    with open(os.devnull, "rb") as nothing, tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdin=nothing, stdout=subprocess.PIPE, stderr=errors)
        out = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.stdout.close()
        errors.seek(0)
        err = errors.read()
    text = out.decode(errors="replace")
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(command), text, err.decode(errors="replace")))
    # ru_maxrss is in kilobytes on Linux.
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, text


def report_value(text, label):
    for line in text.splitlines():
        if line.startswith(label + " = "):
            return float(line.split(" = ", 1)[1])
    sys.exit("no '%s' line in:\n%s" % (label, text))


def make_inputs(tools, folder, cases):
    os.makedirs(folder, exist_ok=True)
    for kind, mp, components, form in cases:
        path = input_path(folder, kind, mp, components, form)
        if not os.path.exists(path):
            width, height = SIZES[mp]
            print("making %s" % path, flush=True)
            subprocess.run([os.path.join(tools, "bench", "MakeInputs"), kind, str(width), str(height),
                            str(components), path], check=True)


def input_path(folder, kind, mp, components, form):
    return os.path.join(folder, "%s-%dmp-%s.%s" % (kind, mp, COMPONENT_NAMES[components].lower(), form))


def measure(tools, folder, out, kind, mp, components, form, runs):
    source = input_path(folder, kind, mp, components, form)
    velkamo = [os.path.join(tools, "console", "Velkamo"), source, "-o", os.path.join(out, "velkamo.png")]
    opencv = [os.path.join(tools, "bench", "OpenCvHull"), source, os.path.join(out, "opencv.png")]
    rows = {"v": [], "o": [], "stages": []}
    for round_number in range(runs):
        order = [("v", velkamo), ("o", opencv)]
        if round_number % 2 == 1:
            order.reverse()
        for name, command in order:
            wall, cpu, peak, text = timed(command)
            rows[name].append((wall, cpu, peak))
            if name == "v":
                rows["stages"].append((report_value(text, "Loading the file"), report_value(text, "FindHull"),
                                       report_value(text, "Total ticks")))
                v_points = int(report_value(text, "Points"))
            else:
                o_points = int(report_value(text, "Points"))
        if v_points != o_points and form == "png":
            sys.exit("%s: Velkamo found %d points, OpenCV %d" % (source, v_points, o_points))
    med = statistics.median
    v_wall = [r[0] for r in rows["v"]]
    o_wall = [r[0] for r in rows["o"]]
    return {
        "kind": kind, "mp": mp, "components": components, "form": form, "points": v_points,
        "o_points": o_points,
        "v_wall": med(v_wall), "o_wall": med(o_wall),
        "v_cpu": med(r[1] for r in rows["v"]), "o_cpu": med(r[1] for r in rows["o"]),
        "ratio": med(v / o for v, o in zip(v_wall, o_wall)),
        "cpu_ratio": med(v[1] / o[1] for v, o in zip(rows["v"], rows["o"])),
        "v_peak": med(r[2] for r in rows["v"]), "o_peak": med(r[2] for r in rows["o"]),
        # Ticks are microseconds of CPU time on Linux.
        "load": med(s[0] for s in rows["stages"]) / 1000.0,
        "hull": med(s[1] for s in rows["stages"]) / 1000.0,
        "save": med(s[2] - s[0] - s[1] for s in rows["stages"]) / 1000.0,
    }


def table(results):
    lines = [
        "| input | MP | points | Velkamo s | OpenCV s | ratio | Velkamo CPU s | OpenCV CPU s | "
        "Velkamo MB | OpenCV MB | memory ratio | Velkamo load / hull / save+draw ms |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for r in results:
        points = format(r["points"], ",")
        if r["points"] != r["o_points"]:
            points += " (OpenCV %s)" % format(r["o_points"], ",")
        lines.append("| %s %s%s | %d | %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.0f | %.0f | %.2f | %.0f / %.0f / %.0f |" % (
            r["kind"], COMPONENT_NAMES[r["components"]], FORMAT_NAMES[r["form"]], r["mp"], points, r["v_wall"],
            r["o_wall"], r["ratio"], r["v_cpu"], r["o_cpu"], r["v_peak"], r["o_peak"],
            r["v_peak"] / r["o_peak"], r["load"], r["hull"], r["save"]))
    return lines


def find(results, kind, mp, components, form="png"):
    for r in results:
        if (r["kind"], r["mp"], r["components"], r["form"]) == (kind, mp, components, form):
            return r
    return None


def per_megapixel(results):
    """Velkamo's median wall time per megapixel at each size, and the ratio
    of the largest size's to the smallest's."""
    sizes = sorted({r["mp"] for r in results if r["form"] == "png"})
    lines = ["| input | " + " | ".join("ms per MP at %d MP" % mp for mp in sizes) + " | largest / smallest |",
             "|---|" + "---|" * (len(sizes) + 1)]
    for kind in ("drawing", "full"):
        for components in (3, 4):
            found = [find(results, kind, mp, components) for mp in sizes]
            if None in found:
                continue
            per_mp = [1000 * r["v_wall"] / r["mp"] for r in found]
            lines.append("| %s %s | %s | %.2f |" % (kind, COMPONENT_NAMES[components],
                                                     " | ".join("%.1f" % v for v in per_mp), per_mp[-1] / per_mp[0]))
    return lines


def targets(results):
    lines = ["| target | measured | met |", "|---|---|---|"]

    def add(text, value, limit):
        lines.append("| %s | %.2f | %s |" % (text, value, "yes" if value <= limit else "**no**"))

    for components in (3, 4):
        name = COMPONENT_NAMES[components]
        drawing = find(results, "drawing", 12, components)
        full = find(results, "full", 12, components)
        if drawing:
            add("drawing 12 MP %s: time ratio <= 0.09" % name, drawing["ratio"], 0.09)
        if full:
            add("full 12 MP %s: time ratio <= 0.08" % name, full["ratio"], 0.08)
        for kind in ("drawing", "full"):
            small = find(results, kind, 3, components)
            large = find(results, kind, 48, components)
            if small and large:
                add("%s %s: time per MP at 48 MP / at 3 MP <= 1.15" % (kind, name),
                    (large["v_wall"] / 48) / (small["v_wall"] / 3), 1.15)
    for r in results:
        add("%s %s%s %d MP: peak memory ratio <= 0.45" % (
            r["kind"], COMPONENT_NAMES[r["components"]], FORMAT_NAMES[r["form"]], r["mp"]),
            r["v_peak"] / r["o_peak"], 0.45)
    return lines


def chart(results, out, started):
    data = os.path.join(out, "scaling.dat")
    with open(data, "w") as f:
        f.write("# run started %s\n" % started)
        f.write("# MP velkamo_drawing opencv_drawing velkamo_full opencv_full (RGB, median wall s)\n")
        for mp in sorted(SIZES):
            d = find(results, "drawing", mp, 3)
            u = find(results, "full", mp, 3)
            if d and u:
                f.write("%d %.4f %.4f %.4f %.4f\n" % (mp, d["v_wall"], d["o_wall"], u["v_wall"], u["o_wall"]))
    return plot(data, os.path.join(out, "performance.png"))


def plot(data, png):
    """Draws the chart from scaling.dat, its title naming when the run that
    wrote the data started."""
    started = "an unrecorded run"
    with open(data) as f:
        for line in f:
            if line.startswith("# run started "):
                started = "the run of " + line[len("# run started "):].strip()
    script = """
set terminal pngcairo size 900,400 font ",10"
set output '%s'
set multiplot layout 1,2 title 'Whole run, RGB PNG in and out (median wall time), %s'
set xlabel 'megapixels'
set ylabel 'seconds'
set key top left
set grid
set yrange [0:*]
set xtics (3, 12, 24, 36, 48)
set title 'every pixel non-white'
plot '%s' using 1:5 with linespoints lw 2 pt 7 lc rgb '#c03030' title 'OpenCV', \\
     '%s' using 1:4 with linespoints lw 2 pt 7 lc rgb '#008b8b' title 'Velkamo'
set title 'drawing on white'
plot '%s' using 1:3 with linespoints lw 2 pt 5 lc rgb '#c03030' title 'OpenCV', \\
     '%s' using 1:2 with linespoints lw 2 pt 5 lc rgb '#008b8b' title 'Velkamo'
unset multiplot
""" % (png, started, data, data, data, data)
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    return png


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tools", required=True, help="the build folder with console/Velkamo and bench/*")
    parser.add_argument("--out", required=True, help="folder for inputs, outputs and results")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="3,12,48", help="megapixels, comma-separated")
    parser.add_argument("--replot", action="store_true", help="only draw the chart again from scaling.dat")
    args = parser.parse_args()
    if args.replot:
        print("chart: %s" % plot(os.path.join(args.out, "scaling.dat"), os.path.join(args.out, "performance.png")))
        return

    sizes = [int(s) for s in args.sizes.split(",")]
    cases = [(kind, mp, components, "png") for mp in sizes for kind in ("drawing", "full") for components in (3, 4)]
    if 12 in sizes:
        cases += [("full", 12, 1, "png"), ("drawing", 12, 3, "jpg"), ("full", 12, 3, "jpg")]
    inputs = os.path.join(args.out, "inputs")
    make_inputs(args.tools, inputs, cases)

    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    results = []
    for kind, mp, components, form in cases:
        print("timing %s %d MP %s%s, %d rounds" % (kind, mp, COMPONENT_NAMES[components], FORMAT_NAMES[form],
                                                   args.runs), flush=True)
        results.append(measure(args.tools, inputs, args.out, kind, mp, components, form, args.runs))

    lines = ["Machine: %s. Started %s; %d alternating rounds per input; medians." % (machine(), started, args.runs),
             ""] + table(results) + [""] + per_megapixel(results) + [""] + targets(results)
    png = chart(results, args.out, started)
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(text)
    print()
    print(text)
    print("chart: %s" % png)


if __name__ == "__main__":
    main()

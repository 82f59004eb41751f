"""The page in headless Chromium through its WebDriver: loaded from a
loopback server, files chosen through its file input, the counts it shows
and its downloads against the native build's `velkamo --json` and
`Velkamo`, no console error, no request outside the page's origin, usable at
a phone's width. A screenshot of the page is kept as a test artefact.

VELKAMO_WEB names the page's folder (default build/web), VELKAMO_NATIVE the
native build (default build/gcc), VELKAMO_ARTEFACTS where the screenshots go
(default build/web-test); CHROMIUM and CHROMEDRIVER the programs when they
are not on PATH as chromium and chromedriver.
"""
import csv
import io
import json
import os
import shutil
import subprocess
import tempfile
import time
import zipfile
from pathlib import Path
from urllib.parse import urlparse

import pytest
from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

ROOT = Path(__file__).resolve().parents[2]
WEB = (ROOT / os.environ.get("VELKAMO_WEB", "build/web")).resolve()
NATIVE = (ROOT / os.environ.get("VELKAMO_NATIVE", "build/gcc")).resolve()
ARTEFACTS = (ROOT / os.environ.get("VELKAMO_ARTEFACTS", "build/web-test")).resolve()
SAMPLE = ROOT / "examples/sample.png"
# Generous: a machine whose every core is busy still loads a page in this.
WAIT = 60


def program(variable, name):
    found = os.environ.get(variable) or shutil.which(name)
    if not found:
        pytest.fail(f"{name} not found: install Debian's chromium and chromium-driver, or set {variable}")
    return found


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """The files chosen in the page: the sample, formats a browser cannot
    show, a JPEG, and one that is not an image."""
    folder = tmp_path_factory.mktemp("page-files")
    script = ("import { writeCorpus } from %s; writeCorpus(%s);"
              % (json.dumps((Path(__file__).parent / "corpus.mjs").as_uri()), json.dumps(str(folder))))
    subprocess.run(["node", "--input-type=module", "-e", script], check=True)
    chosen = [SAMPLE, folder / "disc.tga", folder / "specks.psd", folder / "disc-4.png", folder / "line.ppm",
              folder / "disc.jpg"]
    bad = folder / "notes.png"
    bad.write_bytes(b"these are notes, not a picture")
    chosen.insert(2, bad)
    return chosen


@pytest.fixture(scope="module")
def server():
    process = subprocess.Popen(["/usr/bin/python3", str(ROOT / "web/serve.py"), str(WEB)],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        address = process.stdout.readline().strip()
        assert address.startswith("http://127.0.0.1:"), address
        yield address
    finally:
        process.terminate()
        process.wait(timeout=WAIT)


@pytest.fixture(scope="module")
def downloads():
    with tempfile.TemporaryDirectory(prefix="velkamo-downloads-") as folder:
        yield Path(folder)


@pytest.fixture(scope="module")
def browser(downloads):
    profile = tempfile.mkdtemp(prefix="velkamo-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = program("CHROMIUM", "chromium")
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", f"--user-data-dir={profile}", "--window-size=1280,1000",
                     # No name but the loopback server's resolves, whatever a page asked for.
                     "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    options.add_experimental_option("prefs", {"download.default_directory": str(downloads),
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service(program("CHROMEDRIVER", "chromedriver")), options=options)
    try:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": str(downloads)})
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def native_hulls(paths, *extra):
    run = subprocess.run([str(NATIVE / "shell/velkamo"), "--json", "--quiet", *extra, *map(str, paths)],
                         capture_output=True, text=True)
    records = {}
    for line in run.stdout.splitlines():
        record = json.loads(line)
        records[Path(record["path"]).name] = record
    return records


CSV_HEADER = ["path", "points", "corners", "area", "perimeter", "box_xmin", "box_ymin", "box_xmax", "box_ymax",
              "rect_corners", "rect_width", "rect_height", "rect_angle"]


def assert_same(got, want, where="record"):
    """The same structure and values; floats within 1e-12 relative, as the
    module's mathematics library may round hypot and atan2 an ulp apart from
    the native one's."""
    if isinstance(want, dict):
        assert isinstance(got, dict) and got.keys() == want.keys(), (where, got, want)
        for key in want:
            assert_same(got[key], want[key], f"{where}.{key}")
    elif isinstance(want, list):
        assert isinstance(got, list) and len(got) == len(want), (where, got, want)
        for i, (a, b) in enumerate(zip(got, want)):
            assert_same(a, b, f"{where}[{i}]")
    elif isinstance(want, float):
        assert got == pytest.approx(want, rel=1e-12, abs=1e-12), where
    else:
        assert got == want, where


def native_message(path):
    run = subprocess.run([str(NATIVE / "console/Velkamo"), str(path), "-o", os.devnull],
                         capture_output=True, text=True)
    return run.stdout.strip().removeprefix("Fatal error: ")


def native_pixels(path, folder):
    output = folder / "native.png"
    subprocess.run([str(NATIVE / "console/Velkamo"), str(path), "-o", str(output)], check=True,
                   capture_output=True)
    with Image.open(output) as image:
        return image.mode, image.size, image.tobytes()


def shown(driver):
    """What the page shows for each file: name -> (points, corners) or the message."""
    result = {}
    for item in driver.find_elements(By.CSS_SELECTOR, "#results > li"):
        name = item.find_element(By.CSS_SELECTOR, ".name").text
        errors = item.find_elements(By.CSS_SELECTOR, ".error")
        if errors:
            result[name] = errors[0].text
        else:
            result[name] = (int(item.find_element(By.CSS_SELECTOR, ".points").text),
                            int(item.find_element(By.CSS_SELECTOR, ".corner-count").text))
    return result


def wait_outlined(driver, count):
    WebDriverWait(driver, WAIT).until(
        lambda d: d.find_element(By.ID, "progress").text.startswith(f"{count} images outlined")
        and not d.find_elements(By.CSS_SELECTOR, "#results > li.pending"))


def wait_download(folder, name):
    path = folder / name
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        if path.exists() and not (folder / (name + ".crdownload")).exists() and path.stat().st_size > 0:
            return path
        time.sleep(0.1)
    pytest.fail(f"{name} was not downloaded; the folder holds {sorted(p.name for p in folder.iterdir())}")


def expected_counts(files, *extra):
    records = native_hulls(files, *extra)
    counts = {}
    for path in files:
        record = records.get(path.name)
        counts[path.name] = ((record["points"], len(record["corners"])) if record else native_message(path))
    return counts


@pytest.fixture(scope="module")
def page(browser, server, files):
    browser.get(server)
    WebDriverWait(browser, WAIT).until(lambda d: d.find_element(By.ID, "version").text)
    browser.find_element(By.ID, "files").send_keys("\n".join(str(path) for path in files))
    wait_outlined(browser, len(files))
    return browser


def test_outlines_the_chosen_files_and_shows_the_tools_counts_and_messages(page, files):
    assert shown(page) == expected_counts(files)
    canvases = page.find_elements(By.CSS_SELECTOR, "#results canvas")
    assert len(canvases) == len(files) - 1
    # A file that could not be read offers no download.
    failed = page.find_element(By.XPATH, "//li[h3='notes.png']")
    assert [button for button in failed.find_elements(By.TAG_NAME, "button") if button.is_displayed()] == []
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    page.save_screenshot(str(ARTEFACTS / "page.png"))


def test_downloads_hold_the_tools_results(page, files, downloads, tmp_path):
    sample_item = page.find_element(By.XPATH, "//li[h3='sample.png']")
    for label in ["JSON", "CSV", "GeoJSON", "PNG"]:
        sample_item.find_element(By.XPATH, f".//button[text()='{label}']").click()
    records = native_hulls(files)
    sample = records["sample.png"]
    assert_same(json.loads(wait_download(downloads, "sample-hull.json").read_text()), sample | {"path": "sample.png"})
    header, row = list(csv.reader(io.StringIO(wait_download(downloads, "sample-hull.csv").read_text())))
    assert header == CSV_HEADER
    corners = " ".join(f"{x},{y}" for x, y in sample["corners"])
    assert row[:3] == ["sample.png", str(sample["points"]), corners]
    rect = sample["rect"]
    assert_same([float(row[3]), float(row[4]), [int(n) for n in row[5:9]],
                 [[float(n) for n in pair.split(",")] for pair in row[9].split()],
                 float(row[10]), float(row[11]), float(row[12])],
                [sample["area"], sample["perimeter"], sample["box"], rect["corners"], rect["width"], rect["height"],
                 rect["angle"]])
    with Image.open(wait_download(downloads, "sample-hull.png")) as image:
        assert (image.mode, image.size, image.tobytes()) == native_pixels(SAMPLE, tmp_path)

    for kind in ["json", "csv", "geojson", "png"]:
        page.find_element(By.CSS_SELECTOR, f"#all button[data-all='{kind}']").click()
    good = [path for path in files if path.name in records]
    everything = json.loads(wait_download(downloads, "velkamo-hulls.json").read_text())
    assert_same(everything, [records[p.name] | {"path": p.name} for p in good])
    rows = wait_download(downloads, "velkamo-hulls.csv").read_text().splitlines()
    assert rows[0] == ",".join(CSV_HEADER) and len(rows) == len(good) + 1
    collection = json.loads(wait_download(downloads, "velkamo-hulls.geojson").read_text())
    assert collection["type"] == "FeatureCollection"
    for feature, path in zip(collection["features"], good, strict=True):
        ring = records[path.name]["corners"]
        assert_same(feature["properties"], {key: value for key, value in records[path.name].items()
                                             if key not in ("corners", "path_hex")} | {"path": path.name})
        if len(ring) >= 3:
            assert feature["geometry"] == {"type": "Polygon", "coordinates": [ring + [ring[0]]]}
    with zipfile.ZipFile(wait_download(downloads, "velkamo-hulls.zip")) as archive:
        assert archive.testzip() is None
        # Files of one name but their extension (disc.tga, disc.jpg) are told apart by a number.
        names = []
        for path in good:
            name, n = f"{path.stem}-hull.png", 2
            while name in names:
                name, n = f"{path.stem}-hull ({n}).png", n + 1
            names.append(name)
        assert archive.namelist() == names
        for path, name in zip(good, names):
            with Image.open(io.BytesIO(archive.read(name))) as image:
                assert (image.mode, image.size, image.tobytes()) == native_pixels(path, tmp_path), path.name


def test_options_redraw_every_file_at_once(page, files):
    for name, value in [("white", "200"), ("min-alpha", "128")]:
        field = page.find_element(By.ID, name)
        field.clear()
        field.send_keys(value)
    wait_outlined(page, len(files))
    assert shown(page) == expected_counts(files, "--white", "200", "--min-alpha", "128")
    field = page.find_element(By.ID, "min-speck")
    field.clear()
    field.send_keys("3")
    wait_outlined(page, len(files))
    assert shown(page) == expected_counts(files, "--white", "200", "--min-alpha", "128", "--min-speck", "3")
    for name, value in [("white", "255"), ("min-alpha", "0"), ("min-speck", "0")]:
        field = page.find_element(By.ID, name)
        field.clear()
        field.send_keys(value)
    wait_outlined(page, len(files))
    assert shown(page) == expected_counts(files)


def test_labelled_controls_reached_by_keyboard(page):
    unlabelled = page.execute_script("""
        return [...document.querySelectorAll('input, button')].filter((control) => {
          const label = control.labels && control.labels.length ? control.labels[0].textContent
            : control.getAttribute('aria-label') || control.textContent;
          return !label || !label.trim();
        }).map((control) => control.outerHTML);""")
    assert unlabelled == []
    # From the file input Tab goes through the options to the downloads, in reading order.
    page.execute_script("document.getElementById('files').focus()")
    order = []
    for _ in range(5):
        ActionChains(page).send_keys(Keys.TAB).perform()
        order.append(page.execute_script(
            "const e = document.activeElement; return e.id || e.dataset.all || e.getAttribute('aria-label')"))
    assert order == ["white", "min-alpha", "min-speck", "png", "json"]


def test_readable_at_a_phones_width(page):
    page.set_window_size(390, 844)
    try:
        overflow = page.execute_script(
            "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
        assert overflow <= 0
        page.save_screenshot(str(ARTEFACTS / "page-phone.png"))
    finally:
        page.set_window_size(1280, 1000)


def test_no_console_error_and_no_request_outside_the_origin(page, server):
    # Run last: the log holds everything the page did in the tests before.
    errors = [entry for entry in page.get_log("browser") if entry["level"] == "SEVERE"]
    assert errors == []
    urls = set()
    for entry in page.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            urls.add(message["params"]["request"]["url"])
    assert urls, "no request seen"
    # Chromium's own pages (chrome://) load from the browser itself.
    outside = [url for url in urls if urlparse(url).scheme not in ("chrome", "data")
               and not url.startswith(server) and not url.startswith("blob:" + server)]
    assert outside == []

#!/usr/bin/env python3
"""Tests of the web page, opened from disk, in one browser engine.

    test_page.py --engine ENGINE --page HTML --fixtures DIR --demo XM
                 --golden ASM --warnings-golden ASM [--no-wasm] GROUP

ENGINE is chromium, firefox or webkit; GROUP one of interface, page, cancel,
requests, report, kept, player, watch, fallback, hangs. --no-wasm runs the
browser with WebAssembly off. The browsers are found as browser.py says; one that is
missing skips the group (exit status 77), but fails it under CI=true.

Where an engine cannot do a step, the test skips that step and prints why.
"""

import argparse
import base64
import json
import os
import re
import shutil
import sys
import struct
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import jsonschema
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

import browser
import native_player

ARGS = None
MARKUP_NAME = "<img src=x onerror=alert(1)>.xm"
WARNINGS = (
    "Warning: Restart position is out of range (pos:05)\n"
    "Warning: Tempo or BPM is out of range (ptn:00 row:02)\n"
    "Warning: Pattern 03 is not stored; written as 64 empty rows\n"
    "Warning: Tempo or BPM is out of range (ptn:03 row:00)\n"
)


PLAYER_OFF = "Playing and the durations need WebAssembly, which is off in this browser."
NOT_XM = ("This file is not an XM module: it is empty, another format, or damaged at its start. "
          "Save the song as XM in the tracker.")
CANNOT_READ = "The browser could not read this file, or it does not fit in the page’s memory."


def read_bytes(path):
    return Path(path).read_bytes()


NO_FOCUS = ("the browser's window does not have the focus (a headless Firefox's never has), "
            "so focus and key events do not reach the page")


def step_skipped(test, reason):
    """Says that this engine skips a step of the test, and why."""
    print("\n  %s, %s: step skipped: %s" % (test.id().split(".")[-1], ARGS.engine, reason),
          file=sys.stderr)


class browser_case(unittest.TestCase):
    """One browser of the engine per test, with its own profile and downloads."""

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="xm2ravlo-web-"))
        self.downloads = self.work / "downloads"
        self.downloads.mkdir()
        self.driver = browser.start(ARGS.engine, self.work / "profile", self.downloads,
                                    wasm=not ARGS.no_wasm)
        self.page_url = browser.open_page(self.driver, ARGS.page)
        self.driver.set_script_timeout(120)

    def tearDown(self):
        self.driver.quit()
        shutil.rmtree(self.work, ignore_errors=True)

    def convert(self, data, name):
        """window.xm2ravlo.convert through the page; the result, or the error's text."""
        return self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            const bytes = new Uint8Array(arguments[0]);
            window.xm2ravlo.ready
                .then(() => window.xm2ravlo.convert(bytes, arguments[1]))
                .then(done, (error) => done('rejected: ' + error.name));
            """, list(data), name)

    def file(self, name, data):
        path = self.work / "files" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def pick(self, *paths):
        picker = self.driver.find_element(By.ID, "files")
        picker.send_keys("\n".join(str(p) for p in paths))

    def entries(self):
        return self.driver.find_elements(By.CSS_SELECTOR, "#entries > li")

    def wait_until(self, condition, seconds=60):
        WebDriverWait(self.driver, seconds, poll_frequency=0.05).until(lambda d: condition())

    def wait_for_entries(self, count, seconds=60):
        """Waits until count entries are there and none is busy."""
        def settled():
            entries = self.entries()
            # As text, not as drawn: a folded entry out of view is not drawn.
            return len(entries) == count and all(
                not self.part(e, "state").is_displayed() or
                self.text_of(self.part(e, "state-text")) == "Cancelled" for e in entries)
        self.wait_until(settled, seconds)
        return self.entries()

    def pick_pattern(self, entry, index):
        """Picks a pattern in the entry's chooser, as its change does (an
        option cannot be clicked in every engine's driver)."""
        self.driver.execute_script(
            "arguments[0].value = String(arguments[1]);"
            "arguments[0].dispatchEvent(new Event('change'))",
            entry.find_element(By.CSS_SELECTOR, ".pattern-view select"), index)

    @staticmethod
    def part(entry, name):
        return entry.find_element(By.CSS_SELECTOR, '[data-part="%s"]' % name)

    @classmethod
    def texts(cls, entries, name):
        """The text of a part of each entry, read from the page: an entry
        folded out of view is not laid out, and WebDriver reads no text
        there."""
        return [cls.part(e, name).get_attribute("textContent").strip() for e in entries]

    def has_focus(self):
        """Whether focus and key events reach the page."""
        return self.driver.execute_script("return document.hasFocus()")

    def text_of(self, element):
        """An element's text exactly, with its line ends, whether shown or not."""
        return self.driver.execute_script("return arguments[0].textContent", element)

    def open_entry(self, entry):
        """Opens a folded entry, which draws what it holds."""
        fold = self.part(entry, "fold")
        if fold.get_attribute("aria-expanded") != "true":
            fold.click()
        self.wait_until(lambda: self.part(entry, "body").is_displayed())

    def messages(self, entry, which="messages"):
        """Each of the program's lines shown, with the sentence under it."""
        self.open_entry(entry)
        return [tuple(pair) for pair in self.driver.execute_script(
            """
            return Array.from(arguments[0].querySelectorAll('.message'), (m) => [
                m.querySelector('.line').textContent,
                m.querySelector('.plain') ? m.querySelector('.plain').textContent : null]);
            """, self.part(entry, which))]

    def song_text(self, entry):
        """The song text in the entry's view, opened."""
        self.open_entry(entry)
        fold = self.part(entry, "song-fold")
        # A click that the fix part, filling in above, moved the summary away
        # from is made again, as a user would (WebKit keeps no place on
        # screen while a part above fills in).
        for _ in range(3):
            if self.driver.execute_script("return arguments[0].open", fold):
                break
            self.part(entry, "song-summary").click()
            try:
                self.wait_until(lambda: self.driver.execute_script("return arguments[0].open",
                                                                   fold), 2)
            except TimeoutException:
                continue
        self.wait_until(lambda: self.text_of(self.part(entry, "song")) != "")
        return self.text_of(self.part(entry, "song"))

    def key(self, element, key):
        """Presses a key on an element: for real where key events reach the
        page; elsewhere (a headless Firefox) as the event the page handles,
        with the step said."""
        if self.has_focus():
            element.send_keys(key)
        else:
            names = {Keys.ARROW_RIGHT: "ArrowRight", Keys.ARROW_LEFT: "ArrowLeft",
                     Keys.ARROW_DOWN: "ArrowDown", Keys.ARROW_UP: "ArrowUp",
                     Keys.PAGE_DOWN: "PageDown", Keys.PAGE_UP: "PageUp", Keys.HOME: "Home",
                     Keys.END: "End", Keys.ENTER: "Enter"}
            self.driver.execute_script(
                "arguments[0].dispatchEvent(new KeyboardEvent('keydown', "
                "{ key: arguments[1], bubbles: true, cancelable: true }))", element, names[key])

    def tab_stop(self, container):
        """The one element of a container that the Tab key reaches."""
        stops = container.find_elements(By.CSS_SELECTOR, '[tabindex="0"]')
        self.assertEqual(len(stops), 1)
        return stops[0]

    # What the page asks the player to do, seen where it is posted.
    WATCH_PLAYER = """
        window.asked = [];
        const post = Worker.prototype.postMessage;
        Worker.prototype.postMessage = function (message, transfer) {
            if (message && typeof message === 'object') {
                const keys = ['open', 'mute', 'repeat', 'loop', 'close'];
                const what = keys.find((key) => key in message);
                // With where the readout said it played when it was asked.
                const readout = document.querySelector('.player.docked [data-part="readout"]');
                if (what) window.asked.push({ what, order: message.order, row: message.row,
                                               seconds: message.seconds, mute: message.mute,
                                               repeat: message.repeat, loop: message.loop,
                                               readout: readout ? readout.textContent : '' });
            }
            return post.call(this, message, transfer);
        };
    """

    def asked(self, what=None):
        asked = self.driver.execute_script("return window.asked")
        return [a for a in asked if what is None or a["what"] == what]

    def program(self, *args):
        """The report program, built for node: its status, and its output."""
        node, script = ARGS.report_program
        run = subprocess.run([node, script, *map(str, args)], capture_output=True, check=False)
        return run.returncode, run.stdout

    def native_report(self, *args):
        """The native report program (--native-report): its status and output."""
        if not ARGS.native_report or not Path(ARGS.native_report).is_file():
            if os.environ.get("CI") == "true":
                self.fail("no native report program at %s" % ARGS.native_report)
            self.skipTest("no native report program at %s" % ARGS.native_report)
        run = subprocess.run([ARGS.native_report, *map(str, args)], capture_output=True,
                             check=False)
        return run.returncode, run.stdout

    def programs_fixed(self, module, *fixes):
        """The report program's fixed module of a module, and its song text."""
        out = Path(tempfile.mkdtemp(dir=self.work))
        status, _ = self.program(*fixes, "--fixed", "--song-text", "--output-dir", out, module)
        self.assertEqual(status, 0)
        stem = module.name[:-len(".xm")]
        return read_bytes(out / (stem + ".fixed.xm")), read_bytes(out / (stem + ".asm"))

    def make_fixed(self, entry, instruments=()):
        """Makes the fixed module of an opened entry, with the octaves of
        the instruments given: its entry, settled."""
        part = self.part(entry, "fix")
        self.wait_until(lambda: part.find_elements(By.CSS_SELECTOR, '[data-part="make-fixed"]'))
        for instrument in instruments:
            part.find_element(By.CSS_SELECTOR, 'input[data-instrument="%d"]' % instrument).click()
        listed = len(self.entries())
        part.find_element(By.CSS_SELECTOR, '[data-part="make-fixed"]').click()
        return self.wait_for_entries(listed + 1)[-1]

    def download(self, entry, which="download"):
        """Clicks the entry's download link (or its kept module's, "kept"):
        the name it offers, and the bytes of the file saved (under that name,
        but for the characters that the browser does not allow in a file
        name)."""
        self.open_entry(entry)
        link = self.part(entry, which)
        link.click()

        # Chromium and Firefox write into a partial file first, WebKit into
        # the file itself: it is done once its size holds.
        last = [None]

        def saved():
            files = list(self.downloads.iterdir())
            if len(files) != 1 or files[0].name.endswith((".crdownload", ".part")):
                return False
            size = files[0].stat().st_size
            done = size > 0 and size == last[0]
            last[0] = size
            return done
        try:
            self.wait_until(saved, 20)
        except TimeoutException:
            # A loaded machine's Firefox now and then lets the first click
            # of a fresh profile start no download at all: once more.
            if list(self.downloads.iterdir()):
                raise
            print("\n  %s, %s: the download did not start; clicked again"
                  % (self.id().split(".")[-1], ARGS.engine), file=sys.stderr)
            link.click()
            self.wait_until(saved)
        target = next(self.downloads.iterdir())
        data = target.read_bytes()
        target.unlink()
        return link.get_attribute("download"), data


class interface(browser_case):
    def test_demo_converts_to_the_golden_text(self):
        result = self.convert(read_bytes(ARGS.demo), "demo.xm")
        self.assertEqual(sorted(result), ["messages", "report", "songName", "songText", "status"])
        del result["report"]  # see the report's own tests
        self.assertEqual(result, {"status": 0, "messages": "", "songName": "demo.asm",
                                  "songText": read_bytes(ARGS.golden).decode("ascii")})

    def test_warnings_are_the_programs_lines_and_the_song_text_is_written(self):
        result = self.convert(read_bytes(Path(ARGS.fixtures) / "warnings.xm"), "songs/TUNE.XM")
        self.assertEqual(result["status"], 0)
        self.assertEqual(result["messages"], WARNINGS)
        self.assertEqual(result["songName"], "songs/TUNE.asm")
        self.assertTrue(result["songText"].startswith("module\n\tdb #08,#0f,#0f,#0f\n.loop\n"))
        self.assertTrue(result["songText"].endswith("\tdb #00,#00,#00,#00\n\tdb #80\n"))

    def test_errors_are_the_programs_lines(self):
        demo = read_bytes(ARGS.demo)
        cases = [
            (b"", "empty.xm", "Error: Not XM module\n"),
            (b"RIFF....WAVEfmt " * 30, "sound.xm", "Error: Not XM module\n"),
            (demo[:200], "cut.xm", "Error: Module is truncated\n"),
            (demo[:-3], "short.xm", "Error: Module is truncated\n"),
            (demo, "x", "Error: File name x is too short\n"),
            (demo, "", "Error: File name  is too short\n"),
        ]
        for data, name, message in cases:
            with self.subTest(name=name):
                self.assertEqual(self.convert(data, name),
                                 {"status": -1, "messages": message,
                                  "songName": None, "songText": None, "report": None})
        # After every error the next module converts as usual.
        self.assertEqual(self.convert(demo, "demo.xm")["status"], 0)

    def test_a_name_outside_ascii_is_kept_in_the_song_name(self):
        result = self.convert(read_bytes(Path(ARGS.fixtures) / "warnings.xm"), "Grüße ♪.xm")
        self.assertEqual(result["songName"], "Grüße ♪.asm")
        self.assertEqual(self.convert(b"", "Grüße ♪.xm")["messages"], "Error: Not XM module\n")
        # A name is too short by its bytes: one character of two bytes is not.
        one = self.convert(read_bytes(ARGS.demo), "é")
        self.assertEqual((one["status"], one["messages"], one["songName"]), (0, "", "asm"))

    def test_a_module_too_large_for_the_pages_memory_cannot_be_read(self):
        # Made in the page: one that the converter's 2 GiB of memory cannot
        # hold beside what it holds already, and one that no worker takes.
        for size in [2 ** 31 - 64, 2 ** 31 + 16]:
            with self.subTest(size=size):
                result = self.driver.execute_async_script(
                    """
                    const done = arguments[arguments.length - 1];
                    let bytes = new Uint8Array(arguments[0]);
                    const converting = window.xm2ravlo.convert(bytes, 'huge.xm');
                    bytes = null;
                    converting.then(done, (error) => done('rejected: ' + error.name));
                    """, size)
                self.assertEqual(result, {"status": -1,
                                          "messages": "Error: Can't read file huge.xm\n",
                                          "songName": None, "songText": None, "report": None})
        # The page goes on working.
        self.assertEqual(self.convert(read_bytes(ARGS.demo), "demo.xm")["status"], 0)

    def test_arguments_of_the_wrong_type_are_refused(self):
        result = self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            window.xm2ravlo.convert([1, 2, 3], 'a.xm').then(() => done('resolved'),
                                                           (error) => done(error.name));
            """)
        self.assertEqual(result, "TypeError")


# Drops a folder as a browser hands one over: a drop event whose item gives
# the folder's entry (webkitGetAsEntry), with its files and subfolders, each
# folder's reader giving its entries a batch at a time. WebDriver cannot
# drag a folder in, so the event is made here.
# Whether an entry's durations are still being worked out.
DURATIONS_PENDING = """
return [...document.querySelectorAll('#entries [data-part="durations"]')]
    .some((line) => !line.hidden && line.textContent.includes('being worked out'));
"""

# The work of a folder one file at a time through the script interface:
# each module convert, then keep, as many times as the folder holds it,
# after one warming round. Gives the milliseconds, or what went wrong.
ONE_AT_A_TIME = """
const done = arguments[arguments.length - 1];
const modules = arguments[0].map((data) => Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
const counts = arguments[1];
(async () => {
    await window.xm2ravlo.ready;
    for (const bytes of modules) {
        await window.xm2ravlo.convert(bytes, 'warm.xm');
        await window.xm2ravlo.keep(bytes, 'warm.xm');
    }
    const start = performance.now();
    for (let i = 0; i < modules.length; ++i)
        for (let copy = 0; copy < counts[i]; ++copy) {
            const song = await window.xm2ravlo.convert(modules[i], 'module.xm');
            const kept = await window.xm2ravlo.keep(modules[i], 'module.xm');
            if (song.status !== 0 || kept.status !== 0) return done('status ' + song.status);
        }
    done(performance.now() - start);
})();
"""

# From the moment the page has the picked files until every entry has
# converted (window.settling.picked and .settled), watched every 10 ms.
SETTLING = """
const files = arguments[0];
const s = window.settling = { picked: 0, settled: 0 };
document.getElementById('files').addEventListener('change', () => {
    s.picked = performance.now();
}, { capture: true, once: true });
const timer = setInterval(() => {
    const states = document.querySelectorAll('#entries [data-part="state"]');
    if (!s.picked || states.length !== files || ![...states].every((e) => e.hidden)) return;
    s.settled = performance.now();
    clearInterval(timer);
}, 10);
"""

DROP_FOLDER = """
const tree = JSON.parse(arguments[0]);
function file_entry(path, name, bytes) {
    return { isFile: true, isDirectory: false, name, fullPath: path + '/' + name,
             file(ok) { ok(new File([new Uint8Array(bytes)], name)); } };
}
function folder_entry(path, node) {
    const full = path + '/' + node.name;
    const children = node.files.map((f) => file_entry(full, f.name, f.bytes))
        .concat(node.folders.map((f) => folder_entry(full, f)));
    return { isFile: false, isDirectory: true, name: node.name, fullPath: full,
             createReader() {
                 let left = children.slice();
                 return { readEntries(ok) { setTimeout(() => ok(left.splice(0, 2)), 0); } };
             } };
}
const item = { kind: 'file', webkitGetAsEntry: () => folder_entry('', tree), getAsFile: () => null };
const event = new Event('drop', { bubbles: true, cancelable: true });
Object.defineProperty(event, 'dataTransfer', { value: { items: [item], files: [] } });
window.dispatchEvent(event);
"""


def bench_figure(case, name, figure, budget, unit=""):
    """Prints a figure of the bench beside its budget; only ten times the
    budget, a gross fault, fails, as the figure follows how busy the
    machine is."""
    print("\n  bench: %s %.2f%s (budget %.2f%s)" % (name, figure, unit, budget, unit),
          file=sys.stderr)
    case.assertLessEqual(figure, 10 * budget, name)


class bench(browser_case):
    """The page's budgets, on modules as large as real ones, in Chromium
    with the machine to itself: each figure is printed beside its budget."""

    def real_folder(self):
        """A folder as a game's holds: 40 copies of each of the real modules
        beside the project (../shared/xm) and of a module from the
        tests' builder as large as the largest real ones (3.4 MB), 240
        files. Gives its files and the modules."""
        modules = self.shared_modules()
        large = Path(ARGS.fixtures) / "real_size.xm"
        folder = self.work / "real"
        folder.mkdir()
        for copy in range(40):
            for module in modules + [large]:
                (folder / ("%02d-%s" % (copy, module.name))).write_bytes(module.read_bytes())
        return sorted(folder.iterdir()), modules + [large]


    def shared_modules(self):
        """The real modules beside the project (../shared/xm), by name;
        under CI they must be there."""
        shared = Path(__file__).resolve().parents[3] / "shared" / "xm"
        modules = sorted(shared.glob("*.xm"))
        if not modules:
            if os.environ.get("CI") == "true":
                self.fail("the real modules are not at %s" % shared)
            self.skipTest("the real modules are not at %s" % shared)
        return modules

    def largest_real_module(self):
        return max(self.shared_modules(), key=lambda m: m.stat().st_size)

    def test_the_page_converts_large_modules_within_their_time(self):
        """Convert and report through the script interface, against the
        native report program's run, medians of seven, on the largest real
        module and on one as large as the largest real ones (3.4 MB)."""
        for module in [self.largest_real_module(), Path(ARGS.fixtures) / "real_size.xm"]:
            data = list(module.read_bytes())
            times = []
            for _ in range(8):
                times.append(self.driver.execute_async_script(
                    """
                    const done = arguments[arguments.length - 1];
                    const bytes = new Uint8Array(arguments[0]);
                    window.xm2ravlo.ready.then(async () => {
                        const start = performance.now();
                        const result = await window.xm2ravlo.convert(bytes, 'module.xm');
                        done(result.status === 0 && result.report ? performance.now() - start
                                                                  : -1);
                    });
                    """, data))
            self.assertNotIn(-1, times)
            page_ms = sorted(times[1:])[3]
            native = []
            for _ in range(7):
                started = time.monotonic()
                status, _ = self.native_report("--json", module)
                native.append((time.monotonic() - started) * 1000)
                self.assertEqual(status, 0)
            native_ms = sorted(native)[3]
            print("\n  %s: the page %.1f ms, the native report program %.1f ms"
                  % (module.name, page_ms, native_ms), file=sys.stderr)
            bench_figure(self, "page conversion / native, " + module.name, page_ms / native_ms,
                         1.5)

    def test_make_to_the_first_grid_and_a_views_answer(self):
        """On the largest real module: from Make to the fixed entry's first
        grid row, and from picking another pattern to its rows."""
        module = self.largest_real_module()
        path = self.file(module.name, module.read_bytes())
        self.pick(path)
        entry = self.wait_for_entries(1)[0]
        self.open_entry(entry)
        self.wait_until(lambda: entry.find_elements(By.CSS_SELECTOR, ".grid tbody tr"))
        part = self.part(entry, "fix")
        self.wait_until(lambda: part.find_elements(By.CSS_SELECTOR, '[data-part="make-fixed"]'),
                        60)
        make = part.find_element(By.CSS_SELECTOR, '[data-part="make-fixed"]')
        made_ms = self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            const start = performance.now();
            arguments[0].click();
            const timer = setInterval(() => {
                const entries = document.querySelectorAll('#entries > li');
                if (entries.length < 2 || !entries[1].querySelector('.grid tbody tr')) return;
                clearInterval(timer);
                done(performance.now() - start);
            }, 5);
            """, make)
        bench_figure(self, "Make to the first grid", made_ms, 1000, " ms")
        chooser = entry.find_element(By.CSS_SELECTOR, ".pattern-view select")
        options = [o.get_attribute("value") for o in chooser.find_elements(By.TAG_NAME, "option")]
        self.assertGreater(len(options), 2)
        view_times = []
        for value in options[1:8]:
            view_times.append(self.driver.execute_async_script(
                """
                const [entry, value, done] = arguments;
                const select = entry.querySelector('.pattern-view select');
                const start = performance.now();
                select.value = value;
                select.dispatchEvent(new Event('change'));
                const timer = setInterval(() => {
                    const box = entry.querySelector('.grid-box');
                    if (box.hasAttribute('aria-busy') || !entry.querySelector('.grid tbody tr'))
                        return;
                    clearInterval(timer);
                    done(performance.now() - start);
                }, 2);
                """, entry, value))
        bench_figure(self, "a view's answer", sorted(view_times)[len(view_times) // 2], 100,
                     " ms")

    def test_no_long_task_while_a_folder_of_real_modules_converts(self):
        """No task on the page's thread takes more than 100 ms while a
        folder of real modules converts, as Chromium's longtask entries
        tell."""
        files, _ = self.real_folder()
        if self.driver.engine != "chromium":
            step_skipped(self, "only Chromium gives longtask entries")
            return
        self.driver.execute_script(
            "window.long_tasks = [];"
            "new PerformanceObserver((list) => {"
            "  for (const task of list.getEntries()) window.long_tasks.push(task.duration);"
            "}).observe({ type: 'longtask' });")
        self.pick(*files)
        self.wait_for_entries(len(files), seconds=240)
        added = self.driver.find_element(By.ID, "added")
        self.wait_until(lambda: "all done" in added.text, 240)
        # The durations are worked out once the files have converted.
        self.wait_until(lambda: not self.driver.execute_script(DURATIONS_PENDING), 240)
        tasks = self.driver.execute_script("return window.long_tasks")
        print("\n  %d files: %d long tasks, the longest %.0f ms"
              % (len(files), len(tasks), max(tasks, default=0)), file=sys.stderr)
        bench_figure(self, "longest task while a folder converts", max(tasks, default=0), 100,
                     " ms")

    def test_a_folder_converts_within_its_time_one_at_a_time(self):
        """A folder of real modules, picked at once, takes at most 1.2
        times the same work done one file at a time through the script
        interface, in the median of five rounds in one page."""
        files, modules = self.real_folder()
        if self.driver.engine != "chromium":
            step_skipped(self, "a budget of time, held where the page's tests have the machine "
                               "to themselves (Chromium's)")
            return
        data = [base64.b64encode(m.read_bytes()).decode("ascii") for m in modules]
        counts = {m.name: sum(1 for f in files if f.name[3:] == m.name) for m in modules}
        self.driver.set_script_timeout(240)
        ratios = []
        for round in range(5):
            if round > 0:
                self.wait_until(lambda: not self.driver.execute_script(DURATIONS_PENDING), 240)
                self.driver.find_element(By.ID, "clear").click()
            alone = self.driver.execute_async_script(
                ONE_AT_A_TIME, data, [counts[m.name] for m in modules])
            self.assertNotIsInstance(alone, str, alone)
            self.driver.execute_script(SETTLING, len(files))
            self.pick(*files)
            self.wait_until(lambda: self.driver.execute_script("return window.settling.settled"),
                            240)
            folder = self.driver.execute_script(
                "return window.settling.settled - window.settling.picked")
            ratios.append((folder / alone, folder, alone))
        print("\n  %d files: ratios %s" % (len(files), ", ".join(
            "%.2f (%.2f s / %.2f s)" % (r, f / 1000, a / 1000) for r, f, a in ratios)),
            file=sys.stderr)
        bench_figure(self, "a folder against one file at a time",
                     sorted(ratios)[len(ratios) // 2][0], 1.2)



class page(browser_case):
    def test_a_folder_dropped_or_picked_converts_its_modules(self):
        demo, warned = read_bytes(ARGS.demo), read_bytes(Path(ARGS.fixtures) / "warnings.xm")
        tree = {"name": "music", "files": [{"name": "notes.txt", "bytes": list(b"not a module")},
                                           {"name": "a.xm", "bytes": list(demo)}],
                "folders": [{"name": "sub", "files": [{"name": "b.XM", "bytes": list(warned)}],
                             "folders": []}]}
        self.driver.execute_script(DROP_FOLDER, json.dumps(tree))
        entries = self.wait_for_entries(2)
        self.assertEqual(self.texts(entries, "name"), ["music/a.xm", "music/sub/b.XM"])
        added = self.driver.find_element(By.ID, "added")
        self.wait_until(lambda: "all done" in added.text)
        self.assertEqual(added.text, "Added 2 files; all done. Skipped 1 file that is not XM: "
                                     "music/notes.txt.")
        self.assertEqual(self.download(entries[0]), ("a.asm", read_bytes(ARGS.golden)))

        # Picked: the same folder on disk, through the folder picker.
        folder = self.work / "music"
        (folder / "sub").mkdir(parents=True)
        (folder / "notes.txt").write_bytes(b"not a module")
        (folder / "a.xm").write_bytes(demo)
        (folder / "sub" / "b.XM").write_bytes(warned)
        cannot = "the driver does not hand a folder to a folder picker"
        try:
            self.driver.find_element(By.ID, "folder").send_keys(str(folder))
            entries = self.wait_for_entries(4, seconds=15)
        except (TimeoutException, WebDriverException) as refused:
            step_skipped(self, cannot + " (%s)" % str(refused).strip().split("\n")[0][:120])
            return
        self.assertEqual(self.texts(entries[2:], "name"), ["music/a.xm", "music/sub/b.XM"])
        self.wait_until(lambda: "all done" in added.text)
        self.assertEqual(added.text, "Added 2 files; all done. Skipped 1 file that is not XM: "
                                     "music/notes.txt.")

    def test_a_file_added_later_opens_in_view(self):
        self.driver.set_window_size(1000, 700)
        demo = read_bytes(ARGS.demo)
        self.pick(self.file("a.xm", demo), self.file("b.xm", demo), self.file("c.xm", demo))
        entries = self.wait_for_entries(3)
        self.assertEqual([self.part(e, "fold").get_attribute("aria-expanded") for e in entries],
                         ["true", "false", "false"])
        self.pick(self.file("later.xm", read_bytes(Path(ARGS.fixtures) / "warnings.xm")))
        later = self.wait_for_entries(4)[3]
        self.assertEqual(self.part(later, "fold").get_attribute("aria-expanded"), "true")
        self.wait_until(lambda: self.part(later, "result").is_displayed())
        top, height = self.driver.execute_script(
            "return [arguments[0].getBoundingClientRect().top, window.innerHeight]", later)
        self.assertGreaterEqual(top, -1)
        self.assertLess(top, height)
        # The line counts what was added last.
        self.assertEqual(self.driver.find_element(By.ID, "added").text, "Added 1 file; all done.")

    def test_picked_files_convert_in_order_and_download_the_programs_bytes(self):
        golden = read_bytes(ARGS.golden)
        demo = self.file("demo.xm", read_bytes(ARGS.demo))
        warned = self.file("warned.xm", read_bytes(Path(ARGS.fixtures) / "warnings.xm"))
        markup = self.file(MARKUP_NAME, read_bytes(ARGS.demo))
        self.pick(demo, warned, markup)
        entries = self.wait_for_entries(3)
        self.assertEqual(self.texts(entries, "name"),
                         ["demo.xm", "warned.xm", MARKUP_NAME])

        # The demo: no messages, the golden bytes in the link and in the view.
        self.assertFalse(self.part(entries[0], "messages").is_displayed())
        self.assertEqual(self.download(entries[0]), ("demo.asm", golden))
        self.assertEqual(self.part(entries[0], "song-summary").text, "Song text (%d lines)"
                         % golden.count(b"\n"))
        self.assertEqual(self.song_text(entries[0]), golden.decode("ascii"))
        self.assertEqual(self.part(entries[0], "download").text, "Download demo.asm")

        # Warnings shown as printed; the song text downloads as the program
        # writes it.
        self.assertEqual("".join(line + "\n" for line, _ in self.messages(entries[1])), WARNINGS)
        self.assertEqual(self.download(entries[1]), ("warned.asm", read_bytes(ARGS.warnings_golden)))

        # A name that is markup is shown as its characters, and nothing in it runs.
        self.assertEqual(self.text_of(self.part(entries[2], "name")), MARKUP_NAME)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#entries img"), [])
        self.assertEqual(self.download(entries[2]), ("<img src=x onerror=alert(1)>.asm", golden))

    def test_a_file_of_another_format_is_named(self):
        # Schism Tracker saves IT data whatever the file's name.
        cases = [("schism.xm", b"IMPM" + bytes(600), "an IT module (Impulse Tracker)"),
                 ("scream.xm", bytes(44) + b"SCRM" + bytes(600),
                  "an S3M module (Scream Tracker 3)"),
                 ("pro.xm", bytes(1080) + b"M.K." + bytes(100), "a MOD module (ProTracker)")]
        self.pick(*[self.file(name, data) for name, data, _ in cases])
        entries = self.wait_for_entries(len(cases))
        for entry, (name, _, held) in zip(entries, cases):
            with self.subTest(file=name):
                self.assertEqual(self.messages(entry), [(
                    "Error: Not XM module", "This file holds " + held + ", not XM: "
                    "save the song as XM in the tracker.")])

    def test_a_bad_file_gets_its_error_and_the_next_one_converts(self):
        bad = self.file("notes.xm", b"not a module at all\n")
        empty = self.file("empty.xm", b"")
        demo = self.file("demo.xm", read_bytes(ARGS.demo))
        self.pick(bad, empty, demo)
        entries = self.wait_for_entries(3)
        for entry in entries[:2]:
            self.assertEqual(self.messages(entry), [("Error: Not XM module", NOT_XM)])
            self.assertEqual(self.part(entry, "summary-result").text, "Error: Not XM module")
            self.assertIn("failed", entry.get_attribute("class"))
            self.assertFalse(self.part(entry, "result").is_displayed())
        self.assertEqual(self.download(entries[2]), ("demo.asm", read_bytes(ARGS.golden)))

    def test_files_dropped_anywhere_on_the_window_convert(self):
        self.driver.execute_script(
            """
            const files = new DataTransfer();
            files.items.add(new File([new Uint8Array(arguments[0])], 'dropped.xm'));
            files.items.add(new File(['not a module'], 'text.xm'));
            document.querySelector('h1').dispatchEvent(
                new DragEvent('drop', { dataTransfer: files, bubbles: true, cancelable: true }));
            """, list(read_bytes(ARGS.demo)))
        entries = self.wait_for_entries(2)
        self.assertEqual(self.texts(entries, "name"), ["dropped.xm", "text.xm"])
        self.assertEqual(self.download(entries[0]), ("dropped.asm", read_bytes(ARGS.golden)))
        self.assertEqual(self.messages(entries[1])[0][0], "Error: Not XM module")

    def test_clearing_the_list_removes_the_entries_and_frees_their_downloads(self):
        self.driver.execute_script(
            """
            window.revoked = [];
            const revoke = URL.revokeObjectURL;
            URL.revokeObjectURL = (url) => { window.revoked.push(url); revoke(url); };
            """)
        demo = read_bytes(ARGS.demo)
        self.pick(self.file("one.xm", demo), self.file("two.xm", demo),
                  self.file("three.xm", demo))
        entries = self.wait_for_entries(3)
        for entry in entries:
            self.open_entry(entry)
        urls = [[self.part(e, which).get_attribute("href") for which in ["download", "kept"]]
                for e in entries]
        self.assertTrue(all(url.startswith("blob:") for pair in urls for url in pair))
        # One entry, then all the others.
        self.part(entries[1], "remove").click()
        self.assertEqual(self.texts(self.entries(), "name"),
                         ["one.xm", "three.xm"])
        self.assertEqual(self.driver.execute_script("return window.revoked"), urls[1])
        clear = self.driver.find_element(By.ID, "clear")
        clear.click()
        self.assertEqual(self.entries(), [])
        self.assertEqual(sorted(self.driver.execute_script("return window.revoked")),
                         sorted(urls[1] + urls[0] + urls[2]))
        self.assertFalse(clear.is_displayed())
        # The line that counted the files added goes with them.
        self.assertFalse(self.driver.find_element(By.ID, "added").is_displayed())

    def test_copy_puts_the_song_text_on_the_clipboard(self):
        if self.driver.engine == "chromium":
            self.driver.execute_cdp_cmd("Browser.grantPermissions", {
                "origin": "file://",
                "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.pick(self.file("demo.xm", read_bytes(ARGS.demo)))
        entry = self.wait_for_entries(1)[0]
        self.song_text(entry)
        copy = self.part(entry, "copy")
        copy.click()
        self.wait_until(lambda: self.part(entry, "copied").text != "")
        self.assertEqual(self.part(entry, "copied").text, "Copied.")
        if self.driver.engine == "webkit":
            step_skipped(self, "WebKit shows a paste menu before a page may read the clipboard, "
                               "and its driver cannot answer it")
            return
        pasted = self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            navigator.clipboard.readText().then(done, (error) => done('refused: ' + error));
            """)
        self.assertEqual(pasted, read_bytes(ARGS.golden).decode("ascii"))


class cancel(browser_case):
    def test_the_line_by_the_picker_says_all_done_only_when_it_is(self):
        slow = self.file("slow.xm", read_bytes(Path(ARGS.fixtures) / "slow.xm"))
        demo = self.file("demo.xm", read_bytes(ARGS.demo))
        self.pick(slow, demo)
        added = self.driver.find_element(By.ID, "added")
        self.assertEqual(added.text, "Added 2 files; 2 converting.")
        self.wait_until(lambda: len(self.entries()) == 2)
        time.sleep(0.3)
        self.assertNotIn("all done", added.text)
        self.part(self.entries()[0], "cancel").click()
        self.wait_until(lambda: added.text == "Added 2 files; all done.")

    def test_cancel_ends_a_slow_conversion_and_the_next_files_convert(self):
        slow = self.file("slow.xm", read_bytes(Path(ARGS.fixtures) / "slow.xm"))
        gone = self.file("gone.xm", read_bytes(ARGS.demo))
        demo = self.file("demo.xm", read_bytes(ARGS.demo))
        self.pick(slow, gone, demo)
        # A file that the browser can no longer read when its turn comes.
        gone.unlink()
        entries = self.entries()
        self.wait_until(lambda: self.part(entries[0], "state-text").text == "Converting…")
        self.assertTrue(self.part(entries[0], "progress").is_displayed())
        self.assertEqual(self.part(entries[1], "state-text").text, "Waiting")
        time.sleep(1)  # well into the conversion, which takes many seconds
        self.assertEqual(self.part(entries[0], "state-text").text, "Converting…")

        cancel_button = self.part(entries[0], "cancel")
        self.assertEqual(cancel_button.text, "Cancel")
        cancel_button.click()
        # The slow conversion really ends: the files after it are done at
        # once, not after it (it runs for many seconds more).
        entries = self.wait_for_entries(3, seconds=4)
        self.assertEqual(self.part(entries[0], "state-text").text, "Cancelled")
        self.assertFalse(self.part(entries[0], "result").is_displayed())
        self.assertEqual(self.messages(entries[1]), [("Error: Can't read file gone.xm", CANNOT_READ)])
        self.assertEqual(self.download(entries[2]), ("demo.asm", read_bytes(ARGS.golden)))
        # The interface works on with the new worker.
        self.assertEqual(self.convert(read_bytes(ARGS.demo), "demo.xm")["status"], 0)

    def test_a_waiting_file_cancelled_leaves_each_other_file_its_own_answer(self):
        # The first takes a second or two; those behind it are posted to
        # the worker meanwhile, and the next one is cancelled there.
        steady = self.file("steady.xm", read_bytes(Path(ARGS.fixtures) / "steady.xm"))
        clean = self.file("clean.xm", read_bytes(Path(ARGS.fixtures) / "clean.xm"))
        demo = self.file("demo.xm", read_bytes(ARGS.demo))
        tune = self.file("tune.xm", read_bytes(Path(ARGS.fixtures) / "tune.xm"))
        self.pick(steady, clean, demo, tune)
        self.wait_until(lambda: len(self.entries()) == 4)
        entries = self.entries()
        self.wait_until(lambda: self.part(entries[0], "state-text").text == "Converting…")
        self.part(entries[1], "cancel").click()
        entries = self.wait_for_entries(4, seconds=60)
        self.assertEqual(self.text_of(self.part(entries[1], "state-text")), "Cancelled")
        self.assertEqual(self.text_of(self.part(entries[0], "download")), "Download steady.asm")
        self.assertEqual(self.download(entries[2]), ("demo.asm", read_bytes(ARGS.golden)))
        tune_text = self.convert(read_bytes(Path(ARGS.fixtures) / "tune.xm"), "tune.xm")["songText"]
        self.assertEqual(self.download(entries[3]), ("tune.asm", tune_text.encode("ascii")))

    def test_an_entry_opened_while_it_converts_draws_itself_when_it_ends(self):
        slow = self.file("slow.xm", read_bytes(Path(ARGS.fixtures) / "slow.xm"))
        demo = self.file("demo.xm", read_bytes(ARGS.demo))
        self.pick(slow, demo)
        entries = self.entries()
        self.wait_until(lambda: self.part(entries[0], "state-text").text == "Converting…")
        # Opened while it waits for its turn: nothing to draw yet.
        self.part(entries[1], "fold").click()
        self.assertEqual(self.part(entries[1], "fold").get_attribute("aria-expanded"), "true")
        self.part(entries[0], "cancel").click()
        self.wait_until(lambda: self.part(entries[1], "download").text == "Download demo.asm", 20)
        self.assertTrue(self.part(entries[1], "result").is_displayed())
        self.assertTrue(entries[1].find_elements(By.CSS_SELECTOR, ".summary .size"))
        self.wait_until(lambda: entries[1].find_elements(By.CSS_SELECTOR, ".grid tbody tr"))

    def test_the_page_answers_while_a_conversion_runs(self):
        self.pick(self.file("slow.xm", read_bytes(Path(ARGS.fixtures) / "slow.xm")))
        entry = self.entries()[0]
        self.wait_until(lambda: self.part(entry, "state-text").text == "Converting…")
        started = time.monotonic()
        self.assertEqual(self.driver.execute_script("return 6 * 7"), 42)
        self.assertLess(time.monotonic() - started, 1.0)
        if self.has_focus():
            self.part(entry, "cancel").send_keys(Keys.ENTER)  # from the keyboard
        else:
            step_skipped(self, "Cancel from the keyboard, clicked instead: " + NO_FOCUS)
            self.part(entry, "cancel").click()
        self.wait_until(lambda: self.part(entry, "state-text").text == "Cancelled", 20)


class requests(browser_case):
    def test_nothing_but_the_page_is_requested_and_the_policy_forbids_the_rest(self):
        policy = self.driver.find_element(
            By.CSS_SELECTOR, 'meta[http-equiv="Content-Security-Policy"]').get_attribute("content")
        self.assertTrue(policy.startswith("default-src 'none';"), policy)
        self.assertNotIn("unsafe-inline", policy)

        # Use the page fully: pick, convert, warn, fail, download.
        demo = self.file("demo.xm", read_bytes(ARGS.demo))
        warned = self.file("warned.xm", read_bytes(Path(ARGS.fixtures) / "warnings.xm"))
        bad = self.file("bad.xm", b"nothing")
        self.pick(demo, warned, bad)
        entries = self.wait_for_entries(3)
        self.download(entries[0])
        # The policy holds: a request that the page's script tried would be refused.
        refused = self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            fetch('https://example.org/').then(() => done('fetched'), () => done('refused'));
            """)
        self.assertEqual(refused, "refused")

        if self.driver.engine != "chromium":
            step_skipped(self, "only Chromium's DevTools log every request; here the policy "
                               "(checked above) is what forbids them")
            return
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        others = [u for u in urls if u != self.page_url and not u.startswith("blob:")
                  and u != "https://example.org/"]
        self.assertEqual(others, [])
        self.assertIn(self.page_url, urls)
        errors = [e["message"] for e in self.driver.get_log("browser")
                  if e["level"] == "SEVERE" and "example.org" not in e["message"]]
        self.assertEqual(errors, [])


    def test_the_page_leaves_no_name_on_the_window_but_its_interface(self):
        """Each part of the page is a module: none of their top-level names
        is the window's, and window.xm2ravlo is."""
        web = Path(__file__).resolve().parents[2] / "web"
        names = set()
        for module in web.glob("*.js"):
            if module.name in ("make-page.js", "worker.js", "player_worker.js"):
                continue
            names.update(re.findall(
                r"^(?:export\s+)?(?:async\s+)?(?:function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)",
                module.read_text(encoding="utf-8"), re.M))
        self.assertGreater(len(names), 100)
        own = self.driver.execute_script("return Object.getOwnPropertyNames(window)")
        self.assertEqual(sorted(names & set(own)), [])
        self.assertIn("xm2ravlo", own)


KINDS = ["note_past_fourth_channel", "note_too_high", "drum_overridden", "instrument_ignored",
         "effect_dropped", "volume_dropped", "instrument_unnamed", "speed_differs",
         "flow_effect_dropped"]


def counts(**nonzero):
    return {kind: nonzero.get(kind, 0) for kind in KINDS}


def place(kind, pattern, row, channel):
    return {"kind": kind, "pattern": pattern, "row": row, "channel": channel}


def block(number, rows, played_at, speed, tempo, bpm, row_ms, masks, tracker, losses, size,
          speed_row=0, stored=True, speed_in_range=True, same_as=None):
    return {"number": number, "rows": rows, "stored": stored, "played_at": played_at,
            "speed": speed, "tempo": tempo, "bpm": bpm, "row_ms": row_ms,
            "speed_in_range": speed_in_range, "speed_row": speed_row, "masks": masks,
            "tracker_speeds": sorted({s for s, _, _ in tracker}),
            "tracker_tempo_bpm": [[t, b] for _, (t, b), _ in tracker],
            "tracker_row_ms": [ms for _, _, ms in tracker], "losses": losses,
            "bytes": size, "same_as": same_as}


# Finds, for every text that the page shows in an element, its colour and
# the colour behind it (the nearest background that is not transparent),
# and gives the lowest contrast found, with where; and the contrast of the
# focus ring against the backgrounds it is drawn on.
CONTRAST = """
function channels(color) {
    const [r, g, b, a] = color.match(/[\\d.]+/g).map(Number);
    return { rgb: [r, g, b], alpha: a === undefined ? 1 : a };
}
function luminance([r, g, b]) {
    const f = (c) => (c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
}
function ratio(a, b) {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
}
function behind(element) {
    for (let e = element; e; e = e.parentElement) {
        const back = channels(getComputedStyle(e).backgroundColor);
        if (back.alpha === 1) return back.rgb;
    }
    return channels(getComputedStyle(document.documentElement).backgroundColor).rgb;
}
let lowest = [99, ''];
for (const element of document.querySelectorAll('body *')) {
    const own = [...element.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    if (!own || !element.getClientRects().length) continue;
    const style = getComputedStyle(element);
    if (style.visibility === 'hidden') continue;
    const value = ratio(channels(style.color).rgb, behind(element));
    if (value < lowest[0]) lowest = [value, element.className + ' ' + element.textContent.slice(0, 30)];
}
const ring = channels(getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()
    .replace(/^#(..)(..)(..)$/, (m, r, g, b) => 'rgb(' + [r, g, b].map((h) => parseInt(h, 16)) + ')')).rgb;
let ring_lowest = 99;
for (const name of ['--panel', '--back', '--stripe', '--lost', '--row-lost']) {
    const hex = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    const rgb = hex.match(/^#(..)(..)(..)$/).slice(1).map((h) => parseInt(h, 16));
    ring_lowest = Math.min(ring_lowest, ratio(ring, rgb));
}
return [lowest[0], lowest[1], ring_lowest];
"""


class report(browser_case):
    """The report of losses.xm, which loses something of every kind but the
    ninth, and of form.xm, whose form changes."""

    def losses_module(self):
        return read_bytes(Path(ARGS.fixtures) / "losses.xm")

    def open_losses(self):
        self.pick(self.file("losses.xm", self.losses_module()))
        entry = self.wait_for_entries(1)[0]
        self.open_entry(entry)
        self.wait_for_grid(entry)
        return entry

    def wait_for_grid(self, entry):
        self.wait_until(lambda: entry.find_elements(By.CSS_SELECTOR, ".grid tbody tr"))

    def grid(self, entry):
        return self.driver.execute_script(
            """
            return Array.from(arguments[0].querySelectorAll('.grid tr'),
                              (row) => Array.from(row.cells,
                                                  (cell) => (cell.querySelector('.label') || cell).textContent));
            """, entry)

    def reason(self, entry):
        return entry.find_element(By.CSS_SELECTOR, ".pattern-view .reason").text

    def test_the_interface_gives_the_report(self):
        result = self.convert(self.losses_module(), "losses.xm")
        self.assertEqual(result["status"], 0)
        self.assertEqual(result["report"], {
            "order": [0, 1],
            "loop_position": 1,
            "restart_position": 1,
            "losses": counts(note_past_fourth_channel=1, note_too_high=1, drum_overridden=1,
                             instrument_ignored=1, effect_dropped=2, volume_dropped=2,
                             instrument_unnamed=1, speed_differs=3),
            "patterns": [
                # Tempo 5 from row 3 on: the tracker plays rows 0 to 2 at the
                # header's tempo 6.
                block(0, 4, [0], 14, 5, 125, 100, [1, 1, 1, 1],
                      [(14, (5, 125), 100), (17, (6, 125), 120)],
                      counts(note_past_fourth_channel=1, drum_overridden=1, instrument_ignored=1,
                             effect_dropped=1, volume_dropped=1, instrument_unnamed=1,
                             speed_differs=3), 23, speed_row=3),
                # Speed, 4 masks, 4 note bytes a row and one for a drum
                # (rows 1 of 00 and 0 of 01), the end marker.
                block(1, 3, [1], 14, 5, 125, 100, [1, 1, 1, 15], [(14, (5, 125), 100)],
                      counts(note_too_high=1, effect_dropped=1, volume_dropped=1), 19),
            ],
            # Channel 1's note 70 fits one octave down.
            "octave_advice": [None, {"octaves_down": 1, "kept": 1, "kept_now": 0, "notes": 1},
                              None, None],
            "places": [
                place("speed_differs", 0, 0, None),
                place("note_past_fourth_channel", 0, 0, 4), place("volume_dropped", 0, 0, 5),
                place("speed_differs", 0, 1, None),
                place("instrument_ignored", 0, 1, 0), place("drum_overridden", 0, 1, 1),
                place("speed_differs", 0, 2, None),
                place("effect_dropped", 0, 2, 0), place("instrument_unnamed", 0, 2, 4),
                place("volume_dropped", 1, 0, 0), place("effect_dropped", 1, 0, 4),
                place("note_too_high", 1, 1, 1),
            ],
            # The volumes, two order words and the two words after them.
            "head_bytes": 12,
            "bytes": 12 + 23 + 19,
            "compact_bytes": 12 + 23 + 19,
            "savings": {"never_played": [], "never_played_bytes": 0, "repeated": []},
            "places_total": 12,
            "instruments": {"stated": 0, "whole": 0},
        })
        # A missing pattern's block, and no report after an error.
        demo = self.convert(read_bytes(ARGS.demo), "demo.xm")["report"]
        self.assertEqual([p["number"] for p in demo["patterns"]], [0, 1, 2])
        self.assertEqual(self.convert(b"", "empty.xm")["report"], None)
        warned = self.convert(read_bytes(Path(ARGS.fixtures) / "warnings.xm"), "w.xm")["report"]
        self.assertEqual([(p["number"], p["stored"], p["rows"], p["speed_in_range"], p["tempo"],
                           p["bpm"], p["speed_row"]) for p in warned["patterns"]],
                         [(0, True, 4, False, 0, 125, 2), (3, False, 64, False, 0, 125, 0)])
        form = self.convert(read_bytes(Path(ARGS.fixtures) / "form.xm"), "form.xm")["report"]
        self.assertEqual(form["losses"], counts(flow_effect_dropped=2, note_past_fourth_channel=2,
                                                volume_dropped=1))

    def test_the_fix_for_the_player_makes_an_entry_that_plays_and_downloads(self):
        fixture = Path(ARGS.fixtures) / "fix.xm"
        self.pick(self.file("fix.xm", read_bytes(fixture)))
        entry = self.wait_for_entries(1)[0]
        self.open_entry(entry)
        part = self.part(entry, "fix")
        self.wait_until(lambda: "Make fix.fixed.xm" in part.text)
        lines = self.driver.execute_script(
            "return [...arguments[0].querySelectorAll('h3, .fix-lines > p:not(.actions), legend, "
            "label, button')].map((e) => e.textContent.trim())", part)
        self.assertEqual(lines, [
            "Fix for the player",
            "libopenmpt, which this page plays with, plays the fixed module the same, sample for "
            "sample; Schism Tracker and libxmp may end some songs elsewhere.",
            "Order: the song as a tracker plays it, in 3 positions, restart position 00; "
            "jumps, breaks, loops and delays dropped 1 → 0.",
            "Speed: one speed a block, 1 cut, 0 F effects added; rows at another speed 2 → 0.",
            "Octaves, by choice: the player plays these instruments lower instead of dropping "
            "their notes",
            "Instrument 1: down one octave, 3 of its 3 notes kept (2 now)",
            "Instrument 2: down two octaves, 2 of its 2 notes kept (0 now)",
            "Make fix.fixed.xm"])

        # Only the box ticked moves its instrument.
        fixed = self.make_fixed(entry, [2])
        self.assertEqual(self.texts([fixed], "name"), ["fix.fixed.xm"])
        self.open_entry(fixed)
        origin = self.part(fixed, "fix")
        self.wait_until(lambda: "Made from" in origin.text)
        self.assertEqual(self.driver.execute_script(
            "return [...arguments[0].querySelectorAll('.fix-lines > p')]"
            ".map((e) => e.textContent)", origin), [
            "Made from fix.xm with the fixes order, speed, octaves.",
            "Instrument 2 moved down two octaves.",
            "What the player drops, before and after: jumps, breaks, loops and delays dropped "
            "1 → 0; rows at another speed 2 → 0; notes above C-5 3 → 1."])
        # Instrument 1's C-6, not moved, is the one change left.
        self.assertEqual(self.texts([fixed], "summary-result"), ["Converted · 1 change"])
        self.assertEqual(origin.find_elements(By.CSS_SELECTOR, ".fix-warnings"), [])
        module, song = self.programs_fixed(fixture, "--fix=order,speed,octaves", "--octaves", "2")
        self.assertEqual(self.download(fixed, "module"), ("fix.fixed.xm", module))
        self.assertEqual(self.download(fixed), ("fix.fixed.asm", song))
        self.assertEqual(self.part(fixed, "kept").text, "Download fix.fixed.kept.xm")
        # It plays as any entry does.
        play = self.part(fixed, "play")
        play.click()
        if self.driver.engine != "chromium":
            step_skipped(self, "this engine's headless audio does not run on this machine")
            return
        self.wait_until(lambda: self.part(fixed, "readout").text.startswith("Position"), 10)
        self.assertEqual(play.text, "Pause")
        play.click()

    def test_a_fixed_entry_says_the_warnings_that_the_fix_takes_away(self):
        self.pick(self.file("warnings.xm", read_bytes(Path(ARGS.fixtures) / "warnings.xm")))
        entry = self.wait_for_entries(1)[0]
        self.open_entry(entry)
        fixed = self.make_fixed(entry)
        self.open_entry(fixed)
        line = self.part(fixed, "fix")
        self.wait_until(lambda: line.find_elements(By.CSS_SELECTOR, ".fix-warnings"))
        self.assertEqual(self.text_of(line.find_element(By.CSS_SELECTOR, ".fix-warnings")),
                         "The converter’s warnings 4 → 0; the fixed module no longer gives: "
                         "Restart position is out of range; Tempo or BPM is out of range (2); "
                         "Pattern 03 is not stored; written as 64 empty rows.")

    def test_the_programs_json_is_the_pages_report(self):
        """The same report, written by the same function, for the same
        modules; both follow the published schema."""
        paths = [Path(ARGS.fixtures) / name for name in
                 ["warnings.xm", "losses.xm", "clean.xm", "form.xm", "tune.xm", "repeats.xm"]]
        paths.append(Path(ARGS.demo))
        status, output = self.program("--json", "--places", *paths)
        self.assertEqual(status, 0)
        document = json.loads(output)
        schema = json.loads(Path(ARGS.schema).read_text(encoding="utf-8"))
        self.assertEqual([e.message for e in
                          jsonschema.Draft202012Validator(schema).iter_errors(document)], [])
        report_schema = jsonschema.Draft202012Validator(
            {"$ref": "#/$defs/report", "$defs": schema["$defs"]})
        self.assertEqual(len(document["files"]), len(paths))
        for path, entry in zip(paths, document["files"]):
            page = self.convert(read_bytes(path), path.name)
            self.assertEqual((page["status"], page["messages"]),
                             (entry["status"], entry["messages"]), path.name)
            self.assertEqual(page["report"], entry["report"], path.name)
            self.assertEqual([e.message for e in report_schema.iter_errors(page["report"])], [],
                             path.name)
        # The check sees a report that breaks the schema.
        broken = dict(document["files"][0]["report"], bytes=-1)
        self.assertNotEqual(list(report_schema.iter_errors(broken)), [])

    def test_the_size_the_ways_to_save_and_the_compact_song_text(self):
        data = read_bytes(Path(ARGS.fixtures) / "repeats.xm")
        self.pick(self.file("repeats.xm", data))
        entry = self.wait_for_entries(1)[0]
        self.open_entry(entry)
        self.assertEqual(entry.find_element(By.CSS_SELECTOR, ".summary .size").text,
                         "Song text: 50 bytes once assembled")
        self.assertEqual([li.text for li in entry.find_elements(By.CSS_SELECTOR, ".savings li")], [
            "Pattern 02 is never played: its block takes 10 bytes.",
            "Pattern 01 is the same as 00 once converted: playing 00 in its place saves 14 bytes."])
        self.assertEqual(self.part(entry, "compact").text,
                         "Download repeats.compact.asm: 26 bytes instead of 50")
        self.assertEqual([o.text for o in Select(entry.find_element(
            By.CSS_SELECTOR, ".pattern-view select")).options],
            ["p00 · 4 places · 14 bytes", "p01 · 4 places · 14 bytes", "p02 · 0 places · 10 bytes"])
        # The download is the program's compact song text.
        program_copy = self.work / "program" / "repeats.xm"
        program_copy.parent.mkdir()
        program_copy.write_bytes(data)
        self.assertEqual(self.program("--compact", program_copy)[0], 0)
        name, saved = self.download(entry, "compact")
        self.assertEqual(name, "repeats.compact.asm")
        self.assertEqual(saved, (program_copy.parent / "repeats.compact.asm").read_bytes())
        # No such download where nothing would be saved.
        self.pick(self.file("clean.xm", read_bytes(Path(ARGS.fixtures) / "clean.xm")))
        clean = self.wait_for_entries(2)[1]
        self.open_entry(clean)
        self.assertFalse(self.part(clean, "compact").is_displayed())
        self.assertEqual(clean.find_elements(By.CSS_SELECTOR, ".savings li"), [])

    def test_summary_lines_largest_first_with_letters_and_advice(self):
        entry = self.open_losses()
        self.assertEqual(self.part(entry, "summary-result").text, "Converted · 12 changes")
        self.assertEqual([b.text for b in entry.find_elements(By.CSS_SELECTOR, ".kinds button")], [
            "S Rows played at another speed than in the tracker: 3",
            "E Effects other than F: 2", "V Volume column entries: 2",
            "C Notes in channels past the fourth: 1", "H Notes above C-5: 1",
            "D Drums replaced by a later channel’s drum in the same row: 1",
            "I Instruments other than the first of their channel in the pattern: 1",
            "U Instrument bytes above 128: 1"])
        self.assertEqual([li.text for li in entry.find_elements(By.CSS_SELECTOR, ".advice li")],
                         ["Channel 2: 1 of its 1 note is above C-5. Moved down one octave, "
                          "it fits."])
        # The song text is folded away.
        self.assertFalse(self.driver.execute_script("return arguments[0].open",
                                                    self.part(entry, "song-fold")))
        self.assertFalse(self.part(entry, "song").is_displayed())

    def test_a_full_cell_and_its_letters_with_channels_from_1(self):
        entry = self.open_losses()
        self.assertEqual(self.grid(entry), [
            # The drum stands with the channels that the player plays; the
            # volume column as FastTracker 2 draws it (0x40 is volume 30).
            ["Row", "1", "2", "3", "4", "Drum", "5", "6"],
            ["00S", "C-4 01 30 ...", "--- .. .. ...", "--- .. .. ...", "--- .. .. ...", "..",
             "C#4C 03 .. ...", "--- .. 20V ..."],
            ["01S", "C#4 02I .. ...", "--- 09D .. ...", "--- .. .. ...", "--- .. .. ...", "0a",
             "--- .. .. ...", "--- 0a .. ..."],
            ["02S", "D-4 01 .. A04E", "--- .. .. ...", "--- .. .. ...", "--- .. .. ...", "..",
             "--- c8U .. ...", "--- .. .. ..."],
            ["03", "=== .. .. ...", "--- .. .. ...", "--- .. .. ...", "--- .. .. ...", "..",
             "--- .. .. ...", "--- .. .. F05"],
        ])
        headers = entry.find_elements(By.CSS_SELECTOR, ".grid thead th")
        self.assertEqual([h.get_attribute("aria-label") for h in headers[6:8]],
                         ["Channel 5, not played", "Channel 6, not played"])
        self.assertEqual([c.get_attribute("class") or "" for c in headers[1:7]],
                         ["", "", "", "", "kept-column", "not-played"])
        about = entry.find_element(By.CSS_SELECTOR, ".about").text
        self.assertIn("Spd 5 · BPM 125 (100 ms a row) · player speed #0e (14)", about)
        masks = self.driver.execute_script(
            "return Array.from(arguments[0].rows, (r) => Array.from(r.cells, (c) => c.textContent))",
            entry.find_element(By.CSS_SELECTOR, ".masks"))
        self.assertEqual(masks[1], ["1", "#01", "00000001", "01"])
        # The masks fold under "Player data"; the player speed is explained
        # with the pattern's numbers.
        self.assertEqual(self.driver.execute_script(
            "return arguments[0].closest('details').querySelector('summary').textContent",
            entry.find_element(By.CSS_SELECTOR, ".masks")), "Player data")
        self.assertIn("here 5 × 2500 ÷ 125 ÷ 7 = 14.",
                      entry.find_element(By.CSS_SELECTOR, ".about .explained").text)
        self.assertEqual(self.text_of(entry.find_element(By.CSS_SELECTOR, ".keeps summary")),
                         "What the player keeps")
        # The chooser gives each pattern's places and bytes.
        self.assertEqual([o.text for o in Select(entry.find_element(
            By.CSS_SELECTOR, ".pattern-view select")).options],
            ["p00 · 9 places · 23 bytes", "p01 · 3 places · 19 bytes"])

    def test_the_cursor_shows_after_a_click_and_rows_keep_one_height(self):
        entry = self.open_losses()
        # Rows 0 to 2 carry marks, row 3 none.
        heights = self.driver.execute_script(
            "return Array.from(arguments[0].querySelectorAll('.grid tbody tr'),"
            " (r) => r.getBoundingClientRect().height)", entry)
        self.assertLessEqual(max(heights) - min(heights), 0.5, heights)
        cell = entry.find_elements(By.CSS_SELECTOR, ".grid tbody tr")[3].find_elements(
            By.CSS_SELECTOR, "td")[0]
        cell.click()
        self.assertEqual(cell.get_attribute("tabindex"), "0")
        style = lambda element, name: self.driver.execute_script(
            "return getComputedStyle(arguments[0])[arguments[1]]", element, name)
        self.assertNotEqual(style(cell, "boxShadow"), "none")
        # The reason line is the cursor's, and a picked place is drawn
        # unlike the focus ring.
        self.assertEqual(self.reason(entry), "")
        entry.find_element(By.CSS_SELECTOR, '[data-kind="note_too_high"]').click()
        entry.find_element(By.CSS_SELECTOR, '.place-list [role="option"]').click()
        self.wait_until(lambda: entry.find_elements(By.CSS_SELECTOR, ".grid .picked"))
        picked = entry.find_element(By.CSS_SELECTOR, ".grid .picked")
        self.assertEqual(style(picked, "outlineStyle"), "dotted")
        self.assertTrue(self.reason(entry).startswith("Channel 2, row 01: note above C-5"))

    def test_the_grid_is_one_tab_stop_moved_by_the_arrow_keys(self):
        entry = self.open_losses()
        grid = entry.find_element(By.CSS_SELECTOR, ".grid")
        self.assertEqual(grid.get_attribute("role"), "grid")
        cell = self.tab_stop(grid)
        self.assertEqual((cell.text, cell.get_attribute("role")), ("C-4 01 30 ...", "gridcell"))
        self.driver.execute_script("arguments[0].focus()", cell)
        steps = [(Keys.ARROW_RIGHT, "--- .. .. ..."), (Keys.ARROW_DOWN, "--- 09D .. ..."),
                 (Keys.END, "--- 0a .. ..."), (Keys.HOME, "01S"), (Keys.PAGE_DOWN, "03"),
                 (Keys.ARROW_LEFT, "03"), (Keys.PAGE_UP, "00S")]
        if not self.has_focus():
            step_skipped(self, "keys sent as the page's events: " + NO_FOCUS)
        for key, text in steps:
            self.key(self.tab_stop(grid), key)
            self.assertEqual(self.tab_stop(grid).text, text, key)
        if self.has_focus():
            self.assertEqual(self.driver.switch_to.active_element, self.tab_stop(grid))
            self.assertEqual(self.reason(entry), "The tracker plays this row at Spd 6 · BPM 125 "
                             "(120 ms a row); the player plays the whole pattern at Spd 5 · "
                             "BPM 125 (100 ms a row).")
        # From the grid, one Tab backwards leaves it.
        self.assertEqual(len(grid.find_elements(By.CSS_SELECTOR, '[tabindex="0"]')), 1)

    def test_a_picked_place_shows_its_cell_and_the_reason_stays_in_view(self):
        self.driver.set_window_size(1000, 700)
        entry = self.open_losses()
        entry.find_element(By.CSS_SELECTOR, '[data-kind="note_too_high"]').click()
        listbox = entry.find_element(By.CSS_SELECTOR, '.place-list[role="listbox"]')
        self.assertEqual(listbox.get_attribute("tabindex"), "0")
        options = listbox.find_elements(By.CSS_SELECTOR, '[role="option"]')
        self.assertEqual([o.text for o in options], ["pattern 01, row 01, channel 2"])
        self.assertEqual(options[0].find_elements(By.CSS_SELECTOR, "[tabindex]"), [])
        options[0].click()
        self.wait_until(lambda: Select(entry.find_element(By.CSS_SELECTOR, ".pattern-view select"))
                        .first_selected_option.text == "p01 · 3 places · 19 bytes")
        self.wait_until(lambda: entry.find_elements(By.CSS_SELECTOR, ".grid .picked"))
        picked = entry.find_element(By.CSS_SELECTOR, ".grid td.picked")
        self.assertEqual(picked.text, "A-5H 01 .. ...")
        self.assertEqual(self.reason(entry), "Channel 2, row 01: note above C-5.")
        # The reason line is in the window, above the grid.
        reason = entry.find_element(By.CSS_SELECTOR, ".pattern-view .reason")
        top, bottom, height = self.driver.execute_script(
            "const r = arguments[0].getBoundingClientRect();"
            "return [r.top, r.bottom, window.innerHeight]", reason)
        self.assertGreaterEqual(top, 0)
        self.assertLessEqual(bottom, height)
        if self.has_focus():
            self.assertEqual(self.driver.switch_to.active_element, picked)
        # The order list marks the position shown.
        shown = entry.find_elements(By.CSS_SELECTOR, '.positions [aria-current="true"]')
        self.assertEqual([b.text for b in shown], ["01: p01"])

    def test_long_lists_are_one_listbox_paged(self):
        entry = self.open_losses()
        entry.find_element(By.CSS_SELECTOR, '[data-kind="speed_differs"]').click()
        listbox = entry.find_element(By.CSS_SELECTOR, '.place-list')
        self.assertEqual([o.text for o in listbox.find_elements(By.CSS_SELECTOR, "li")],
                         ["pattern 00, row 00", "pattern 00, row 01", "pattern 00, row 02"])
        self.driver.execute_script("arguments[0].focus()", listbox)
        self.key(listbox, Keys.ARROW_DOWN)
        self.key(listbox, Keys.ARROW_DOWN)
        active = listbox.get_attribute("aria-activedescendant")
        self.assertEqual(self.driver.find_element(By.ID, active).text, "pattern 00, row 02")
        self.key(listbox, Keys.ENTER)
        self.wait_until(lambda: entry.find_elements(By.CSS_SELECTOR, ".grid .picked"))
        picked = entry.find_element(By.CSS_SELECTOR, ".grid .picked")
        self.assertEqual((picked.tag_name, picked.text), ("th", "02S"))

    def test_speeds_in_the_trackers_terms_and_the_legend(self):
        entry = self.open_losses()
        self.assertEqual(entry.find_element(By.CSS_SELECTOR, ".about .speed").text,
                         "Spd 5 · BPM 125 (100 ms a row) · player speed #0e (14); in the tracker "
                         "Spd 5 · BPM 125 (100 ms a row), Spd 6 · BPM 125 (120 ms a row)")
        legend = entry.find_element(By.CSS_SELECTOR, ".pattern-view .legend")
        self.assertEqual([t.text for t in legend.find_elements(By.TAG_NAME, "dt")],
                         ["C", "H", "D", "I", "E", "V", "U", "S", "J"])
        self.assertEqual(legend.find_elements(By.TAG_NAME, "dd")[-1].text,
                         "Jumps, breaks, loops and delays")

    def test_form_changes_marked_in_the_summary_the_order_list_and_the_cells(self):
        self.pick(self.file("form.xm", read_bytes(Path(ARGS.fixtures) / "form.xm")))
        entry = self.wait_for_entries(1)[0]
        self.open_entry(entry)
        self.wait_for_grid(entry)
        self.assertIn("J Jumps, breaks, loops and delays: 2. The player plays the song in "
                      "another order or length.",
                      [b.text for b in entry.find_elements(By.CSS_SELECTOR, ".kinds button")])
        self.assertEqual([b.text for b in entry.find_elements(By.CSS_SELECTOR, ".positions button")],
                         ["00: p00J", "01: p01J", "02: p00J"])
        self.assertEqual(self.grid(entry)[2][7], "--- .. .. B02J")  # channel 6, after the drum
        self.assertEqual(self.tab_stop(entry.find_element(By.CSS_SELECTOR, ".positions")).text,
                         "00: p00J")

    def test_no_sideways_scroll_on_a_phone_and_the_row_numbers_stay(self):
        self.driver.set_window_size(390, 844)
        self.pick(self.file("form.xm", read_bytes(Path(ARGS.fixtures) / "form.xm")),
                  self.file("losses.xm", self.losses_module()))
        entries = self.wait_for_entries(2)
        for entry in entries:
            self.open_entry(entry)
            self.wait_for_grid(entry)
        width, inner = self.driver.execute_script(
            "return [document.documentElement.scrollWidth, window.innerWidth]")
        if self.driver.engine == "webkit":
            step_skipped(self, "WebKit's MiniBrowser window is no narrower than %d px; the page "
                               "is checked at that width" % inner)
        else:
            self.assertEqual(inner, 390)
        self.assertLessEqual(width, inner)
        box = entries[0].find_element(By.CSS_SELECTOR, ".grid-box")
        row = entries[0].find_element(By.CSS_SELECTOR, ".grid tbody th")
        left = self.driver.execute_script(
            "arguments[0].scrollLeft = 200; return [arguments[0].scrollLeft, "
            "arguments[1].getBoundingClientRect().left - arguments[0].getBoundingClientRect().left]",
            box, row)
        self.assertGreater(left[0], 0)  # the grid is wider than the phone
        self.assertLessEqual(abs(left[1]), 2)
        if inner > 512:
            return  # not a phone's width: the rest is checked in the other engines
        # The four channels that the player plays and its drum fit, with
        # the parts that it drops folded; each entry's grid, scrolled back.
        for entry in entries:
            fits = self.driver.execute_script(
                "const box = arguments[0]; box.scrollLeft = 0;"
                "const drum = box.querySelector('thead th.kept-column').getBoundingClientRect();"
                "return drum.right <= box.getBoundingClientRect().right + 1;",
                entry.find_element(By.CSS_SELECTOR, ".grid-box"))
            self.assertTrue(fits, self.text_of(self.part(entry, "name")))
        # Every control of the transport shown and the pattern chooser as
        # tall as a finger, the transport under a third of the screen (it was 43 %), and
        # no note's name broken across lines.
        heights = self.driver.execute_script("""
            const bar = document.querySelector('.player.docked');
            const controls = [...bar.querySelectorAll('button, input'),
                              ...document.querySelectorAll('.pattern-view select')];
            return [bar.getBoundingClientRect().height, window.innerHeight,
                    controls.filter((c) => c.getClientRects().length > 0 &&
                                           c.getBoundingClientRect().height < 44)
                        .map((c) => c.textContent || c.tagName),
                    [...document.querySelectorAll('.note-name')]
                        .filter((n) => n.getClientRects().length !== 1).map((n) => n.textContent),
                    document.querySelectorAll('.note-name').length]""")
        self.assertLess(heights[0], heights[1] * 0.3)
        self.assertEqual(heights[2], [])
        self.assertEqual(heights[3], [])
        self.assertGreater(heights[4], 0)

    def test_eight_channels_fit_a_wide_window(self):
        self.driver.set_window_size(1280, 900)
        self.pick(self.file("form.xm", read_bytes(Path(ARGS.fixtures) / "form.xm")))
        entry = self.wait_for_entries(1)[0]
        self.open_entry(entry)
        self.wait_for_grid(entry)
        box = entry.find_element(By.CSS_SELECTOR, ".grid-box")
        inner, page, wide, shown, channels = self.driver.execute_script(
            "return [window.innerWidth, document.documentElement.scrollWidth,"
            " arguments[0].scrollWidth, arguments[0].clientWidth,"
            " arguments[0].querySelectorAll('thead th[aria-label^=\"Channel\"]').length]", box)
        if inner < 1280 - 40:
            step_skipped(self, "the window is %d px wide, not 1280" % inner)
            return
        self.assertEqual(channels, 8)
        self.assertLessEqual(wide, shown)   # no sideways scroll in the grid
        self.assertLessEqual(page, inner)   # nor in the page

    def test_columns_keep_their_width_whatever_the_pattern(self):
        """Every pattern drawn, of an eight-channel module whose patterns
        differ in the marks they carry and of the real modules: each
        column's edges stay where they were, and eight channels fit."""
        self.driver.set_window_size(1280, 900)
        shared = Path(__file__).resolve().parents[3] / "shared" / "xm"
        names = [("marks.xm", read_bytes(Path(ARGS.fixtures) / "marks.xm"))]
        names += [(p.name, read_bytes(p)) for p in sorted(shared.glob("*.xm"))]
        if len(names) == 1 and os.environ.get("CI") == "true":
            self.fail("the real modules are not at %s" % shared)
        for name, data in names:
            with self.subTest(module=name):
                # One module at a time: each is removed once checked, so that
                # the page holds one entry's views, not those of six.
                for listed in self.entries():
                    self.part(listed, "remove").click()
                self.wait_until(lambda: not self.entries())
                self.pick(self.file(name, data))
                entry = self.wait_for_entries(1)[-1]
                self.open_entry(entry)
                self.wait_for_grid(entry)
                count = len(Select(entry.find_element(
                    By.CSS_SELECTOR, ".pattern-view select")).options)
                edges = []
                for index in range(count):
                    self.pick_pattern(entry, index)
                    self.wait_until(lambda: self.driver.execute_script(
                        "const grid = arguments[0].querySelector('.grid');"
                        "return grid && !arguments[0].querySelector('.grid-box')"
                        ".hasAttribute('aria-busy') && grid.getAttribute('aria-label')",
                        entry) == "Pattern " + Select(entry.find_element(
                            By.CSS_SELECTOR, ".pattern-view select")).options[index].text
                        .split(" ")[0][1:])
                    edges.append(self.driver.execute_script(
                        "return [...arguments[0].querySelectorAll('.grid thead th')]"
                        ".map((th) => Math.round(th.getBoundingClientRect().right))", entry))
                self.assertEqual([e for e in edges if e != edges[0]], [], name)
                box = entry.find_element(By.CSS_SELECTOR, ".grid-box")
                wide, shown, channels = self.driver.execute_script(
                    "return [arguments[0].scrollWidth, arguments[0].clientWidth,"
                    " arguments[0].querySelectorAll('thead th[aria-label^=\"Channel\"]').length]",
                    box)
                if self.driver.execute_script("return window.innerWidth") >= 1280 - 40 and \
                        channels <= 8:
                    self.assertLessEqual(wide, shown, name)

    def test_plain_words_under_the_programs_messages(self):
        warned = self.file("warned.xm", read_bytes(Path(ARGS.fixtures) / "warnings.xm"))
        short = self.file("x", read_bytes(ARGS.demo))
        cut = self.file("cut.xm", read_bytes(ARGS.demo)[:200])
        self.pick(warned, short, cut)
        entries = self.wait_for_entries(3)
        self.open_entry(entries[0])
        self.assertEqual(self.messages(entries[0]), [
            ("Warning: Restart position is out of range (pos:05)",
             "The restart position, 05, lies past the song’s 2 order positions: the player "
             "loops to the start, as trackers do."),
            ("Warning: Tempo or BPM is out of range (ptn:00 row:02)",
             "Pattern 00, row 02: tempo 0 at BPM 125 gives the player speed 0, outside 1 to 255."),
            ("Warning: Pattern 03 is not stored; written as 64 empty rows",
             "The order list plays pattern 03, which the module does not store: the player "
             "plays 64 empty rows there, as trackers do."),
            ("Warning: Tempo or BPM is out of range (ptn:03 row:00)",
             "Pattern 03, row 00: tempo 0 at BPM 125 gives the player speed 0, outside 1 to 255."),
        ])
        self.assertEqual(self.messages(entries[1]), [
            ("Error: File name x is too short",
             "The file’s name is too short to name the song text after it.")])
        self.assertEqual(self.messages(entries[2]), [
            ("Error: Module is truncated",
             "The file ends inside the module’s header: it was cut short, perhaps while it was "
             "saved or copied.")])

    def test_entries_fold_and_only_the_first_opens(self):
        demo = read_bytes(ARGS.demo)
        total = self.convert(demo, "demo.xm")["report"]["places_total"]
        self.pick(self.file("one.xm", demo), self.file("two.xm", demo), self.file("three.xm", demo))
        entries = self.wait_for_entries(3)
        self.assertEqual([self.part(e, "fold").get_attribute("aria-expanded") for e in entries],
                         ["true", "false", "false"])
        self.assertEqual(self.texts(entries, "summary-result"),
                         ["Converted · {:,} changes".format(total)] * 3)
        # Nothing is drawn for a folded entry.
        self.assertEqual(entries[1].find_elements(By.CSS_SELECTOR, ".grid, .kinds"), [])
        self.part(entries[1], "fold").click()
        self.wait_for_grid(entries[1])
        self.part(entries[0], "fold").click()
        self.assertFalse(self.part(entries[0], "body").is_displayed())
        # Its head line stays on screen, once the page has drawn it folded.
        self.wait_until(lambda: self.part(entries[0], "name").text == "one.xm")

    def test_focus_after_remove(self):
        demo = read_bytes(ARGS.demo)
        self.pick(self.file("one.xm", demo), self.file("two.xm", demo), self.file("three.xm", demo))
        entries = self.wait_for_entries(3)
        # The first, opened, has drawn its fix part, which grows once worked out.
        self.wait_until(lambda: "Working out" not in self.part(entries[0], "fix").text)

        def focused():
            return self.driver.execute_script(
                "const e = document.activeElement; return e.id || e.textContent")
        self.part(entries[1], "remove").click()
        self.assertEqual(focused(), "three.xm")
        self.part(entries[2], "remove").click()
        self.assertEqual(focused(), "one.xm")
        self.part(entries[0], "remove").click()
        self.assertEqual(focused(), "files")

    def test_a_file_cut_short_inside_its_instruments_says_so(self):
        data = read_bytes(Path(ARGS.fixtures) / "tune.xm")
        self.pick(self.file("cut.xm", data[:-1]))
        entry = self.wait_for_entries(1)[0]
        self.wait_until(lambda: self.part(entry, "summary-result").text.startswith("Converted"))
        self.assertTrue(self.part(entry, "summary-result").text.endswith(
            " · the file ends inside its instruments"), self.part(entry, "summary-result").text)
        self.open_entry(entry)
        self.assertEqual(entry.find_element(By.CSS_SELECTOR, ".summary .cut-short").text,
                         "The file ends inside its instruments: 1 of its 2 instruments is "
                         "whole. The song text is whole; the kept module and what a player "
                         "plays lack the rest.")
        # The song text is the whole file's.
        self.assertEqual(self.convert(data[:-1], "cut.xm")["songText"],
                         self.convert(data, "tune.xm")["songText"])

    def test_a_module_that_loses_nothing_says_so(self):
        clean = self.file("clean.xm", read_bytes(Path(ARGS.fixtures) / "clean.xm"))
        self.pick(clean)
        entry = self.wait_for_entries(1)[0]
        self.wait_for_grid(entry)
        self.assertEqual(entry.find_element(By.CSS_SELECTOR, ".summary .nothing-lost").text,
                         "Nothing: every note, drum, instrument, effect and volume of this "
                         "module reaches the song text.")
        self.assertEqual(self.part(entry, "summary-result").text, "Converted · no changes")
        self.assertEqual(len(entry.find_elements(By.CSS_SELECTOR, ".grid tbody tr")), 4)
        self.assertEqual(entry.find_elements(By.CSS_SELECTOR, ".grid .lost"), [])
        # Nothing to fix either: no Make, which would list a copy.
        part = self.part(entry, "fix")
        self.wait_until(lambda: "Nothing to fix" in part.text)
        self.assertEqual(self.driver.execute_script(
            "return [...arguments[0].querySelectorAll('.fix-lines > p')]"
            ".map((e) => e.textContent).slice(1)", part), [
            "Order: nothing to change; a tracker plays the order list as it stands.",
            "Speed: nothing to change; each pattern plays at one speed from its first row.",
            "Nothing to fix: the fixed module would be the same as this one."])
        self.assertEqual(part.find_elements(By.CSS_SELECTOR, '[data-part="make-fixed"]'), [])

    def test_every_text_and_mark_reaches_its_contrast_in_light_and_dark(self):
        self.pick(self.file("form.xm", read_bytes(Path(ARGS.fixtures) / "form.xm")),
                  self.file("losses.xm", self.losses_module()),
                  self.file("bad.xm", b"nothing"))
        entries = self.wait_for_entries(3)
        for entry in entries[:2]:
            self.open_entry(entry)
            self.wait_for_grid(entry)
        entries[1].find_element(By.CSS_SELECTOR, '[data-kind="speed_differs"]').click()
        schemes = ["light"]
        if self.driver.engine == "chromium":
            schemes.append("dark")
        else:
            step_skipped(self, "the dark scheme is switched only through Chromium's DevTools; "
                               "its colours are measured there")
        for scheme in schemes:
            if scheme == "dark":
                self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                    "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
            self.assertEqual(self.driver.execute_script(
                "return matchMedia('(prefers-color-scheme: dark)').matches"), scheme == "dark")
            text, where, ring = self.driver.execute_script(CONTRAST)
            self.assertGreaterEqual(text, 4.5, "%s: %s" % (scheme, where))
            self.assertGreaterEqual(ring, 3, scheme)


class kept(browser_case):
    """The kept module: keep() and the second download link."""

    def keep(self, data, name):
        result = self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            window.xm2ravlo.ready
                .then(() => window.xm2ravlo.keep(new Uint8Array(arguments[0]), arguments[1]))
                .then((r) => done({ status: r.status, messages: r.messages, name: r.name,
                                    bytes: r.bytes && Array.from(r.bytes),
                                    type: r.bytes && r.bytes.constructor.name }),
                      (error) => done('rejected: ' + error.name));
            """, list(data), name)
        if isinstance(result, dict) and result["bytes"] is not None:
            result["bytes"] = bytes(result["bytes"])
        return result

    def test_keep_gives_a_module_that_converts_to_the_same_song_text(self):
        result = self.keep(read_bytes(ARGS.demo), "demo.xm")
        self.assertEqual((result["status"], result["messages"], result["name"], result["type"]),
                         (0, "", "demo.kept.xm", "Uint8Array"))
        kept = result["bytes"]
        self.assertEqual(kept[:17], b"Extended Module: ")
        self.assertEqual(kept[68:70], bytes([6, 0]))  # six channels
        again = self.convert(kept, "demo.xm")
        self.assertEqual((again["status"], again["messages"], again["songText"]),
                         (0, "", read_bytes(ARGS.golden).decode("ascii")))
        # The program's messages for the file, its errors, and the types.
        warned = self.keep(read_bytes(Path(ARGS.fixtures) / "warnings.xm"), "w.xm")
        self.assertEqual((warned["status"], warned["messages"]), (0, WARNINGS))
        self.assertEqual(self.keep(b"nothing", "bad.xm"),
                         {"status": -1, "messages": "Error: Not XM module\n", "name": None,
                          "bytes": None, "type": None})
        self.assertEqual(self.keep(read_bytes(ARGS.demo), "x")["messages"],
                         "Error: File name x is too short\n")
        refused = self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            window.xm2ravlo.keep('abc', 'a.xm').then(() => done('resolved'), (e) => done(e.name));
            """)
        self.assertEqual(refused, "TypeError")

    def test_the_kept_name_drops_a_final_xm_in_any_case(self):
        demo = read_bytes(ARGS.demo)
        self.assertEqual([self.keep(demo, name)["name"] for name in ["tune.XM", "song", "a.xm.xm"]],
                         ["tune.kept.xm", "song.kept.xm", "a.xm.kept.xm"])

    def test_each_converted_file_offers_its_kept_module(self):
        demo = read_bytes(ARGS.demo)
        self.pick(self.file("tune.XM", demo), self.file("song", demo))
        entries = self.wait_for_entries(2)
        # The bytes of the tests' model, which the native tests hold against
        # the converter's own kept module.
        expected = read_bytes(Path(ARGS.fixtures) / "demo.kept.xm")
        self.assertEqual(self.keep(demo, "tune.XM")["bytes"], expected)
        for entry, name in zip(entries, ["tune.kept.xm", "song.kept.xm"]):
            self.open_entry(entry)
            line = self.part(entry, "kept-line")
            self.assertTrue(line.is_displayed())
            self.assertIn("what the player keeps, as an XM module to open in a tracker",
                          line.text)
            self.assertEqual(self.part(entry, "kept").text, "Download " + name)
            self.assertEqual(self.download(entry, "kept"), (name, expected))


    def test_a_module_too_large_to_keep_names_its_pattern(self):
        data = read_bytes(Path(ARGS.fixtures) / "too_large.xm")
        self.assertEqual(self.keep(data, "big.xm"),
                         {"status": -1, "messages": "Error: Pattern 0b is too large to keep\n",
                          "name": None, "bytes": None, "type": None})
        self.pick(self.file("big.xm", data))
        entry = self.wait_for_entries(1)[0]
        self.assertEqual(self.messages(entry, "kept-error"), [(
            "Error: Pattern 0b is too large to keep",
            "Pattern 0b has too many rows to be written as an XM pattern of six channels, so no "
            "kept module can be made.")])
        self.assertFalse(self.part(entry, "kept").is_displayed())


class player(browser_case):
    """The player: libopenmpt in the page, held to Debian's native library."""

    def setUp(self):
        super().setUp()
        self.native = native_player.native_player()
        # Every violation of the page's policy, from the start.
        self.driver.execute_script(
            "window.violations = [];"
            "document.addEventListener('securitypolicyviolation', (e) =>"
            " window.violations.push(e.violatedDirective + ' ' + e.blockedURI));")

    def call(self, what, data, options=None):
        """window.xm2ravlo.duration or render through the page; a render's
        samples come back as a list."""
        return self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));
            window.xm2ravlo.ready
                .then(() => window.xm2ravlo[arguments[0]](bytes, JSON.parse(arguments[2] || 'null') || undefined))
                .then((r) => {
                    if (typeof r === 'number') return done(r);
                    const bytes = new Uint8Array(r.buffer);
                    let text = '';
                    for (let i = 0; i < bytes.length; i += 32768)
                        text += String.fromCharCode(...bytes.subarray(i, i + 32768));
                    done({ type: r.constructor.name, samples: btoa(text) });
                }, (error) => done('rejected: ' + error.constructor.name))
                .catch((error) => done('failed: ' + error));
            """, what, base64.b64encode(data).decode("ascii"), json.dumps(options))

    def samples(self, answer):
        self.assertIsInstance(answer, dict, answer)
        self.assertEqual(answer["type"], "Float32Array")
        raw = base64.b64decode(answer["samples"])
        return list(struct.unpack("<%df" % (len(raw) // 4), raw))

    def tune(self):
        return read_bytes(Path(ARGS.fixtures) / "tune.xm")

    def kept_of(self, data):
        kept = self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            window.xm2ravlo.ready.then(() => window.xm2ravlo.keep(new Uint8Array(arguments[0]), 't.xm'))
                .then((k) => done(Array.from(k.bytes)));
            """, list(data))
        return bytes(kept)

    def test_durations_are_the_native_librarys(self):
        self.assertEqual(self.native.version(), "0.6.9")
        tune = self.tune()
        modules = [("demo", read_bytes(ARGS.demo)), ("tune", tune),
                   ("tune kept", self.kept_of(tune)),
                   ("form", read_bytes(Path(ARGS.fixtures) / "form.xm"))]
        for name, data in modules:
            with self.subTest(module=name):
                self.assertAlmostEqual(self.call("duration", data), self.native.duration(data),
                                       delta=0.01)

    def test_render_gives_the_native_librarys_samples(self):
        tune = self.tune()
        # Row 6 of order 0 too: a render that drops the row at order 0
        # would start at (0, 0).
        unmuted = self.native.render(tune, 2)
        for order, row, mute in [(0, 0, []), (0, 6, []), (1, 4, []), (0, 0, [0]), (0, 0, [1]),
                                 (1, 4, [0, 1, 2])]:
            with self.subTest(order=order, row=row, mute=mute):
                page = self.samples(self.call("render", tune, {"seconds": 2, "order": order,
                                                               "row": row, "mute": mute}))
                native = self.native.render(tune, 2, order, row, mute=mute)
                self.assertEqual(len(page), len(native))
                if mute == [0, 1, 2]:  # the tune plays in channels 1 to 3 alone
                    self.assertEqual(max(abs(s) for s in native), 0)
                else:
                    self.assertGreater(max(abs(s) for s in native), 0.01)  # not silence
                self.assertLessEqual(max(abs(a - b) for a, b in zip(page, native)), 1e-4)
                if (order, row) == (0, 0):
                    self.assertEqual(native == unmuted, mute == [])
        # Solo's list, every channel but one of the 64 that a module may
        # have: the module's own channels are muted, the rest ignored (a
        # list past them stopped WebKit's player).
        for data in (tune, self.kept_of(tune)):
            channels = data[68] | data[69] << 8
            page = self.samples(self.call("render", data, {
                "seconds": 2, "mute": [c for c in range(64) if c != 1]}))
            native = self.native.render(data, 2, 0, 0, mute=[c for c in range(channels) if c != 1])
            self.assertEqual(len(page), len(native))
            self.assertGreater(max(abs(s) for s in native), 0.01)
            self.assertLessEqual(max(abs(a - b) for a, b in zip(page, native)), 1e-4)
        self.assertEqual(self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            window.xm2ravlo.render(new Uint8Array(4), { seconds: 1, mute: [-1] })
                .then(() => done('resolved'), (e) => done(e.name));
            """), "TypeError")
        # A render that asks past the end stops at the song's end.
        whole = self.samples(self.call("render", tune, {"seconds": 60}))
        self.assertEqual(len(whole), len(self.native.render(tune, 60)))
        self.assertLess(len(whole), 60 * 48000 * 2)

    def test_garbage_and_wrong_types_are_refused(self):
        for what in ["duration", "render"]:
            with self.subTest(call=what):
                self.assertEqual(self.call(what, b"not a module at all", {"seconds": 1}),
                                 "rejected: Error")
                refused = self.driver.execute_async_script(
                    """
                    const done = arguments[arguments.length - 1];
                    window.xm2ravlo[arguments[0]]('abc', { seconds: 1 })
                        .then(() => done('resolved'), (e) => done(e.name));
                    """, what)
                self.assertEqual(refused, "TypeError")
        # The player goes on working.
        self.assertGreater(self.call("duration", read_bytes(ARGS.demo)), 5)

    def test_the_entry_gives_both_durations_and_why_they_differ(self):
        tune = self.tune()
        kept = self.kept_of(tune)
        self.pick(self.file("tune.xm", tune))
        entry = self.wait_for_entries(1)[0]
        line = self.part(entry, "durations")
        self.wait_until(lambda: line.text.startswith("In a tracker"))

        def clock(seconds):
            tenths = round(seconds * 10) / 10
            return "%d:%04.1f" % (tenths // 60, tenths - 60 * (tenths // 60))
        self.assertEqual(line.text, "In a tracker: %s · As the player keeps it: %s"
                         % (clock(self.native.duration(tune)), clock(self.native.duration(kept))))
        self.assertEqual(self.part(entry, "causes").text,
                         "Why they differ: its one jump, break, loop or delay is dropped.")
        # The line leads to the fix part: opened, in view, with the focus.
        to_fix = self.part(entry, "to-fix")
        self.assertEqual(to_fix.text, "See what the fix for the player would do")
        to_fix.click()
        heading = self.part(entry, "fix").find_element(By.CSS_SELECTOR, "h3")
        self.wait_until(lambda: self.driver.execute_script(
            "const box = arguments[0].getBoundingClientRect();"
            "return document.activeElement === arguments[0] && box.top >= 0 &&"
            "    box.bottom <= window.innerHeight", heading))

    def test_why_the_durations_differ_or_not(self):
        """A speed cause without a flow cause; a difference of 5 % or less;
        none at all. Only a difference above 5 % is a warning."""
        cases = [("late.xm", "Why they differ: 8 rows play at another speed.", True),
                 ("close.xm", "They differ by 5 % or less.", False),
                 ("same.xm", "They are the same length.", False)]
        for name, _, _ in cases:
            self.pick(self.file(name, read_bytes(Path(ARGS.fixtures) / name)))
        entries = self.wait_for_entries(len(cases))
        for entry, (name, words, warning) in zip(entries, cases):
            with self.subTest(module=name):
                causes = self.part(entry, "causes")
                self.wait_until(lambda: self.part(entry, "durations").text.startswith("In a tracker"))
                self.assertEqual(self.text_of(causes), words)
                self.assertEqual("warning" in causes.get_attribute("class").split(), warning)

    def test_play_follows_the_row_and_the_switch_keeps_the_place(self):
        self.pick(self.file("tune.xm", self.tune()))
        entry = self.wait_for_entries(1)[0]
        self.wait_until(lambda: entry.find_elements(By.CSS_SELECTOR, ".grid tbody tr"))
        play = self.part(entry, "play")
        self.assertEqual([self.part(entry, p).get_attribute("aria-checked")
                          for p in ["play-original", "play-kept"]], ["true", "false"])
        play.click()
        if self.driver.engine != "chromium":
            step_skipped(self, "this engine's headless audio does not run on this machine, so "
                               "nothing plays; the samples are checked through render")
            self.part(entry, "play-kept").click()
            self.assertEqual(self.part(entry, "play-kept").get_attribute("aria-checked"), "true")
            return
        readout = self.part(entry, "readout")
        self.wait_until(lambda: readout.text.startswith("Position"), 10)
        first = readout.text
        self.wait_until(lambda: readout.text != first, 10)
        self.assertEqual(play.text, "Pause")
        playing = entry.find_elements(By.CSS_SELECTOR, '.grid tbody tr[aria-current="true"]')
        self.assertEqual(len(playing), 1)
        self.assertEqual(len(entry.find_elements(By.CSS_SELECTOR,
                                                 '.positions [aria-current="true"]')), 1)

        def place():
            text = readout.text  # Position PP · Pattern NN · Row RR · m:ss of m:ss
            fields = text.split(" · ")
            return int(fields[0].split()[1], 16), int(fields[2].split()[1], 16)
        before = place()
        self.part(entry, "play-kept").click()
        self.assertEqual(self.part(entry, "play-kept").get_attribute("aria-checked"), "true")
        self.wait_until(lambda: readout.text.endswith(clock_of_kept(readout.text)), 10)
        after = place()
        # The kept module plays on from where the original was.
        self.assertEqual(after[0], before[0])
        self.assertGreaterEqual(after[1], before[1])
        self.assertLess(after[1] - before[1], 8)
        play.click()
        self.assertEqual(play.text, "Play")
        self.assertEqual(self.driver.execute_script("return window.violations"), [])

    def open_tune(self):
        self.pick(self.file("tune.xm", self.tune()))
        entry = self.wait_for_entries(1)[0]
        self.open_entry(entry)
        self.wait_until(lambda: entry.find_elements(By.CSS_SELECTOR, ".grid tbody tr"))
        self.wait_until(lambda: self.part(entry, "durations").text.startswith("In a tracker"))
        return entry

    def plays(self):
        """Whether sound runs in this engine here; where it does not, the
        step is skipped with the reason."""
        if self.driver.engine == "chromium":
            return True
        step_skipped(self, "this engine's headless audio does not run on this machine")
        return False

    def box(self, element):
        return self.driver.execute_script(
            "const r = arguments[0].getBoundingClientRect(); return [r.top, r.bottom]", element)

    def test_the_transport_stays_in_view_with_the_grid(self):
        self.driver.set_window_size(1000, 900)
        entry = self.open_tune()
        bar = self.part(entry, "player")
        self.assertIn("docked", bar.get_attribute("class").split())
        self.assertEqual(self.part(entry, "player-name").text, "tune.xm")
        height = self.driver.execute_script("return window.innerHeight")
        # At the window's bottom, whatever is scrolled.
        row = entry.find_element(By.CSS_SELECTOR, ".grid tbody tr")
        self.driver.execute_script("arguments[0].scrollIntoView({ block: 'center' })", row)
        bar_top, bar_bottom = self.box(bar)
        self.assertAlmostEqual(bar_bottom, height, delta=1)
        row_top, row_bottom = self.box(row)
        self.assertGreaterEqual(row_top, 0)
        self.assertLessEqual(row_bottom, bar_top)
        # The page leaves room for it: at the very end, the last row of the
        # page is above it.
        # The room follows the bar's size once the browser has laid it out:
        # on a loaded machine that may come a frame or two later.
        last = self.driver.find_elements(By.CSS_SELECTOR, "#entries > li")[-1]

        def clear_of_the_bar():
            self.driver.execute_script(
                "window.scrollTo(0, document.documentElement.scrollHeight)")
            return self.box(last)[1] <= self.box(bar)[0] + 1
        self.wait_until(clear_of_the_bar, 2)
        # Its three ways to play name their keys.
        self.assertEqual([self.part(entry, name).get_attribute("title") for name in
                          ["play-song", "play-pattern", "play-cursor"]],
                         ["Play the song from the start (F5)", "Play the pattern shown, looped (F6)",
                          "Play from the cursor's row (F7)"])

    def test_play_starts_where_the_readout_says(self):
        entry = self.open_tune()
        readout = self.part(entry, "readout")
        self.assertEqual(readout.text, "Starts at position 00, row 00")
        entry.find_elements(By.CSS_SELECTOR, ".grid tbody tr")[6].find_elements(
            By.CSS_SELECTOR, "td")[0].click()
        self.assertEqual(readout.text, "Starts at position 00, row 06")
        # F6 plays the pattern looped: Loop pattern shows it at once.
        self.driver.execute_script(
            "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'F6', bubbles: true }))")
        self.assertEqual(self.part(entry, "loop-pattern").get_attribute("aria-pressed"), "true")
        self.part(entry, "play").click()  # pauses, or stops what could not sound
        if not self.plays():
            return
        self.wait_until(lambda: self.part(entry, "play").text == "Play")
        self.part(entry, "loop-pattern").click()  # off again
        self.assertTrue(readout.text.startswith("Paused at position 00, row "), readout.text)
        entry.find_elements(By.CSS_SELECTOR, ".grid tbody tr")[6].find_elements(
            By.CSS_SELECTOR, "td")[0].click()
        self.part(entry, "play").click()
        self.wait_until(lambda: readout.text.startswith("Position"), 10)
        fields = readout.text.split(" · ")
        self.assertEqual(fields[0], "Position 00")
        self.assertGreaterEqual(int(fields[2].split()[1], 16), 6)
        self.part(entry, "play").click()

    def test_follow_turns_off_on_a_pick_and_on_goes_back(self):
        entry = self.open_tune()
        follow = self.part(entry, "follow")
        self.assertEqual(follow.get_attribute("aria-pressed"), "true")
        if not self.plays():
            return
        self.part(entry, "play-song").click()
        readout = self.part(entry, "readout")
        self.wait_until(lambda: readout.text.startswith("Position"), 10)
        chooser = Select(entry.find_element(By.CSS_SELECTOR, ".pattern-view select"))
        self.pick_pattern(entry, 1)
        self.assertEqual(follow.get_attribute("aria-pressed"), "false")
        time.sleep(0.5)  # it plays on; the pattern picked stays
        self.assertEqual(chooser.first_selected_option.text.split(" · ")[0], "p01")
        follow.click()
        self.assertEqual(follow.get_attribute("aria-pressed"), "true")
        self.wait_until(lambda: entry.find_elements(
            By.CSS_SELECTOR, '.grid tbody tr[aria-current="true"]'), 5)
        self.part(entry, "play").click()

    def test_the_end_of_the_song_stops_and_says_so(self):
        entry = self.open_tune()
        seek = self.part(entry, "seek")
        self.driver.execute_script(
            "arguments[0].value = arguments[0].max = '4.7';"
            "arguments[0].dispatchEvent(new Event('change'))", seek)
        readout = self.part(entry, "readout")
        self.assertEqual(readout.text, "Starts at 0:04")
        if not self.plays():
            return
        self.part(entry, "play").click()
        self.wait_until(lambda: readout.text.startswith("End of the song"), 15)
        total = self.part(entry, "durations").text.split(" · ")[0].split(": ")[1]
        self.assertEqual(readout.text, "End of the song · %s of %s"
                         % (total.split(".")[0], total.split(".")[0]))
        self.assertEqual(self.part(entry, "play").text, "Play")

    def test_sound_that_cannot_start_is_said(self):
        entry = self.open_tune()
        if self.driver.engine == "chromium":
            step_skipped(self, "Chromium's sound runs here: nothing to say")
            return
        self.part(entry, "play").click()
        note = self.part(entry, "player-note")
        readout = self.part(entry, "readout")
        self.wait_until(lambda: note.is_displayed() or readout.text.startswith("Position"), 5)
        if not note.is_displayed():
            step_skipped(self, "this engine's AudioContext runs, though nothing sounds here")
            self.part(entry, "play").click()
            return
        self.assertEqual(note.text, "The sound did not start: the browser keeps this page silent. "
                                    "Allow sound for it, or click Play again.")
        self.assertEqual(self.part(entry, "play").text, "Play")

    def test_mute_and_solo_in_the_channel_heads(self):
        entry = self.open_tune()
        head = entry.find_elements(By.CSS_SELECTOR, ".grid thead th")[1]
        mute = head.find_element(By.CSS_SELECTOR, ".mute")
        solo = entry.find_elements(By.CSS_SELECTOR, ".grid thead th")[2].find_element(
            By.CSS_SELECTOR, ".solo")
        self.assertEqual((mute.get_attribute("aria-label"), solo.get_attribute("aria-label")),
                         ("Mute channel 1", "Solo channel 2"))
        mute.click()
        solo.click()
        self.assertEqual([b.get_attribute("aria-pressed") for b in (mute, solo)], ["true", "true"])
        # They stay as the grid shows another pattern.
        self.pick_pattern(entry, 1)
        self.wait_until(lambda: not entry.find_elements(By.CSS_SELECTOR, ".grid-box[aria-busy]"))
        heads = entry.find_elements(By.CSS_SELECTOR, ".grid thead th")
        self.assertEqual([heads[1].find_element(By.CSS_SELECTOR, ".mute").get_attribute("aria-pressed"),
                          heads[2].find_element(By.CSS_SELECTOR, ".solo").get_attribute("aria-pressed")],
                         ["true", "true"])
        # Soloed, it plays the original, then the kept module, without a stop.
        if not self.plays():
            return
        play, readout = self.part(entry, "play"), self.part(entry, "readout")
        play.click()
        self.wait_until(lambda: readout.text.startswith("Position"), 10)
        self.part(entry, "play-kept").click()
        first = readout.text
        self.wait_until(lambda: readout.text != first and readout.text.startswith("Position"), 10)
        self.assertEqual(play.text, "Pause")
        self.assertNotIn("cannot play", self.part(entry, "player").text)
        play.click()

    def test_one_tab_stop_per_grid_with_mute_and_solo_in_its_head_row(self):
        """The grid is one tab stop, its cursor; Mute and Solo are cells of
        its head row, reached with the arrow keys; its scrolling box takes
        no tab stop."""
        entry = self.open_tune()
        grid_box = entry.find_element(By.CSS_SELECTOR, ".grid-box")
        grid = entry.find_element(By.CSS_SELECTOR, ".grid")
        self.assertEqual(grid_box.get_attribute("tabindex"), "-1")
        stops = lambda: self.driver.execute_script(  # noqa: E731
            "return [...arguments[0].querySelectorAll('*')]"
            ".filter((e) => e.tabIndex >= 0 && e.getClientRects().length > 0)",
            grid_box)
        self.assertEqual(len(stops()), 1)
        self.assertGreater(len(grid.find_elements(By.CSS_SELECTOR, "thead button")), 1)
        cell = self.tab_stop(grid)
        self.driver.execute_script("arguments[0].focus()", cell)
        steps = [(Keys.ARROW_UP, "Mute channel 1"), (Keys.ARROW_RIGHT, "Solo channel 1"),
                 (Keys.ARROW_RIGHT, "Mute channel 2"), (Keys.ARROW_UP, "Mute channel 2")]
        for key, label in steps:
            self.key(self.tab_stop(grid), key)
            self.assertEqual(self.tab_stop(grid).get_attribute("aria-label"), label, key)
            self.assertEqual(len(stops()), 1, key)
        mute = self.tab_stop(grid)
        if self.has_focus():
            self.assertEqual(self.driver.switch_to.active_element, mute)
            mute.send_keys(Keys.ENTER)
            self.assertEqual(mute.get_attribute("aria-pressed"), "true")
            mute.send_keys(Keys.SPACE)
            self.assertEqual(mute.get_attribute("aria-pressed"), "false")
        else:
            step_skipped(self, "Enter and Space on a button: " + NO_FOCUS)
        # Down again, into channel 2's cell of row 0.
        self.key(mute, Keys.ARROW_DOWN)
        cell = self.tab_stop(grid)
        self.assertEqual((cell.get_attribute("data-row"), cell.get_attribute("data-column")),
                         ("0", "2"))
        if not self.has_focus():
            step_skipped(self, "Tab into and out of the grid: " + NO_FOCUS)
            return
        # Tab from what comes before the grid reaches the cursor, and the
        # next Tab leaves the grid, from a cell as from a head button.
        before = self.driver.execute_script(
            "const all = [...document.querySelectorAll('*')]"
            ".filter((e) => e.tabIndex >= 0 && e.getClientRects().length > 0);"
            "return all[all.indexOf(arguments[0]) - 1];", self.tab_stop(grid))
        for from_head in (False, True):
            if from_head:
                self.driver.execute_script("arguments[0].focus()", self.tab_stop(grid))
                self.key(self.tab_stop(grid), Keys.ARROW_UP)
            self.driver.execute_script("arguments[0].focus()", before)
            self.driver.switch_to.active_element.send_keys(Keys.TAB)
            active = self.driver.switch_to.active_element
            self.assertEqual(active, self.tab_stop(grid), from_head)
            # Whole in view: clear of the sticky row numbers and head, above
            # the transport.
            clear = self.driver.execute_script(
                "const c = arguments[0].getBoundingClientRect();"
                "const box = arguments[1], g = box.getBoundingClientRect();"
                "const rows = box.querySelector('thead th.row').getBoundingClientRect();"
                "const bar = document.querySelector('.player.docked').getBoundingClientRect();"
                "return [c.left >= (arguments[2] ? g.left : rows.right) - 1,"
                "        c.top >= (arguments[2] ? g.top : rows.bottom) - 1,"
                "        c.bottom <= Math.min(g.bottom, bar.top) + 1];",
                active, grid_box, from_head)
            self.assertEqual(clear, [True, True, True], from_head)
            if from_head:
                self.assertEqual(active.get_attribute("aria-label"), "Mute channel 2")
            active.send_keys(Keys.TAB)
            self.assertFalse(self.driver.execute_script(
                "return arguments[0].contains(document.activeElement)", grid_box), from_head)

    BAR_GEOMETRY = """
        const bar = arguments[0];
        return [...bar.querySelectorAll('button, input, .readout, .switch')].map((e) => {
            const r = e.getBoundingClientRect();
            return [e.dataset.part || e.className, Math.round(r.x), Math.round(r.y),
                    Math.round(r.width), Math.round(r.height)];
        }).concat([['bar', Math.round(bar.getBoundingClientRect().height)]]);
    """

    def test_the_bar_keeps_its_layout_and_the_slider_spans_the_song(self):
        """Every control of the transport keeps its place and size, stopped,
        playing, paused or with its note; the slider spans the song before
        the first Play."""
        entry = self.open_tune()
        bar, play, seek = self.part(entry, "player"), self.part(entry, "play"), \
            self.part(entry, "seek")
        duration = self.native.duration(self.tune())
        self.assertAlmostEqual(float(seek.get_attribute("max")), duration, delta=0.01)
        # A click in its middle starts there, not at 0:00.
        seek.click()
        readout = self.part(entry, "readout")
        self.assertTrue(self.text_of(readout).startswith("Starts at 0:0"), self.text_of(readout))
        self.assertNotEqual(self.text_of(readout), "Starts at 0:00")
        for width in (1000, 390):
            with self.subTest(width=width):
                self.driver.set_window_size(width, 700)
                self.wait_until(lambda: bar.get_attribute("class").find("docked") >= 0)
                stopped = self.driver.execute_script(self.BAR_GEOMETRY, bar)
                self.driver.execute_script("arguments[0].click()", play)
                # It plays, or where no sound starts the note says so, over
                # the page.
                note = self.part(entry, "player-note")
                self.wait_until(lambda: self.text_of(readout).startswith("Position") or
                                note.get_attribute("hidden") is None or
                                self.text_of(play) == "Pause", 10)
                time.sleep(0.3)
                self.assertEqual(self.driver.execute_script(self.BAR_GEOMETRY, bar), stopped)
                if self.text_of(play) == "Pause":
                    self.driver.execute_script("arguments[0].click()", play)
                self.assertEqual(self.text_of(play), "Play")
                self.assertEqual(self.driver.execute_script(self.BAR_GEOMETRY, bar), stopped)

    def test_restarts_the_end_a_loop_and_a_row_left_as_a_tracker_shows_them(self):
        """No "Paused at" while a switch restarts; after Loop song wraps the
        time counts from the start; the end names no position but the last;
        a row left while playing is not marked as playing."""
        entry = self.open_tune()
        if not self.plays():
            return
        play, readout, seek = (self.part(entry, p) for p in ("play", "readout", "seek"))
        self.driver.execute_script(
            "window.readouts = [];"
            "new MutationObserver(() => window.readouts.push(arguments[0].textContent))"
            ".observe(arguments[0], { childList: true, characterData: true, subtree: true });",
            readout)
        texts = lambda: self.driver.execute_script("return window.readouts")  # noqa: E731
        play.click()
        self.wait_until(lambda: readout.text.startswith("Position"), 10)
        self.driver.execute_script("window.readouts.length = 0")
        self.part(entry, "play-kept").click()
        time.sleep(0.5)
        self.assertEqual(play.text, "Pause")
        self.assertEqual([t for t in texts() if t.startswith("Paused")], [])

        # A cell clicked while playing: Follow goes off, and the mark of the
        # playing row moves on with the song, or leaves when it plays
        # another pattern.
        marked = lambda: [r.get_attribute("aria-rowindex") for r in entry.find_elements(  # noqa
            By.CSS_SELECTOR, '.grid tbody tr[aria-current="true"]')]
        entry.find_elements(By.CSS_SELECTOR, ".grid tbody tr")[0].find_elements(
            By.CSS_SELECTOR, "td")[0].click()
        first = marked()
        time.sleep(1)
        self.assertNotEqual(marked(), first)
        self.assertLessEqual(len(marked()), 1)

        # Loop song: past the end, the time counts from the start again.
        self.part(entry, "loop-song").click()
        self.driver.execute_script(
            "arguments[0].value = String(arguments[1]);"
            "arguments[0].dispatchEvent(new Event('change'))", seek, duration_of := (
                self.native.duration(self.kept_of(self.tune())) - 0.5))
        self.wait_until(lambda: readout.text.startswith("Position"), 10)
        time.sleep(1.5)
        seconds = readout.text.split(" · ")[3].split(" of ")[0]
        self.assertEqual(seconds[:3], "0:0", readout.text)
        self.assertLess(float(seek.get_attribute("value")), duration_of / 2)

        # The end, without the loop: its last place, then the end.
        self.part(entry, "loop-song").click()
        self.driver.execute_script("window.readouts.length = 0")
        self.driver.execute_script(
            "arguments[0].value = String(arguments[1]);"
            "arguments[0].dispatchEvent(new Event('change'))", seek, duration_of)
        self.wait_until(lambda: readout.text.startswith("End of the song"), 10)
        places = [t.split(" · ")[0] for t in texts() if t.startswith("Position")]
        self.assertTrue(places, texts())
        self.assertEqual(places[-1], "Position 03", [t for t in texts()][-12:])

    # What the page asks of the player's worker: each open with where it
    # starts and its mute list, repeat count and loop, and each change.
    def test_what_the_player_is_asked_to_play(self):
        """Solo, Mute and unmute while playing, Loop song, the keys, Pause
        and Play again, and Play after the end: checked by what the page
        asks of the player, in every engine where it asks; where the sound
        runs, by where it plays too."""
        self.driver.execute_script(self.WATCH_PLAYER)
        entry = self.open_tune()
        heads = entry.find_elements(By.CSS_SELECTOR, ".grid thead th")
        mute_1 = heads[1].find_element(By.CSS_SELECTOR, ".mute")
        solo_2 = heads[2].find_element(By.CSS_SELECTOR, ".solo")
        play = self.part(entry, "play")
        solo_2.click()
        # A silent channel is dimmed, its head and its cells.
        self.assertIn("silent", (heads[1].get_attribute("class") or "").split())
        self.assertNotIn("silent", (heads[2].get_attribute("class") or "").split())
        play.click()
        opened = self.asked("open")[-1]
        self.assertNotIn(1, opened["mute"])
        self.assertTrue({0, 2, 3} <= set(opened["mute"]), opened["mute"])
        self.assertEqual((opened["order"], opened["row"], opened["repeat"]), (0, 0, 0))
        # While it plays (or, where no sound runs, for the second before the
        # page says so): each change is sent.
        playing = self.driver.engine == "chromium"
        if playing:
            self.wait_until(lambda: self.part(entry, "readout").text.startswith("Position"), 10)
        solo_2.click()
        mute_1.click()
        mute_1.click()
        self.part(entry, "loop-song").click()
        changes = [a for a in self.asked() if a["what"] in ("mute", "repeat")]
        self.assertEqual([(a["what"], a["mute"], a["repeat"]) for a in changes],
                         [("mute", [], None), ("mute", [0], None), ("mute", [], None),
                          ("repeat", None, -1)])
        self.part(entry, "loop-song").click()
        if not playing:
            step_skipped(self, "Pause, the keys and the end: no sound runs in this engine here")
            return

        # Pause keeps the place: Play again starts where it paused.
        time.sleep(0.8)
        play.click()
        paused = self.part(entry, "readout").text  # Paused at position PP, row RR
        self.assertTrue(paused.startswith("Paused at position "), paused)
        order, row = (int(part.split()[-1], 16) for part in paused.split(", "))
        self.assertGreater((order, row), (0, 0))
        play.click()
        opened = self.asked("open")[-1]
        self.assertEqual((opened["order"], opened["row"]), (order, row))

        # The keys: F8 and Space stop and start, F5 plays the song, F7 from
        # the cursor.
        body = self.driver.find_element(By.TAG_NAME, "body")
        opens = len(self.asked("open"))
        body.send_keys(Keys.F8)
        self.wait_until(lambda: play.text == "Play")
        body.send_keys(Keys.F8)
        self.wait_until(lambda: len(self.asked("open")) == opens + 1)
        self.wait_until(lambda: play.text == "Pause")
        # Pattern 00 picked: Follow goes off and the grid holds still while
        # the song plays on, so that its row 6 can be clicked.
        self.pick_pattern(entry, 0)
        self.wait_until(lambda: self.driver.execute_script(
            "const box = arguments[0].querySelector('.grid-box');"
            "return !box.hasAttribute('aria-busy') && box.querySelector('.grid') !== null",
            entry))
        self.assertEqual(self.part(entry, "follow").get_attribute("aria-pressed"), "false")
        cell = entry.find_element(By.CSS_SELECTOR, '.grid tbody td[data-row="6"][data-column="1"]')
        cell.click()
        # The grid draws its rows anew as the song plays on: the keys go to
        # the cell that holds the focus, not to the element first found.
        self.driver.switch_to.active_element.send_keys(Keys.SPACE)
        self.wait_until(lambda: play.text == "Play")
        self.driver.switch_to.active_element.send_keys(Keys.SPACE)
        self.wait_until(lambda: play.text == "Pause")
        body.send_keys(Keys.F7)
        self.wait_until(lambda: (self.asked("open")[-1]["row"], self.asked("open")[-1]["order"])
                        == (6, 0))
        body.send_keys(Keys.F5)
        self.wait_until(lambda: self.asked("open")[-1]["row"] == 0)

        # After the end, Play starts at the start.
        seek = self.part(entry, "seek")
        self.driver.execute_script(
            "arguments[0].value = String(Number(arguments[0].max) - 0.3);"
            "arguments[0].dispatchEvent(new Event('change'))", seek)
        self.wait_until(lambda: self.part(entry, "readout").text.startswith("End of the song"), 10)
        play.click()
        opened = self.asked("open")[-1]
        self.assertEqual((opened["order"], opened["row"], opened["seconds"] or 0), (0, 0, 0))
        play.click()

    def test_play_brings_the_grid_into_view_and_an_order_position_moves_the_playing(self):
        self.driver.execute_script(self.WATCH_PLAYER)
        entry = self.open_tune()
        grid_box = entry.find_element(By.CSS_SELECTOR, ".grid-box")
        self.driver.execute_script("window.scrollTo(0, 0)")
        in_view = lambda: self.driver.execute_script(  # noqa: E731
            "const r = arguments[0].getBoundingClientRect();"
            "return r.bottom > 0 && r.top < innerHeight;", grid_box)
        self.driver.set_window_size(1000, 500)
        self.driver.execute_script("window.scrollTo(0, 0)")
        self.assertFalse(in_view())
        self.driver.execute_script("arguments[0].click()", self.part(entry, "play"))
        self.wait_until(in_view, 5)
        if not self.plays():
            return
        readout = self.part(entry, "readout")
        self.wait_until(lambda: readout.text.startswith("Position 00"), 10)
        # The third position, picked while it plays: the playing moves there.
        entry.find_elements(By.CSS_SELECTOR, ".positions button")[2].click()
        self.assertEqual(self.asked("open")[-1]["order"], 2)
        self.wait_until(lambda: readout.text.startswith("Position 02"), 10)
        self.assertEqual(self.part(entry, "play").text, "Pause")
        self.part(entry, "play").click()

    def test_follow_loop_song_and_the_switch_are_remembered(self):
        entry = self.open_tune()
        self.part(entry, "follow").click()
        self.part(entry, "loop-song").click()
        self.part(entry, "play-kept").click()
        browser.open_page(self.driver, ARGS.page)
        entry = self.open_tune()
        self.assertEqual([self.part(entry, p).get_attribute("aria-pressed")
                          for p in ("follow", "loop-song")], ["false", "true"])
        self.assertEqual(self.part(entry, "play-kept").get_attribute("aria-checked"), "true")

    def wav_samples(self, entry):
        _, data = self.download(entry, "wav")
        return struct.unpack("<%dh" % ((len(data) - 44) // 2), data[44:])

    def assert_native(self, page, data, **mutes):
        seconds = self.native.duration(data)
        native = self.native.render(data, seconds, **mutes)
        self.assertLess(abs(len(page) - len(native)), 0.01 * len(native))
        self.assertGreater(max(abs(s) for s in native), 0.01)
        quantized = [round(max(-1.0, min(1.0, s)) * 32767) for s in native]
        count = min(len(page), len(quantized))
        self.assertLessEqual(max(abs(a - b) for a, b in zip(page[:count], quantized[:count])), 4)

    def test_the_drums_mute_and_solo_and_the_channels_past_the_fourth_in_kept(self):
        """An eight-channel module whose drum is in channel 6: in the kept
        module its channels past the fourth are silent and say so, and the
        Drum's Mute is the kept module's drum channel; in the original the
        Drum's Solo leaves only the drums' instruments."""
        data = read_bytes(Path(ARGS.fixtures) / "drums.xm")
        self.pick(self.file("drums.xm", data))
        entry = self.wait_for_entries(1)[0]
        self.open_entry(entry)
        self.wait_until(lambda: self.part(entry, "durations").text.startswith("In a tracker"))
        kept = self.kept_of(data)
        button = lambda channel, which: entry.find_element(
            By.CSS_SELECTOR, '.grid thead .%s[data-channel="%s"]' % (which, channel))
        self.part(entry, "play-kept").click()
        self.wait_until(lambda: button(4, "mute").get_attribute("aria-disabled") == "true")
        self.assertEqual(button(4, "mute").get_attribute("title"),
                         "Not in the kept module: the player plays channels 1 to 4")
        self.assertEqual(button(0, "mute").get_attribute("aria-disabled"), "false")
        self.assertIn("silent", entry.find_element(
            By.CSS_SELECTOR, '.grid thead [data-channel-column="5"]').get_attribute("class"))
        # Channel 5's Mute has nothing to mute in the kept module: its drums
        # still sound.
        self.driver.execute_script("arguments[0].click()", button(4, "mute"))
        self.assertEqual(button(4, "mute").get_attribute("aria-pressed"), "false")
        self.assert_native(self.wav_samples(entry), kept)
        # The Drum's Mute is the kept module's drum channel, its fifth.
        self.driver.execute_script("arguments[0].click()", button("drum", "mute"))
        self.assertEqual(button("drum", "mute").get_attribute("aria-pressed"), "true")
        self.assert_native(self.wav_samples(entry), kept, mute=[4])
        self.driver.execute_script("arguments[0].click()", button("drum", "mute"))
        # In the original, the Drum's Solo leaves the drums' instruments,
        # 9 and up, alone.
        self.part(entry, "play-original").click()
        self.wait_until(lambda: button(4, "mute").get_attribute("aria-disabled") == "false")
        self.driver.execute_script("arguments[0].click()", button("drum", "solo"))
        self.assert_native(self.wav_samples(entry), data, mute_instruments=list(range(8)))

    def test_the_playing_row_is_kept_in_the_middle_below_the_head(self):
        """Following a pattern of 64 rows, the playing row stands in the
        middle of what the grid's box shows below its sticky head."""
        self.pick(self.file("long.xm", read_bytes(Path(ARGS.fixtures) / "long.xm")))
        entry = self.wait_for_entries(1)[0]
        self.open_entry(entry)
        self.wait_until(lambda: self.part(entry, "durations").text.startswith("In a tracker"))
        if not self.plays():
            return
        follow = self.part(entry, "follow")
        if follow.get_attribute("aria-pressed") != "true":
            follow.click()
        self.part(entry, "play").click()
        readout = self.part(entry, "readout")
        self.wait_until(lambda: " · Row 1" in readout.text or " · Row 2" in readout.text, 20)
        off_by = self.driver.execute_script(
            """
            const box = arguments[0].querySelector('.grid-box');
            const row = box.querySelector('tbody tr[aria-current="true"]');
            const head = box.querySelector('thead').getBoundingClientRect().height;
            const at = row.getBoundingClientRect(), frame = box.getBoundingClientRect();
            return at.top + at.height / 2 - (frame.top + (head + box.clientHeight) / 2);
            """, entry)
        self.part(entry, "play").click()
        self.assertLessEqual(abs(off_by), 3)

    def test_a_mute_and_an_unmute_while_a_song_plays_are_heard(self):
        """The player's worker as the page drives it while a song plays
        (open, a chunk, a mute or unmute, the next chunk): what it renders
        across each change is native libopenmpt's."""
        self.driver.execute_script("""
            const post = Worker.prototype.postMessage;
            Worker.prototype.postMessage = function (message, transfer) {
                if (message && typeof message === 'object' && 'start' in message)
                    window.player_worker = this;
                return post.call(this, message, transfer);
            };""")
        self.open_tune()
        self.wait_until(lambda: self.driver.execute_script("return Boolean(window.player_worker)"))
        frames = 24000  # half a second a step
        answer = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const frames = arguments[1], worker = window.player_worker, id = 987654;
            const ask = (request) => new Promise((resolve, reject) => {
                const heard = (event) => {
                    if (event.data.id !== id) return;
                    worker.removeEventListener('message', heard);
                    if (event.data.error !== undefined) reject(new Error(event.data.error));
                    else resolve(event.data);
                };
                worker.addEventListener('message', heard);
                worker.postMessage({ id, ...request });
            });
            (async () => {
                const pieces = [];
                await ask({ open: bytes, rate: 48000, order: 0, row: 0, mute: [0], repeat: 0 });
                pieces.push((await ask({ chunk: frames })).samples);
                await ask({ mute: [] });
                pieces.push((await ask({ chunk: frames })).samples);
                await ask({ mute: [0] });
                pieces.push((await ask({ chunk: frames })).samples);
                await ask({ close: true });
                const all = new Float32Array(pieces.reduce((n, p) => n + p.length, 0));
                let at = 0;
                for (const piece of pieces) {
                    all.set(piece, at);
                    at += piece.length;
                }
                const raw = new Uint8Array(all.buffer);
                let text = '';
                for (let i = 0; i < raw.length; i += 32768)
                    text += String.fromCharCode(...raw.subarray(i, i + 32768));
                done(btoa(text));
            })().catch((error) => done('failed: ' + error));
            """, base64.b64encode(self.tune()).decode("ascii"), frames)
        self.assertNotIn("failed", answer[:7])
        raw = base64.b64decode(answer)
        page = struct.unpack("<%df" % (len(raw) // 4), raw)
        native = self.native.render_in_steps(self.tune(), [(frames, [0]), (frames, []),
                                                           (frames, [0])])
        self.assertEqual(len(page), len(native))
        self.assertLess(max(abs(a - b) for a, b in zip(page, native)), 1e-4)
        # Each change is heard: the mute, against the song unmuted; the
        # unmute, against the song with channel 1 muted all along.
        def differ(other, step):
            part = slice(2 * frames * step, 2 * frames * (step + 1))
            return max(abs(a - b) for a, b in zip(page[part], other[part])) > 1e-3
        self.assertTrue(differ(self.native.render_in_steps(self.tune(), [(3 * frames, [])]), 0))
        self.assertTrue(differ(self.native.render_in_steps(self.tune(), [(3 * frames, [0])]), 1))

    def test_the_keys_list_opens_from_the_transport_and_with_a_question_mark(self):
        entry = self.open_tune()
        keys = self.driver.find_element(By.ID, "keys")
        self.assertFalse(keys.is_displayed())
        self.part(entry, "keys").click()
        self.wait_until(keys.is_displayed)
        rows = [self.text_of(row).strip() for row in keys.find_elements(By.CSS_SELECTOR, "tr")]
        self.assertEqual(rows[0], "F5Play the song from the start")
        self.assertEqual(len(rows), 9)
        keys.find_element(By.CSS_SELECTOR, "form button").click()
        self.wait_until(lambda: not keys.is_displayed())
        # ? from the grid opens it too; Escape closes it.
        cell = entry.find_element(By.CSS_SELECTOR, '.grid tbody [data-row="0"][data-column="1"]')
        cell.click()
        cell.send_keys("?")
        self.wait_until(keys.is_displayed)
        keys.find_element(By.CSS_SELECTOR, "form button").send_keys(Keys.ESCAPE)
        self.wait_until(lambda: not keys.is_displayed())

    def test_save_as_wav_is_what_native_libopenmpt_renders(self):
        """The kept module with channel 2 soloed, as the switch and Solo
        have it, saved as a WAV: its samples are native libopenmpt's."""
        entry = self.open_tune()
        heads = entry.find_elements(By.CSS_SELECTOR, ".grid thead th")
        heads[2].find_element(By.CSS_SELECTOR, ".solo").click()
        self.part(entry, "play-kept").click()
        _, data = self.download(entry, "wav")
        self.assertEqual(self.part(entry, "wav-file").get_attribute("download"), "tune.kept.wav")
        self.assertEqual((data[:4], data[8:16], struct.unpack("<HHI", data[20:28])),
                         (b"RIFF", b"WAVEfmt ", (1, 2, 48000)))
        page = struct.unpack("<%dh" % ((len(data) - 44) // 2), data[44:])
        kept = self.kept_of(self.tune())
        channels = kept[68] | kept[69] << 8
        seconds = self.native.duration(kept)
        native = self.native.render(kept, seconds, mute=[c for c in range(channels) if c != 1])
        self.assertLess(abs(len(page) - len(native)), 0.01 * len(native))
        self.assertGreater(max(abs(s) for s in native), 0.01)
        quantized = [round(max(-1.0, min(1.0, s)) * 32767) for s in native]
        count = min(len(page), len(quantized))
        self.assertLessEqual(max(abs(a - b) for a, b in zip(page[:count], quantized[:count])), 4)

    def test_the_page_never_jumps_while_patterns_change(self):
        entry = self.open_tune()
        grid_box = entry.find_element(By.CSS_SELECTOR, ".grid-box")
        self.driver.execute_script("arguments[0].scrollIntoView({ block: 'center' })", grid_box)
        time.sleep(0.3)

        # The scroll position, the grid's top and its height, watched in the
        # page frame by frame and at every change of size or scroll.
        seconds = 5.5
        self.driver.execute_script(
            """
            const box = arguments[0], until = performance.now() + arguments[1] * 1000;
            const now = () => {
                const r = box.getBoundingClientRect();
                return [window.scrollY, r.top, r.height];
            };
            const start = now();
            window.moved_by = [0, 0, 0];
            const record = () => now().forEach((v, i) => {
                window.moved_by[i] = Math.max(window.moved_by[i], Math.abs(v - start[i]));
            });
            // Every frame, and every change of the box's size or the
            // window's scroll between them.
            const sizes = new ResizeObserver(record);
            sizes.observe(box);
            window.addEventListener('scroll', record, { passive: true });
            (function frame() {
                record();
                if (performance.now() < until) requestAnimationFrame(frame);
                else sizes.disconnect();
            })();
            """, grid_box, seconds)
        if self.driver.engine == "chromium":
            # 0, 1, 0, 1: three pattern changes in about five seconds.
            self.driver.execute_script("arguments[0].click()", self.part(entry, "play-song"))
            time.sleep(seconds)
            self.part(entry, "play").click()
        else:
            step_skipped(self, "no sound here: the patterns are picked instead")
            for index in [1, 0, 1, 0]:
                self.pick_pattern(entry, index)
                time.sleep(seconds / 5)
            time.sleep(seconds / 5)
        moved = self.driver.execute_script("return window.moved_by")
        moved.append(self.driver.execute_script("return window.scrollY"))
        print("\n  %s: scroll moved %.1f px, the grid's top %.1f px, its height %.1f px (%s)"
              % (ARGS.engine, *moved), file=sys.stderr)
        self.assertLessEqual(moved[0], 1)
        self.assertLessEqual(moved[1], 1)
        # No collapse while a pattern is drawn; the patterns themselves
        # differ by a few pixels.
        self.assertLessEqual(moved[2], 8)

    def test_the_policy_is_unchanged_and_nothing_violates_it(self):
        policy = self.driver.find_element(
            By.CSS_SELECTOR, 'meta[http-equiv="Content-Security-Policy"]').get_attribute("content")
        directives = dict(d.strip().split(" ", 1) for d in policy.split(";"))
        self.assertEqual(sorted(directives), ["base-uri", "default-src", "form-action",
                                              "script-src", "style-src", "worker-src"])
        self.assertEqual(directives["default-src"], "'none'")
        self.assertEqual(directives["worker-src"], "blob:")
        script = directives["script-src"].split()
        self.assertEqual(len(script), 2)
        self.assertTrue(script[0].startswith("'sha256-"))
        self.assertEqual(script[1], "'wasm-unsafe-eval'")
        self.pick(self.file("tune.xm", self.tune()))
        entry = self.wait_for_entries(1)[0]
        self.wait_until(lambda: self.part(entry, "durations").text.startswith("In a tracker"))
        self.part(entry, "play").click()
        self.call("render", self.tune(), {"seconds": 1})
        time.sleep(1)
        self.assertEqual(self.driver.execute_script("return window.violations"), [])
        licences = self.text_of(self.driver.find_element(By.CSS_SELECTOR, ".licences"))
        self.assertIn("libopenmpt 0.6.9", licences)
        self.assertIn("Copyright (c) 2004-2023, OpenMPT Project Developers and Contributors",
                      licences)


def clock_of_kept(text):
    """The total that the readout ends with."""
    return text.rsplit(" of ", 1)[-1] if " of " in text else "?"


class watch(browser_case):
    """An entry follows its file as the tracker saves it: a save in place,
    a save by rename, a file caught half-written, Watch off and on, the
    same file added again, and playing across a save."""

    # Whether the page can read the file again in this engine: Chromium
    # through the handles of dropped files, Firefox through the File.
    def watches(self):
        return self.driver.engine in ("chromium", "firefox")

    def module(self, name):
        return read_bytes(Path(ARGS.fixtures) / name)

    def add(self, path):
        """Adds a file as a musician does: Chromium's by a drop (through
        the DevTools protocol, which gives the page real handles), the
        others' through the picker."""
        if self.driver.engine != "chromium":
            self.pick(path)
            return
        data = {"items": [], "files": [str(path)], "dragOperationsMask": 1}
        for step in ("dragEnter", "dragOver", "drop"):
            self.driver.execute_cdp_cmd("Input.dispatchDragEvent",
                                        {"type": step, "x": 40, "y": 40, "data": data})

    def save(self, path, data, by_rename=False):
        """Writes the file as a tracker saves it: in place, or into a new
        file renamed over it."""
        if by_rename:
            temporary = path.with_name(path.name + ".new")
            temporary.write_bytes(data)
            os.replace(temporary, path)
        else:
            path.write_bytes(data)

    def saved_line(self, entry, holding, seconds=2):
        """Waits for the entry's save line to hold this text: the time it took."""
        started = time.monotonic()
        self.wait_until(lambda: holding in self.texts([entry], "saved")[0], seconds)
        return time.monotonic() - started

    def link_text(self, entry, which="download"):
        """What a download link of the entry gives, as text."""
        return self.download(entry, which)[1].decode()

    def open_tune(self, name="tune.xm"):
        """Adds a fixture as a file of the same name, opened and drawn:
        its path and its entry."""
        path = self.file(name, self.module(name))
        self.add(path)
        entry = self.wait_for_entries(1)[0]
        self.open_entry(entry)
        self.wait_until(lambda: entry.find_elements(By.CSS_SELECTOR, ".grid tbody tr"))
        return path, entry

    def cell(self, entry, row, column):
        return entry.find_element(By.CSS_SELECTOR, '.grid tbody [data-row="%d"][data-column="%d"]'
                                  % (row, column))

    def test_a_save_keeps_the_place_says_what_changed_and_a_bad_save_keeps_the_last(self):
        path, entry = self.open_tune()
        if self.watches():
            self.assertTrue(self.part(entry, "watch").is_displayed())
            self.assertEqual(self.part(entry, "watch").get_attribute("aria-pressed"), "true")
            self.assertFalse(self.part(entry, "watch-note").is_displayed())
        else:
            self.assertFalse(self.part(entry, "watch").is_displayed())
            self.assertEqual(self.text_of(self.part(entry, "watch-note")),
                             "This browser cannot watch the file: drop it again after saving.")
            self.assertTrue(self.part(entry, "watch-note").is_displayed())
        # The place: the volume entries' places listed, pattern 01, the
        # cursor on channel 2 of row 5, channel 2 muted, Follow off, the
        # kept module, the page scrolled.
        entry.find_element(By.CSS_SELECTOR, '.kinds [data-kind="volume_dropped"]').click()
        self.wait_until(lambda: self.text_of(entry.find_element(By.CSS_SELECTOR, ".places h4"))
                        == "Volume column entries: where")
        self.pick_pattern(entry, 1)
        self.wait_until(lambda: self.driver.execute_script(
            "const grid = arguments[0].querySelector('.grid');"
            "return grid && grid.getAttribute('aria-label')", entry) == "Pattern 01")
        self.cell(entry, 5, 2).click()
        self.driver.execute_script("arguments[0].click()", entry.find_element(
            By.CSS_SELECTOR, '.grid .mute[data-channel="1"]'))
        self.part(entry, "follow").click()
        self.part(entry, "play-kept").click()
        self.driver.set_window_size(1000, 600)
        self.driver.execute_script("arguments[0].scrollIntoView({ block: 'start' })",
                                   entry.find_element(By.CSS_SELECTOR, ".grid-box"))
        grid_top = "return document.querySelector('.grid-box').getBoundingClientRect().top"
        on_screen = self.driver.execute_script(grid_top)

        if self.watches():
            self.save(path, self.module("tune_saved.xm"))
        else:
            self.pick(self.file("tune.xm", self.module("tune_saved.xm")))
        took = self.saved_line(entry, "Saved at")
        print("\n  %s: a save in place taken in after %.2f s" % (ARGS.engine, took), file=sys.stderr)
        self.assertRegex(self.texts([entry], "saved")[0],
                         r"^Saved at \d\d:\d\d:\d\d: notes above C-5 0 → 1; pattern 01 changed\.$")
        self.assertEqual(len(self.entries()), 1)
        # The new version shows: its note above C-5 in channel 3 of row 1.
        self.wait_until(lambda: "lost" in (self.cell(entry, 1, 3).get_attribute("class") or ""))
        chooser = Select(entry.find_element(By.CSS_SELECTOR, ".pattern-view select"))
        self.assertEqual(chooser.first_selected_option.get_attribute("value"), "1")
        self.assertEqual([o.text.endswith(" · changed") for o in chooser.options], [False, True])
        stop = self.tab_stop(entry.find_element(By.CSS_SELECTOR, ".grid tbody"))
        self.assertEqual((stop.get_attribute("data-row"), stop.get_attribute("data-column")),
                         ("5", "2"))
        self.assertEqual(entry.find_element(By.CSS_SELECTOR, '.grid .mute[data-channel="1"]')
                         .get_attribute("aria-pressed"), "true")
        self.assertEqual(self.part(entry, "follow").get_attribute("aria-pressed"), "false")
        self.assertEqual(self.part(entry, "play-kept").get_attribute("aria-checked"), "true")
        self.assertEqual(self.text_of(entry.find_element(By.CSS_SELECTOR, ".places h4")),
                         "Volume column entries: where")
        self.assertEqual(entry.find_element(By.CSS_SELECTOR, '.kinds [data-kind="volume_dropped"]')
                         .get_attribute("aria-expanded"), "true")
        # The cells that the save changed are marked: channel 3 of rows 1
        # and 3 (columns 3), and none else.
        self.wait_until(lambda: entry.find_elements(By.CSS_SELECTOR, ".grid tbody td.changed"))
        self.assertEqual(sorted((c.get_attribute("data-row"), c.get_attribute("data-column"))
                                for c in entry.find_elements(By.CSS_SELECTOR,
                                                             ".grid tbody td.changed")),
                         [("1", "3"), ("3", "3")])
        # The line above it came, and the grid did not move on screen.
        self.assertAlmostEqual(self.driver.execute_script(grid_top), on_screen, delta=1)
        # The downloads are of the version shown.
        saved_text = self.convert(self.module("tune_saved.xm"), "tune.xm")["songText"]
        self.assertEqual(self.link_text(entry, "download"), saved_text)
        if not self.watches():
            return

        # Caught half-written: it does not convert, nor 300 ms later.
        cut = self.module("tune.xm")[:300]
        self.save(path, cut)
        error = self.convert(cut, "tune.xm")["messages"].split("\n")[0]
        self.wait_until(lambda: self.part(entry, "disk").is_displayed(), 3)
        self.assertEqual(self.texts([entry], "disk")[0],
                         "The file on disk does not convert now: " + error + ". The page keeps "
                         "the last version that converted, and converts the file again at its "
                         "next change.")
        self.assertRegex(self.texts([entry], "saved")[0], r"C-5 0 → 1; pattern 01 changed\.$")
        self.assertEqual(self.link_text(entry, "download"), saved_text)
        self.assertTrue("lost" in self.cell(entry, 1, 3).get_attribute("class"))
        # Then completed, by a rename: the new version shows.
        self.save(path, self.module("tune.xm"), by_rename=True)
        self.saved_line(entry, "notes above C-5 1 → 0; pattern 01 changed.", 3)
        self.assertFalse(self.part(entry, "disk").is_displayed())
        self.assertEqual(self.link_text(entry, "download"),
                         self.convert(self.module("tune.xm"), "tune.xm")["songText"])
        # Cut, and completed 100 ms later, before the page reads it again:
        # only the completed one is seen.
        self.save(path, cut)
        time.sleep(0.1)
        self.save(path, self.module("tune_saved.xm"))
        self.saved_line(entry, "notes above C-5 0 → 1; pattern 01 changed.", 3)
        self.assertFalse(self.part(entry, "disk").is_displayed())

    def shown_lines(self, entry):
        """The entry's head line and, when shown, its line of the file on disk."""
        return self.driver.execute_script(
            "const part = (name) => arguments[0].querySelector('[data-part=\"' + name + '\"]');"
            "return [part('summary-result').textContent,"
            "        part('disk').hidden ? '' : part('disk').textContent]", entry)

    def test_a_hidden_page_takes_a_save_while_hidden(self):
        """A tracker's window covers the page while the musician saves."""
        path, entry = self.open_tune()
        if self.driver.engine != "chromium":
            step_skipped(self, "only Chromium's driver hides a page behind another tab")
            return
        # What the save line says, and whether the page was hidden then.
        self.driver.execute_script(
            "const line = arguments[0].querySelector('[data-part=\"saved\"]');"
            "window.seen_saves = [];"
            "new MutationObserver(() => window.seen_saves.push("
            "    [document.visibilityState, line.textContent]))"
            "    .observe(line, { childList: true, characterData: true, subtree: true });",
            entry)
        page = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        try:
            self.save(path, self.module("tune_saved.xm"))
            time.sleep(3)
        finally:
            self.driver.close()
            self.driver.switch_to.window(page)
        seen = self.driver.execute_script("return window.seen_saves")
        self.assertTrue(any(state == "hidden" and "notes above C-5 0 → 1" in text
                            for state, text in seen), seen)

    def test_a_slow_save_is_taken_in_only_once_it_holds_still(self):
        path, entry = self.open_tune()
        if not self.watches():
            step_skipped(self, "this engine cannot read a file again")
            return
        # Written as a slow disk or a tracker writes: 100 bytes every 0.2 s,
        # then, 0.6 s later, the last 20 bytes, inside the last sample. The
        # file converts well before its end.
        whole = self.module("tune_saved.xm")
        cut_report = self.convert(whole[:-20], "tune.xm")["report"]
        self.assertLess(cut_report["instruments"]["whole"], cut_report["instruments"]["stated"])
        seen = set()
        with open(path, "wb") as out:
            for at in range(0, len(whole) - 20, 100):
                out.write(whole[at:min(at + 100, len(whole) - 20)])
                out.flush()
                os.fsync(out.fileno())
                seen.add(tuple(self.shown_lines(entry)))
                time.sleep(0.2)
            for _ in range(12):
                seen.add(tuple(self.shown_lines(entry)))
                time.sleep(0.05)
            out.write(whole[-20:])
        started = time.monotonic()
        while "Saved at" not in self.texts([entry], "saved")[0]:
            seen.add(tuple(self.shown_lines(entry)))
            self.assertLess(time.monotonic() - started, 6, "the save was not taken in")
            time.sleep(0.05)
        print("\n  %s: a slow save taken in %.2f s after its last bytes"
              % (ARGS.engine, time.monotonic() - started), file=sys.stderr)
        # Compared with the version before it: the whole save's change.
        self.assertRegex(self.texts([entry], "saved")[0],
                         r"^Saved at \d\d:\d\d:\d\d: notes above C-5 0 → 1; pattern 01 changed\.$")
        seen.add(tuple(self.shown_lines(entry)))
        self.assertEqual([line for line in seen if "ends inside" in line[0]], [])
        self.assertEqual([line for line in seen if line[1]], [])
        self.assertEqual(self.link_text(entry, "download"),
                         self.convert(whole, "tune.xm")["songText"])

    def test_a_save_too_large_to_keep_leaves_no_old_durations(self):
        path, entry = self.open_tune()
        if not self.watches():
            step_skipped(self, "this engine cannot read a file again")
            return
        self.wait_until(lambda: self.texts([entry], "durations")[0].startswith("In a tracker"))
        self.assertTrue(self.part(entry, "causes").is_displayed())
        self.save(path, self.module("too_large.xm"))
        self.saved_line(entry, "Saved at", 5)
        self.wait_until(lambda: not self.part(entry, "durations").is_displayed())
        self.assertFalse(self.part(entry, "causes").is_displayed())

    def test_a_file_that_never_converted_then_converts(self):
        path = self.file("never.xm", read_bytes(ARGS.demo)[:200])
        self.add(path)
        entry = self.wait_for_entries(1)[0]
        if not self.watches():
            step_skipped(self, "this engine cannot read a file again")
            return
        # Still cut short once it holds still: said as a save that does
        # not convert, with no earlier version to keep.
        self.save(path, read_bytes(ARGS.demo)[:100])
        self.saved_line(entry, ": it does not convert.", 6)
        self.assertFalse(self.part(entry, "disk").is_displayed())
        self.save(path, read_bytes(ARGS.demo))
        self.saved_line(entry, ": it converts now.", 6)
        self.wait_until(lambda: self.texts([entry], "summary-result")[0].startswith("Converted"))

    def test_the_change_line_names_what_changed(self):
        path, entry = self.open_tune()
        if not self.watches():
            step_skipped(self, "this engine cannot read a file again")
            return
        # The header's song length (64), restart position (66), tempo (76)
        # and order list (80), as a tracker changes them.
        tune = bytearray(self.module("tune.xm"))
        swapped = bytearray(tune)
        swapped[80], swapped[81] = tune[81], tune[80]
        restart = bytearray(swapped)
        restart[66] = 2
        shorter = bytearray(restart)
        shorter[64] = 3
        for data, seen, line in [
                (swapped, "swapped", r"order positions 00 and 01 swapped\.$"),
                (restart, "restart", r"restart position 00 → 02\.$"),
                (shorter, "song length",
                 r"song length 4 → 3 positions; song text \d+ → \d+ bytes\.$")]:
            self.save(path, bytes(data))
            self.saved_line(entry, seen, 6)
            self.assertRegex(self.texts([entry], "saved")[0],
                             r"^Saved at \d\d:\d\d:\d\d: " + line)
        faster = bytearray(shorter)
        faster[76] = 3
        speeds = [block["speed"] for block in self.convert(bytes(shorter), "tune.xm")["report"]
                  ["patterns"]]
        new_speeds = [block["speed"] for block in self.convert(bytes(faster), "tune.xm")["report"]
                      ["patterns"]]
        self.save(path, bytes(faster))
        self.saved_line(entry, "speed of", 6)
        self.assertIn("speed of pattern 00 %d → %d; speed of pattern 01 %d → %d"
                      % (speeds[0], new_speeds[0], speeds[1], new_speeds[1]),
                      self.texts([entry], "saved")[0])
        # One position changed, not swapped: named.
        one_changed = bytearray(faster)
        one_changed[81] = faster[80]
        self.save(path, bytes(one_changed))
        self.saved_line(entry, "order list", 6)
        self.assertRegex(self.texts([entry], "saved")[0],
                         r"^Saved at \d\d:\d\d:\d\d: order list changed at position 01[;.]")
        # The same file added again, with the same bytes: taken in, and no
        # change.
        time.sleep(1.1)  # a new second for the line's time
        before = self.texts([entry], "saved")[0]
        self.add(path)
        self.wait_until(lambda: self.texts([entry], "saved")[0] != before, 6)
        self.assertRegex(self.texts([entry], "saved")[0],
                         r"^Saved at \d\d:\d\d:\d\d: no change\.$")
        self.assertEqual(len(self.entries()), 1)

    def test_a_start_point_past_the_end_of_a_shorter_save_moves_to_the_start(self):
        path, entry = self.open_tune()
        if not self.watches():
            step_skipped(self, "this engine cannot read a file again")
            return
        self.wait_until(lambda: self.texts([entry], "durations")[0].startswith("In a tracker"))
        seek = self.part(entry, "seek")
        self.wait_until(lambda: float(seek.get_attribute("max") or 0) > 1)
        end = float(seek.get_attribute("max"))
        self.driver.execute_script("arguments[0].value = String(arguments[1]);"
                                   "arguments[0].dispatchEvent(new Event('change'))", seek, end - 0.2)
        readout = self.part(entry, "readout")
        self.wait_until(lambda: readout.text.startswith("Starts at 0:"))
        self.save(path, self.module("tune_cut.xm"), by_rename=True)
        note = self.part(entry, "player-note")
        self.wait_until(lambda: note.is_displayed(), 6)
        self.assertRegex(note.text, r"^The start point, \d:\d\d, is past the end of the saved "
                                    r"song: Play starts at the start\.$")
        self.assertEqual(readout.text, "Starts at position 00, row 00")
        self.assertEqual(seek.get_attribute("value"), "0")

    def test_two_files_of_one_name(self):
        first = self.file("a/song.xm", self.module("tune.xm"))
        second = self.file("b/song.xm", self.module("tune_saved.xm"))
        self.add(first)
        self.wait_for_entries(1)
        self.add(second)
        added = self.driver.find_element(By.ID, "added")
        if self.driver.engine == "chromium":
            # Its handles tell two files apart: two entries.
            entries = self.wait_for_entries(2)
            self.assertEqual(self.texts(entries, "name"), ["song.xm", "song.xm"])
            self.assertEqual(self.texts(entries, "saved"), ["", ""])
            # The first dropped again is a save of its own entry.
            self.add(first)
            self.wait_until(lambda: "Saved at" in self.texts(entries, "saved")[0], 6)
            self.assertEqual(len(self.entries()), 2)
            return
        # Elsewhere it cannot tell: the second replaces the first, and says so.
        self.wait_until(lambda: added.text == "Replaced song.xm: a file of the same name.", 6)
        entries = self.entries()
        self.assertEqual(len(entries), 1)
        self.saved_line(entries[0], "notes above C-5 0 → 1", 6)

    def test_the_list_is_remembered_where_the_browser_keeps_handles(self):
        path, entry = self.open_tune()
        forgets = self.driver.find_element(By.ID, "forgets")
        if self.driver.engine != "chromium":
            # It cannot keep the files: the line by Clear says why.
            self.assertTrue(forgets.is_displayed())
            self.assertEqual(forgets.text, "This browser cannot keep the list when the page is "
                                           "closed: it gives the page no handles of the files "
                                           "to remember.")
            return
        self.assertFalse(forgets.is_displayed())
        time.sleep(0.5)  # the list is written a moment after it changes
        self.driver.refresh()
        line = self.driver.find_element(By.ID, "remembered")
        self.wait_until(line.is_displayed, 10)
        self.assertEqual(self.driver.find_element(By.ID, "remembered-text").text,
                         "Last time the list held tune.xm.")
        self.assertTrue(self.driver.find_element(By.ID, "watch-again").is_displayed())
        self.assertEqual(self.entries(), [])
        # A fixed module comes back with its original and its choices.
        fix_path, fix_entry = self.open_tune("fix.xm")
        self.make_fixed(fix_entry, [2])
        time.sleep(0.5)
        self.driver.refresh()
        self.wait_until(self.driver.find_element(By.ID, "remembered").is_displayed, 10)
        self.assertEqual(self.driver.find_element(By.ID, "remembered-text").text,
                         "Last time the list held fix.xm, with its fixed module.")
        self.driver.find_element(By.ID, "watch-again").click()
        original, fixed = self.wait_for_entries(2, 20)
        self.assertEqual(self.texts([original, fixed], "name"), ["fix.xm", "fix.fixed.xm"])
        module, _ = self.programs_fixed(fix_path, "--fix=order,speed,octaves", "--octaves", "2")
        self.assertEqual(self.download(fixed, "module"), ("fix.fixed.xm", module))
        # What is removed, or cleared, is not offered at the next visit.
        self.part(fixed, "remove").click()
        self.add(path)
        self.wait_for_entries(2)
        self.part(original, "remove").click()
        self.wait_for_entries(1)
        time.sleep(0.5)
        self.driver.refresh()
        self.wait_until(self.driver.find_element(By.ID, "remembered").is_displayed, 10)
        self.assertEqual(self.driver.find_element(By.ID, "remembered-text").text,
                         "Last time the list held tune.xm.")
        self.add(path)
        self.wait_for_entries(1)
        self.driver.find_element(By.ID, "clear").click()
        time.sleep(0.5)
        self.driver.refresh()
        time.sleep(1)
        self.assertFalse(self.driver.find_element(By.ID, "remembered").is_displayed())

    def test_the_grid_keeps_its_scroll_and_the_focused_cell(self):
        path, entry = self.open_tune("long.xm")
        box = entry.find_element(By.CSS_SELECTOR, ".grid-box")
        self.driver.execute_script("arguments[0].scrollIntoView({ block: 'start' });"
                                   "arguments[0].scrollTop = 500", box)
        self.wait_until(lambda: entry.find_elements(
            By.CSS_SELECTOR, '.grid tbody [data-row="30"][data-column="1"]'))
        self.cell(entry, 30, 1).click()
        seen = "return [arguments[0].querySelector('.grid-box').scrollTop," \
               " document.activeElement.dataset.row, document.activeElement.dataset.column]"
        before = self.driver.execute_script(seen, entry)
        self.assertEqual(before[1:], ["30", "1"])
        if self.watches():
            self.save(path, self.module("long_saved.xm"))
        else:
            self.pick(self.file("long.xm", self.module("long_saved.xm")))
        self.saved_line(entry, "pattern 00 changed.")
        self.wait_until(lambda: self.driver.execute_script(
            "return !arguments[0].querySelector('.grid-box').hasAttribute('aria-busy')", entry))
        self.assertEqual(self.driver.execute_script(seen, entry), before)

    def test_a_changed_cell_below_the_box_is_marked_once_scrolled_to(self):
        path, entry = self.open_tune("long.xm")
        if self.watches():
            self.save(path, self.module("long_saved.xm"))
        else:
            self.pick(self.file("long.xm", self.module("long_saved.xm")))
        self.saved_line(entry, "pattern 00 changed.")
        row_40 = '.grid tbody [data-row="40"][data-column="1"]'
        self.assertEqual(entry.find_elements(By.CSS_SELECTOR, row_40), [],
                         "row 40 is drawn before the box scrolls to it")
        box = entry.find_element(By.CSS_SELECTOR, ".grid-box")
        self.driver.execute_script("arguments[0].scrollIntoView({ block: 'start' });"
                                   "arguments[0].scrollTop = arguments[0].scrollHeight", box)
        self.wait_until(lambda: entry.find_elements(By.CSS_SELECTOR, row_40))
        self.assertEqual([(c.get_attribute("data-row"), c.get_attribute("data-column"))
                          for c in entry.find_elements(By.CSS_SELECTOR, ".grid tbody td.changed")],
                         [("40", "1")])

    def test_a_save_of_the_original_makes_its_fixed_module_again(self):
        """With the boxes that were ticked, which stay ticked."""
        path, entry = self.open_tune("fix.xm")
        if not self.watches():
            step_skipped(self, "this engine cannot read a file again")
            return
        fixes = ("--fix=order,speed,octaves", "--octaves", "2")
        fixed = self.make_fixed(entry, [2])
        self.open_entry(fixed)
        module, _ = self.programs_fixed(Path(ARGS.fixtures) / "fix.xm", *fixes)
        self.assertEqual(self.download(fixed, "module"), ("fix.fixed.xm", module))
        self.save(path, self.module("fix_saved.xm"))
        self.saved_line(entry, "Saved at", 5)
        self.saved_line(fixed, "Made again from fix.xm’s save at", 5)
        module, song = self.programs_fixed(Path(ARGS.fixtures) / "fix_saved.xm", *fixes)
        self.wait_until(lambda: self.song_text(fixed) == song.decode("ascii"))
        self.assertEqual(self.download(fixed, "module"), ("fix.fixed.xm", module))
        part = self.part(entry, "fix")
        self.wait_until(lambda: part.find_elements(By.CSS_SELECTOR, "input[data-instrument]"))
        self.assertEqual(self.driver.execute_script(
            "return [...arguments[0].querySelectorAll('input[data-instrument]')]"
            ".map((box) => [box.dataset.instrument, box.checked])", part),
            [["1", False], ["2", True]])

    def test_a_save_cut_short_leaves_the_fixed_module_of_the_version_before(self):
        """A save that ends inside its instruments makes no fixed module."""
        path, entry = self.open_tune("fix.xm")
        if not self.watches():
            step_skipped(self, "this engine cannot read a file again")
            return
        fixed = self.make_fixed(entry, [2])
        self.open_entry(fixed)
        module, _ = self.programs_fixed(Path(ARGS.fixtures) / "fix.xm",
                                        "--fix=order,speed,octaves", "--octaves", "2")
        self.assertEqual(self.download(fixed, "module"), ("fix.fixed.xm", module))
        self.save(path, self.module("fix_saved.xm")[:-20])
        self.saved_line(fixed, "cannot be fixed", 10)
        self.assertRegex(self.texts([fixed], "saved")[0],
                         r"^fix\.xm’s save at \d\d:\d\d:\d\d cannot be fixed; this is the "
                         r"fixed module of the version before\.$")
        self.assertEqual(self.download(fixed, "module"), ("fix.fixed.xm", module))

    def test_watch_off_waits_and_on_takes_the_save_at_once(self):
        path, entry = self.open_tune()
        if not self.watches():
            step_skipped(self, "this engine cannot read a file again")
            return
        watch_toggle = self.part(entry, "watch")
        watch_toggle.click()
        self.assertEqual(watch_toggle.get_attribute("aria-pressed"), "false")
        self.save(path, self.module("tune_saved.xm"))
        time.sleep(2)
        self.assertEqual(self.texts([entry], "saved")[0], "")
        watch_toggle.click()
        self.saved_line(entry, "notes above C-5 0 → 1")

    def test_the_same_file_added_again_is_a_save_and_another_folder_file_is_not(self):
        path, entry = self.open_tune()
        if self.watches():
            self.part(entry, "watch").click()  # so that only the file added again tells
        self.pick(self.file("tune.xm", self.module("tune_saved.xm")))
        self.saved_line(entry, "notes above C-5 0 → 1; pattern 01 changed.")
        self.assertEqual(len(self.entries()), 1)
        # A file of the same name in a folder is another file.
        tree = {"name": "songs", "files": [{"name": "tune.xm",
                                            "bytes": list(self.module("tune.xm"))}],
                "folders": []}
        self.driver.execute_script(DROP_FOLDER, json.dumps(tree))
        self.wait_for_entries(2)
        # Dropped again, the folder's file is a save of its own entry.
        tree["files"][0]["bytes"] = list(self.module("tune_saved.xm"))
        self.driver.execute_script(DROP_FOLDER, json.dumps(tree))
        self.saved_line(self.entries()[1], "notes above C-5 0 → 1; pattern 01 changed.")
        self.assertEqual(len(self.entries()), 2)

    def test_each_file_of_a_dropped_folder_is_watched(self):
        if self.driver.engine != "chromium":
            step_skipped(self, "only Chromium's drop gives a folder's files handles; the "
                               "driver drops no folder from disk in the others")
            return
        folder = self.work / "songs"
        (folder / "sub").mkdir(parents=True)
        (folder / "a.xm").write_bytes(self.module("clean.xm"))
        (folder / "sub" / "b.xm").write_bytes(self.module("tune.xm"))
        self.add(folder)
        entries = self.wait_for_entries(2)
        self.assertEqual(self.texts(entries, "name"), ["songs/a.xm", "songs/sub/b.xm"])
        self.wait_until(lambda: all(self.part(e, "watch").get_attribute("hidden") is None
                                    for e in entries))
        self.save(folder / "sub" / "b.xm", self.module("tune_saved.xm"), by_rename=True)
        self.saved_line(entries[1], "notes above C-5 0 → 1; pattern 01 changed.")
        self.assertEqual(self.texts(entries, "saved")[0], "")
        # A module saved into the folder, or a folder inside it, becomes an
        # entry of its own; a file that is not XM does not.
        (folder / "notes.txt").write_bytes(b"not a module")
        (folder / "sub" / "new.xm").write_bytes(self.module("clean.xm"))
        entries = self.wait_for_entries(3, seconds=10)
        self.assertEqual(self.texts(entries, "name"),
                         ["songs/a.xm", "songs/sub/b.xm", "songs/sub/new.xm"])
        # It is taken in once: the folder's next looks find it known.
        time.sleep(2.5)
        self.assertEqual(self.texts(entries, "saved")[2], "")
        # Once the list holds none of the folder's files, the folder is no
        # longer looked at: a module saved into it then is not listed.
        for entry in entries:
            self.part(entry, "remove").click()
        self.wait_for_entries(0)
        (folder / "later.xm").write_bytes(self.module("clean.xm"))
        time.sleep(2.5)
        self.assertEqual(self.entries(), [])
        # Nor after Clear.
        self.add(folder)
        self.wait_for_entries(4)
        self.driver.find_element(By.ID, "clear").click()
        self.wait_for_entries(0)
        (folder / "last.xm").write_bytes(self.module("clean.xm"))
        time.sleep(2.5)
        self.assertEqual(self.entries(), [])

    def test_playing_goes_on_across_a_save_at_the_same_place(self):
        if self.driver.engine != "chromium":
            step_skipped(self, "this engine's headless audio does not run on this machine")
            return
        self.driver.execute_script(self.WATCH_PLAYER)
        path, entry = self.open_tune()
        play, readout = self.part(entry, "play"), self.part(entry, "readout")
        play.click()
        self.wait_until(lambda: readout.text.startswith("Position 01"), 10)
        self.driver.execute_script(
            "window.play_texts = [];"
            "new MutationObserver(() => play_texts.push(arguments[0].textContent))"
            ".observe(arguments[0], { childList: true, characterData: true, subtree: true })",
            play)
        opens = len(self.asked("open"))
        self.save(path, self.module("tune_saved.xm"))
        self.saved_line(entry, "Saved at")
        self.wait_until(lambda: len(self.asked("open")) == opens + 1, 5)
        # At the place where it played when the save came, which a loaded
        # machine may have moved on from position 01.
        opened = self.asked("open")[-1]
        self.assertRegex(opened["readout"], r"^Position 0[0-3] ")
        self.assertEqual(opened["order"], int(opened["readout"].split()[1], 16))
        self.wait_until(lambda: readout.text.startswith("Position"), 5)
        self.assertEqual(play.text, "Pause")
        self.assertNotIn("Play", self.driver.execute_script("return window.play_texts"))
        # A save without that position: from the start, and said.
        self.wait_until(lambda: readout.text.startswith(("Position 01", "Position 02",
                                                         "Position 03")), 10)
        self.save(path, self.module("tune_cut.xm"), by_rename=True)
        self.wait_until(lambda: self.part(entry, "player-note").is_displayed(), 5)
        self.assertRegex(self.part(entry, "player-note").text,
                         r"^Position 0[123] is not in the saved song: playing from the start\.$")
        self.assertEqual((self.asked("open")[-1]["order"], self.asked("open")[-1]["row"]), (0, 0))
        self.assertEqual(play.text, "Pause")
        play.click()


class fallback(browser_case):
    """Run with WebAssembly off: the JavaScript build converts."""

    def test_without_webassembly_the_javascript_build_converts(self):
        self.assertEqual(self.driver.execute_script("return typeof WebAssembly"), "undefined")
        self.pick(self.file("demo.xm", read_bytes(ARGS.demo)),
                  self.file("losses.xm", read_bytes(Path(ARGS.fixtures) / "losses.xm")))
        entries = self.wait_for_entries(2)
        note = self.driver.find_element(By.ID, "fallback-note")
        self.assertTrue(note.is_displayed())
        self.assertEqual(note.text, "WebAssembly is off in this browser: converting with the "
                                    "slower JavaScript build.")
        self.assertFalse(self.driver.find_element(By.ID, "no-converter").is_displayed())
        self.assertEqual(self.download(entries[0]), ("demo.asm", read_bytes(ARGS.golden)))
        self.open_entry(entries[1])
        summary = [b.text for b in entries[1].find_elements(By.CSS_SELECTOR, ".kinds button")]
        self.assertIn("S Rows played at another speed than in the tracker: 3", summary)
        # The player needs WebAssembly, and says so at once.
        for entry in entries:
            self.open_entry(entry)
            # The transport shows the entry that the user turns to.
            self.part(entry, "summary-result").click()
            note = self.part(entry, "player-note")
            self.assertTrue(note.is_displayed())
            self.assertEqual(note.text, PLAYER_OFF)
            self.assertEqual(self.part(entry, "play").get_attribute("disabled"), "true")
        self.wait_until(lambda: self.part(entries[0], "durations").text == PLAYER_OFF, 5)
        self.driver.set_script_timeout(5)
        refused = self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            const bytes = new Uint8Array(arguments[0]);
            Promise.allSettled([window.xm2ravlo.duration(bytes), window.xm2ravlo.render(bytes, { seconds: 1 })])
                .then((r) => done(r.map((x) => x.status + ' ' + (x.reason && x.reason.constructor.name))));
            """, list(read_bytes(ARGS.demo)))
        self.assertEqual(refused, ["rejected Error", "rejected Error"])


def broken_page(work, wasm=True, fallback=False):
    """A copy of the page whose WebAssembly bytes, or JavaScript build, are
    broken; the policy still holds, since neither is a running script."""
    page = Path(ARGS.page).read_text("utf-8")
    if wasm:
        marker = 'xm2ravlo_wasm_gzip_base64 = "H4sI'  # gzip's bytes start 1f 8b 08
        assert marker in page
        page = page.replace(marker, 'xm2ravlo_wasm_gzip_base64 = "AAAA')
    if fallback and 'id="xm2ravlo-fallback">' in page:
        start = page.index('id="xm2ravlo-fallback">') + len('id="xm2ravlo-fallback">')
        page = page[:start] + "AAAAAAAA" + page[page.index("</script>", start):]
    path = work / "broken.html"
    path.write_text(page, "utf-8")
    return path


class hangs(browser_case):
    """Every job settles, whatever fails before the converter is ready."""

    def ready(self):
        return self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            window.xm2ravlo.ready.then(() => done('resolved'),
                                       (error) => done('rejected: ' + error.constructor.name));
            """)

    def test_broken_webassembly_falls_back_to_the_javascript_build(self):
        browser.open_page(self.driver, broken_page(self.work))
        self.assertEqual(self.ready(), "resolved")
        self.assertTrue(self.driver.find_element(By.ID, "fallback-note").is_displayed())
        result = self.convert(read_bytes(ARGS.demo), "demo.xm")
        self.assertEqual(result["songText"], read_bytes(ARGS.golden).decode("ascii"))

    def test_a_browser_that_cannot_run_the_converter_ends_every_job(self):
        browser.open_page(self.driver, broken_page(self.work, fallback=True))
        self.pick(self.file("demo.xm", read_bytes(ARGS.demo)),
                  self.file("other.xm", read_bytes(ARGS.demo)))
        self.assertEqual(self.ready(), "rejected: Error")
        entries = self.entries()
        self.wait_until(lambda: all(
            self.part(e, "state-text").text == "This browser cannot run the converter."
            for e in entries), seconds=10)
        self.assertTrue(self.driver.find_element(By.ID, "no-converter").is_displayed())
        self.assertTrue(self.driver.find_element(By.ID, "no-converter").text.startswith(
            "This browser cannot run the converter: "))
        # Later calls settle at once, and no worker is started again.
        self.driver.set_script_timeout(10)
        self.assertEqual(self.convert(read_bytes(ARGS.demo), "demo.xm"), "rejected: Error")
        self.pick(self.file("late.xm", read_bytes(ARGS.demo)))
        late = self.entries()[2]
        self.wait_until(lambda: self.part(late, "state-text").text ==
                        "This browser cannot run the converter.", seconds=10)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ["--page", "--fixtures", "--demo", "--golden", "--warnings-golden"]:
        parser.add_argument(option, required=True)
    parser.add_argument("--report-program", nargs=2, required=True, metavar=("NODE", "SCRIPT"))
    parser.add_argument("--schema", required=True)
    parser.add_argument("--engine", choices=browser.ENGINES, default="chromium")
    parser.add_argument("--no-wasm", action="store_true")
    parser.add_argument("--native-report", help="the native report program, for the bench")
    parser.add_argument("--only", help="run only the group's tests whose names hold this")
    parser.add_argument("group", choices=["interface", "page", "cancel", "requests", "report",
                                          "kept", "player", "watch", "fallback",
                                          "hangs", "bench"])
    ARGS = parser.parse_args()
    try:
        browser.check(ARGS.engine, wasm=not ARGS.no_wasm)
    except browser.missing_browser as missing:
        if os.environ.get("CI") == "true":
            sys.exit("%s is missing, and every browser must be there under CI: %s"
                     % (ARGS.engine, missing))
        print("skipped: %s is missing: %s" % (ARGS.engine, missing))
        sys.exit(77)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[ARGS.group])
    if ARGS.only:
        suite = unittest.TestSuite(t for t in suite if ARGS.only in t.id())
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()

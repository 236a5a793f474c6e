"""The browsers that the web page's tests and benchmark run in, one engine
at a time, each behind the same small driver interface (Selenium's):

- chromium: Debian's chromium, headless, through chromedriver;
- firefox: Debian's firefox-esr, headless, through its own WebDriver BiDi
  server, which this file speaks over a WebSocket (python3-websocket), so
  that no driver has to be downloaded;
- webkit: Debian's WebKitWebDriver with its MiniBrowser, under Xvfb.

Each program is found on PATH, or where CHROMIUM, CHROMEDRIVER, FIREFOX,
WEBKITWEBDRIVER and MINIBROWSER say."""

import glob
import json
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import (NoSuchElementException, TimeoutException,
                                        WebDriverException)
from selenium.webdriver.chrome.options import Options as chrome_options
from selenium.webdriver.chrome.service import Service as chrome_service
from selenium.webdriver.common.by import By
from selenium.common.exceptions import (ElementClickInterceptedException,
                                        ElementNotInteractableException)
from selenium.webdriver.remote.webelement import WebElement

ENGINES = ["chromium", "firefox", "webkit"]


# As a user does, what is clicked is first brought to the middle of the
# window, clear of the page's transport fixed at its bottom (the Firefox
# driver below does the same), and drawn there: the page leaves entries out
# of view unlaid, and an engine may not hit what it has not yet drawn (WebKit
# then missed a click on an entry made a moment before).
_selenium_click = WebElement.click

BRING_INTO_VIEW = """
const element = arguments[0], done = arguments[arguments.length - 1];
element.scrollIntoView({ block: 'center', inline: 'nearest' });
// Until it stands still for a frame, as what comes into view is laid out
// and the page keeps its place; two seconds at most, where frames do not
// come (a busy machine draws few).
const timer = setTimeout(done, 2000);
let last = null;
(function settle() {
    const box = element.getBoundingClientRect();
    const now = [box.top, box.left, box.width, box.height].join();
    if (now === last) {
        clearTimeout(timer);
        element.scrollIntoView({ block: 'center', inline: 'nearest' });
        requestAnimationFrame(() => done());
        return;
    }
    last = now;
    requestAnimationFrame(settle);
})();
"""


def _click_in_view(element):
    """Brings the element into view and clicks it. A part that the page
    fills in meanwhile may move it away from under the click, as it does a
    user's, who clicks again where it is now: so does this, twice at most;
    what stays covered fails."""
    for attempt in range(3):
        element.parent.execute_async_script(BRING_INTO_VIEW, element)
        try:
            _selenium_click(element)
            return
        except (ElementClickInterceptedException, ElementNotInteractableException):
            if attempt == 2:
                raise


WebElement.click = _click_in_view


class missing_browser(Exception):
    """The engine's browser or driver is not installed."""


def find_program(setting, names, also=()):
    path = os.environ.get(setting)
    if path:
        return path
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    for pattern in also:
        for found in sorted(glob.glob(pattern)):
            if os.access(found, os.X_OK):
                return found
    raise missing_browser("none of %s found; set %s" % (", ".join(names), setting))


def check(engine, wasm=True):
    """Raises missing_browser unless the engine's programs are installed."""
    if engine == "chromium":
        find_program("CHROMIUM", ["chromium", "chromium-browser"])
        find_program("CHROMEDRIVER", ["chromedriver"])
    elif engine == "firefox":
        find_program("FIREFOX", ["firefox-esr", "firefox"])
        import websocket  # noqa: F401 (python3-websocket)
    elif engine == "webkit":
        if not wasm:
            raise missing_browser("WebKitGTK has no switch that turns WebAssembly off")
        find_program("WEBKITWEBDRIVER", ["WebKitWebDriver"])
        find_program("MINIBROWSER", ["MiniBrowser"], ["/usr/lib/*/webkit2gtk-4.*/MiniBrowser"])
        if not os.environ.get("DISPLAY"):
            raise missing_browser("the MiniBrowser needs a display: run it under tests/web/with-display")
    else:
        raise ValueError("no engine " + engine)


def start(engine, profile, downloads=None, wasm=True):
    """A browser of the engine with its own profile folder; saves downloads
    into the folder downloads, when given, without asking. With wasm False
    WebAssembly is off, as hardened browser modes have it (Chromium without
    its JIT compiler, Firefox by its preference; WebKit has no such switch).
    The driver's engine attribute names the engine."""
    profile = Path(profile)
    profile.mkdir(parents=True, exist_ok=True)
    if engine == "chromium":
        driver = start_chromium(profile, downloads, jitless=not wasm)
    elif engine == "firefox":
        driver = firefox_driver(profile, downloads, wasm)
    elif engine == "webkit":
        if not wasm:
            raise missing_browser("WebKitGTK has no switch that turns WebAssembly off")
        driver = start_webkit(profile, downloads)
    else:
        raise ValueError("no engine " + engine)
    driver.engine = engine
    return driver


def start_chromium(profile, downloads=None, jitless=False):
    """A headless Chromium with its own profile folder; saves downloads into
    the folder downloads, when given, without asking. jitless turns off the
    JIT compiler, and WebAssembly with it, as hardened browser modes do."""
    options = chrome_options()
    options.binary_location = find_program("CHROMIUM", ["chromium", "chromium-browser"])
    # No background traffic of the browser's own: the machine may have no
    # network, and the tests watch every request.
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + str(profile)]:
        options.add_argument(flag)
    if jitless:
        options.add_argument("--js-flags=--jitless")
    # The page's player may sound without a click of the user's own.
    options.add_argument("--autoplay-policy=no-user-gesture-required")
    # Chromium refuses to start as root with its sandbox on; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(
        service=chrome_service(find_program("CHROMEDRIVER", ["chromedriver"])), options=options)
    if downloads is not None:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": str(downloads)})
    driver.engine = "chromium"
    return driver


def start_webkit(profile, downloads):
    """WebKitWebDriver with the MiniBrowser, whose downloads go to the
    XDG download folder of its HOME, which is made the profile folder."""
    from selenium.webdriver.webkitgtk.options import Options as webkit_options
    driver_path = find_program("WEBKITWEBDRIVER", ["WebKitWebDriver"])
    options = webkit_options()
    options.binary_location = find_program(
        "MINIBROWSER", ["MiniBrowser"], ["/usr/lib/*/webkit2gtk-4.*/MiniBrowser"])
    options.add_argument("--automation")
    config = profile / "config"
    config.mkdir(exist_ok=True)
    if downloads is not None:
        (config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="%s"\n' % downloads)
    # The driver starts the browser with its own environment.
    saved = {name: os.environ.get(name) for name in ["HOME", "XDG_CONFIG_HOME"]}
    os.environ["HOME"] = str(profile)
    os.environ["XDG_CONFIG_HOME"] = str(config)
    try:
        return webdriver.WebKitGTK(executable_path=driver_path, options=options)
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def open_page(driver, page):
    """Opens the page from disk; its file:// URL."""
    url = Path(page).resolve().as_uri()
    if driver.engine == "chromium":
        driver.get_log("performance")  # the browser's own start page, before ours
    driver.get(url)
    return url


# --- Firefox over WebDriver BiDi ---------------------------------------------

class firefox_driver:
    """Firefox's own WebDriver BiDi server, driven with the part of
    Selenium's interface that the tests use."""

    def __init__(self, profile, downloads, wasm):
        import websocket
        prefs = {
            "remote.active-protocols": 1,  # BiDi only
            "browser.shell.checkDefaultBrowser": False,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.disabledForTesting": True,
            "browser.startup.homepage_override.mstone": "ignore",
            # The asynchronous clipboard, without the paste menu a user sees.
            "dom.events.testing.asyncClipboard": True,
            "javascript.options.wasm": wasm,
        }
        if downloads is not None:
            prefs.update({
                "browser.download.folderList": 2,
                "browser.download.dir": str(downloads),
                "browser.download.useDownloadDir": True,
                "browser.download.always_ask_before_handling_new_types": False,
                "browser.download.alwaysOpenPanel": False,
                "browser.download.start_downloads_in_tmp_dir": False,
            })
        Path(profile, "user.js").write_text("".join(
            "user_pref(%s, %s);\n" % (json.dumps(k), json.dumps(v)) for k, v in prefs.items()))
        self.process = subprocess.Popen(
            [find_program("FIREFOX", ["firefox-esr", "firefox"]), "--headless",
             "--remote-debugging-port=0", "--profile", str(profile), "--no-remote"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        url = None
        deadline = time.monotonic() + 60
        for line in self.process.stderr:
            found = re.search(r"WebDriver BiDi listening on (ws://\S+)", line)
            if found:
                url = found.group(1)
                break
            if time.monotonic() > deadline:
                break
        if url is None:
            self.process.kill()
            raise WebDriverException("Firefox did not start its WebDriver BiDi server")
        # The rest of its output is not needed, but must not fill the pipe.
        self.drain = subprocess.Popen(["cat"], stdin=self.process.stderr,
                                      stdout=subprocess.DEVNULL)
        # Firefox refuses a connection that states an Origin.
        self.socket = websocket.create_connection(url + "/session", suppress_origin=True)
        self.next_id = 0
        self.script_timeout = 30
        self.command("session.new", {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": False}}})
        self.context = self.command("browsingContext.getTree", {})["contexts"][0]["context"]
        self.switch_to = _switch_to(self)

    def command(self, method, params, timeout=120):
        self.next_id += 1
        ident = self.next_id
        self.socket.send(json.dumps({"id": ident, "method": method, "params": params}))
        self.socket.settimeout(timeout)
        try:
            while True:
                message = json.loads(self.socket.recv())
                if message.get("id") != ident:
                    continue  # an event
                if message.get("type") == "error":
                    raise WebDriverException("%s: %s: %s" % (method, message.get("error"),
                                                             message.get("message")))
                return message["result"]
        except TimeoutError:
            raise TimeoutException("%s took more than %s s" % (method, timeout))
        except Exception as error:
            if type(error).__name__ == "WebSocketTimeoutException":
                raise TimeoutException("%s took more than %s s" % (method, timeout))
            raise

    def get(self, url):
        self.command("browsingContext.navigate",
                     {"context": self.context, "url": url, "wait": "complete"})
        # Focus and key events reach only a window that has the focus.
        self.command("browsingContext.activate", {"context": self.context})

    def set_script_timeout(self, seconds):
        self.script_timeout = seconds

    def set_window_size(self, width, height):
        # A headless Firefox has no window to size: its viewport is set.
        self.command("browsingContext.setViewport",
                     {"context": self.context, "viewport": {"width": width, "height": height}})

    def call(self, function, args, await_promise, timeout=None):
        result = self.command("script.callFunction", {
            "functionDeclaration": function,
            "arguments": [_local_value(a) for a in args],
            "target": {"context": self.context},
            "awaitPromise": await_promise,
            "resultOwnership": "none",
        }, timeout=timeout or self.script_timeout + 5)
        if result.get("type") == "exception":
            raise WebDriverException("script error: " +
                                     result["exceptionDetails"].get("text", "?"))
        return self.remote(result["result"])

    def remote(self, value):
        kind = value.get("type")
        if kind in ("undefined", "null"):
            return None
        if kind in ("string", "boolean"):
            return value["value"]
        if kind == "number":
            number = value["value"]
            if isinstance(number, str):
                return float(number.replace("Infinity", "inf"))
            return int(number) if float(number).is_integer() else number
        if kind == "array":
            return [self.remote(v) for v in value.get("value", [])]
        if kind == "object":
            return {k: self.remote(v) for k, v in value.get("value", [])}
        if kind == "node":
            return firefox_element(self, value["sharedId"])
        raise WebDriverException("a result of type %s" % kind)

    def execute_script(self, script, *args):
        return self.call("function() { %s\n}" % script, args, False)

    def execute_async_script(self, script, *args):
        # Selenium's form: the script's last argument is the callback.
        wrapper = ("function() { const given = Array.from(arguments);"
                   " return new Promise((done, failed) => {"
                   " const timer = setTimeout(() => failed(new Error('script timeout')), %d);"
                   " given.push((value) => { clearTimeout(timer); done(value); });"
                   " (function() { %s\n}).apply(this, given); }); }"
                   % (int(self.script_timeout * 1000), script))
        try:
            return self.call(wrapper, args, True)
        except WebDriverException as error:
            if "script timeout" in str(error):
                raise TimeoutException("script timeout")
            raise

    def find_elements(self, by, value, root=None):
        return self.call(_FIND, [by, value, root, True], False) or []

    def find_element(self, by, value, root=None):
        found = self.call(_FIND, [by, value, root, False], False)
        if not found:
            raise NoSuchElementException("%s %s" % (by, value))
        return found[0]

    def quit(self):
        try:
            self.command("session.end", {}, timeout=10)
        except Exception:
            pass
        self.socket.close()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.drain.wait()


_FIND = """function(by, value, root, all) {
    const from = root || document;
    if (by === 'xpath') {
        const found = document.evaluate(value, from, null,
                                        XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
        return Array.from({ length: found.snapshotLength }, (_, i) => found.snapshotItem(i));
    }
    const selector = by === 'id' ? '#' + CSS.escape(value) :
                     by === 'tag name' ? value : value;
    return Array.from(from.querySelectorAll(selector));
}"""


def _local_value(value):
    if isinstance(value, firefox_element):
        return {"sharedId": value.shared_id}
    if value is None:
        return {"type": "null"}
    if isinstance(value, bool):
        return {"type": "boolean", "value": value}
    if isinstance(value, (int, float)):
        return {"type": "number", "value": value}
    if isinstance(value, str):
        return {"type": "string", "value": value}
    if isinstance(value, (list, tuple)):
        return {"type": "array", "value": [_local_value(v) for v in value]}
    raise TypeError("cannot hand %r to the page" % (value,))


class _switch_to:
    def __init__(self, driver):
        self.driver = driver

    @property
    def active_element(self):
        return self.driver.execute_script("return document.activeElement")


class firefox_element:
    def __init__(self, driver, shared_id):
        self.driver = driver
        self.shared_id = shared_id

    def __eq__(self, other):
        return isinstance(other, firefox_element) and other.shared_id == self.shared_id

    def __hash__(self):
        return hash(self.shared_id)

    def __repr__(self):
        return "<firefox element %s>" % self.shared_id

    def run(self, body, *args):
        return self.driver.execute_script("const element = arguments[0];" + body, self, *args)

    @property
    def text(self):
        # As Selenium's: the rendered text, trimmed; nothing when hidden.
        return self.run("""
            if (element.localName === 'option') return element.text.trim();
            if (!element.getClientRects().length) return '';
            return element.innerText.replace(/\\u00a0/g, ' ').replace(/^\\s+|\\s+$/g, '');""")

    @property
    def tag_name(self):
        return self.run("return element.localName")

    def get_attribute(self, name):
        return self.run("""
            const name = arguments[1];
            if (name in element && typeof element[name] !== 'function' &&
                !(typeof element[name] === 'object' && element[name] !== null))
                return String(element[name]);
            return element.getAttribute(name);""", name)

    def get_dom_attribute(self, name):
        return self.run("return element.getAttribute(arguments[1])", name)

    def get_property(self, name):
        return self.run("return element[arguments[1]]", name)

    def is_enabled(self):
        return self.run("return !element.disabled")

    def is_displayed(self):
        # The closed part of a details element keeps its boxes in Firefox,
        # hidden by content-visibility: checkVisibility tells.
        return self.run("""
            if (!element.getClientRects().length) return false;
            if (element.checkVisibility && !element.checkVisibility()) return false;
            return getComputedStyle(element).visibility !== 'hidden';""")

    def is_selected(self):
        return self.run("return Boolean(element.selected || element.checked)")

    def find_element(self, by, value):
        return self.driver.find_element(by, value, self)

    def find_elements(self, by, value):
        return self.driver.find_elements(by, value, self)

    def click(self):
        self.run("element.scrollIntoView({ block: 'center', inline: 'center' })")
        self.driver.command("input.performActions", {"context": self.driver.context, "actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [
                {"type": "pointerMove", "x": 0, "y": 0,
                 "origin": {"type": "element", "element": {"sharedId": self.shared_id}}},
                {"type": "pointerDown", "button": 0},
                {"type": "pointerUp", "button": 0},
            ]}]})
        self.driver.command("input.releaseActions", {"context": self.driver.context})

    def send_keys(self, text):
        if self.run("return element.localName === 'input' && element.type === 'file'"):
            self.driver.command("input.setFiles", {
                "context": self.driver.context,
                "element": {"sharedId": self.shared_id},
                "files": [line for line in text.split("\n") if line]})
            return
        self.run("element.focus()")
        keys = ["\ue007" if c == "\n" else c for c in text]
        actions = []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        if actions:
            self.driver.command("input.performActions", {"context": self.driver.context,
                                                         "actions": [{"type": "key",
                                                                      "id": "keyboard",
                                                                      "actions": actions}]})

"""Headless Chromium for the web page's tests and benchmark, through
chromedriver: found on PATH, or where CHROMIUM and CHROMEDRIVER say."""

import os
import shutil
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service


def find_program(setting, names):
    path = os.environ.get(setting)
    if path:
        return path
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError("none of %s found on PATH; set %s" % (", ".join(names), setting))


def start_chromium(profile, downloads=None, jitless=False):
    """A headless Chromium with its own profile folder; saves downloads into
    the folder downloads, when given, without asking. jitless turns off the
    JIT compiler, and WebAssembly with it, as hardened browser modes do."""
    options = Options()
    options.binary_location = find_program("CHROMIUM", ["chromium", "chromium-browser"])
    # No background traffic of the browser's own: the machine may have no
    # network, and the tests watch every request.
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + str(profile)]:
        options.add_argument(flag)
    if jitless:
        options.add_argument("--js-flags=--jitless")
    # Chromium refuses to start as root with its sandbox on; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(find_program("CHROMEDRIVER", ["chromedriver"])),
                              options=options)
    if downloads is not None:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": str(downloads)})
    return driver


def open_page(driver, page):
    """Opens the page from disk; its file:// URL."""
    url = Path(page).resolve().as_uri()
    driver.get_log("performance")  # the browser's own start page, before ours
    driver.get(url)
    return url

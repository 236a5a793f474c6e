#!/usr/bin/env python3
"""The page's modules as esbuild bundled them, from its metafile, and the
page's size:

- no module imports one that imports it back, however far round;
- every module of web/ is in the page's bundle, but the build's own script
  and the workers', which have bundles of their own;
- the page's inline script is the bundle, minified;
- no top-level name of a module is used, in the bundle, as a free name:
  minifying renames every name that a module declares or imports, so one
  that stays whole is looked up on the window, where a module's name that
  is used without its import would be found (an element's id, say) or not;
- the page is at most 700,000 bytes.

check_modules.py METAFILE BUNDLE PAGE WEB_FOLDER
"""
import json
import re
import sys
from pathlib import Path

LARGEST_PAGE = 700_000
NOT_IN_THE_PAGE = {"make-page.js", "worker.js", "player_worker.js"}


def cycle_in(graph):
    """A cycle of the graph as a list of its modules, or None."""
    state = {}  # module: 'open' while its imports are walked, 'done' after

    def walk(module, path):
        state[module] = "open"
        for imported in graph.get(module, []):
            if state.get(imported) == "open":
                return path[path.index(imported):] + [imported]
            if imported not in state:
                found = walk(imported, path + [imported])
                if found:
                    return found
        state[module] = "done"
        return None

    for module in sorted(graph):
        if module not in state:
            found = walk(module, [module])
            if found:
                return found
    return None


def free_names(script):
    """The names in a minified script that are neither properties, object
    keys nor inside strings: those looked up in the global scope."""
    code = re.sub(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|`(?:\\.|[^`\\])*`', '""', script)
    return set(re.findall(r"(?<![\w$])(?<!(?<!\.\.)\.)([A-Za-z_$][\w$]*)(?![\w$])(?!\s*:(?!:))",
                          code))


def main(argv):
    metafile, bundle, page, web = (Path(a) for a in argv[1:5])
    failures = []
    inputs = json.loads(metafile.read_text(encoding="utf-8"))["inputs"]
    graph = {Path(name).name: [Path(i["path"]).name for i in entry.get("imports", [])]
             for name, entry in inputs.items()}

    # A graph with a cycle, so that the check is seen to find one.
    if cycle_in({"a.js": ["b.js"], "b.js": ["c.js"], "c.js": ["a.js"]}) != \
            ["a.js", "b.js", "c.js", "a.js"]:
        failures.append("the cycle check does not find a known cycle")
    cycle = cycle_in(graph)
    if cycle:
        failures.append("the modules import in a cycle: " + " -> ".join(cycle))

    modules = {p.name for p in web.glob("*.js")} - NOT_IN_THE_PAGE
    missing = sorted(modules - set(graph))
    if missing:
        failures.append("modules of web/ that the page does not bundle: " + ", ".join(missing))
    # Every module but the entry is imported by name by another.
    entry = "page.js"
    unused = sorted(m for m in graph if m != entry and not any(m in i for i in graph.values()))
    if unused:
        failures.append("modules that nothing imports: " + ", ".join(unused))

    script = bundle.read_text(encoding="utf-8")
    html = page.read_text(encoding="utf-8")
    if "<script>" + script + "</script>" not in html:
        failures.append("the page's inline script is not the bundle")
    sources = sum(len((web / m).read_text(encoding="utf-8")) for m in modules)
    if len(script) * 2 > sources:
        failures.append("the bundle (%d bytes) is not minified: the modules take %d" %
                        (len(script), sources))
    if re.search(r"^\s*//", script, re.M):
        failures.append("the bundle keeps comments")

    names = set()
    for module in modules:
        names.update(re.findall(
            r"^(?:export\s+)?(?:async\s+)?(?:function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)",
            (web / module).read_text(encoding="utf-8"), re.M))
    free = free_names(script)
    if not {"document", "window", "Promise"} <= free:
        failures.append("the free names of the bundle are not read")
    if sorted(names & free):
        failures.append("names used without their import: " + ", ".join(sorted(names & free)))

    size = page.stat().st_size
    if size > LARGEST_PAGE:
        failures.append("the page is %d bytes, more than %d" % (size, LARGEST_PAGE))

    for failure in failures:
        print("FAIL:", failure)
    print("%d modules, %s; bundle %d bytes of %d; page %d bytes" %
          (len(graph), "a cycle" if cycle else "no cycle", len(script), sources, size))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

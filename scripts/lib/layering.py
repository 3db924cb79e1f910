#!/usr/bin/env python3
"""Reads `cmake --graphviz` output and fails when a library target's links break the layering
that the root CMakeLists.txt states: each rule names targets that must not reach others."""
import re
import sys

RULES = [
    # The layers below the backends know no backend, no picture library and no recorder.
    (["tolvane_raster", "tolvane_engine", "tolvane_utensils", "tolvane_config", "tolvane_host"],
     r"tolvane_(sim|record|media|x11|xcb|qt|wayland.*|linux.*|cli|ini_store|win32)$"),
    (["tolvane_media"], r"tolvane_(engine|sim|record|host|utensils|config)$"),
    # Real backends never reach the simulated platform or the recorder.
    (["tolvane_x11", "tolvane_xcb", "tolvane_wayland", "tolvane_wayland_client", "tolvane_qt",
      "tolvane-dialog", "tolvane_cli", "tolvane_linux_shared", "tolvane_linux_picture",
      "tolvane_linux_portal", "tolvane_linux_roles", "tolvane_ini_store", "tolvane_idle",
      "tolvane_idle_core"], r"tolvane_(sim|record)$"),
]


def main(dot_file):
    text = open(dot_file).read()
    names = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', text))
    edges = {}
    for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
        edges.setdefault(names[a], set()).add(names[b])

    def reached(target):
        seen, todo = set(), [target]
        while todo:
            for nxt in edges.get(todo.pop(), ()):
                if nxt not in seen:
                    seen.add(nxt)
                    todo.append(nxt)
        return seen

    faults = 0
    for targets, forbidden in RULES:
        for target in targets:
            if target not in names.values():
                continue
            for bad in sorted(t for t in reached(target) if re.match(forbidden, t)):
                print(f"FAIL: {target} reaches {bad}")
                faults += 1
    print("layering: " + ("broken" if faults else "every link points down"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

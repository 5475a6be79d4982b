#!/usr/bin/env python3
"""Fails when an include runs back up the layers of src/.

The layers, lowest first: platform < core < support < scan < vitals < labels < commands < app.
A file may include headers of its own layer and of the layers below it, never above.
Usage: check_layers.py [src directory]"""

import os
import re
import sys

LAYERS = ["platform", "core", "support", "scan", "vitals", "labels", "commands", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    first = path.replace("\\", "/").split("/")[0]
    return LAYERS.index(first) if first in LAYERS else None


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    faults = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            own = os.path.relpath(path, src)
            mine = layer_of(own)
            if mine is None:
                faults.append("%s: a folder that is no layer" % own)
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                theirs = layer_of(included)
                if theirs is None:
                    faults.append("%s includes %s: no layer of src/" % (own, included))
                elif theirs > mine:
                    faults.append("%s (%s) includes %s (%s): an include runs back up the layers"
                                  % (own, LAYERS[mine], included, LAYERS[theirs]))
    for fault in faults:
        print(fault)
    if faults:
        print("%d include(s) break the layers %s" % (len(faults), " < ".join(LAYERS)))
        return 1
    print("the layers hold: %s" % " < ".join(LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())

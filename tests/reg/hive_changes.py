#!/usr/bin/env python3
"""Prints how one hive file differs from another, as hivexml (Debian's hivex tools) reads both: a
line per value that went ("- \\key\\path:name"), came ("+ \\key\\path:name=data") or changed
("~ \\key\\path:name=data"), and per key that went or came ("- \\key\\path\\"), sorted. Key times
and cell positions are not compared.

    hive_changes.py BEFORE AFTER
"""
import subprocess
import sys
import xml.etree.ElementTree as ET


def read(path):
    root = ET.fromstring(subprocess.run(["hivexml", path], check=True, capture_output=True).stdout)
    keys, values = set(), {}

    def walk(node, key):
        keys.add(key + "\\")
        for value in node.findall("value"):
            data = value.get("value")
            if data is None:
                data = (value.text or "").strip()
            values[key + ":" + (value.get("key") or "@")] = value.get("type", "") + " " + data
        for child in node.findall("node"):
            walk(child, key + "\\" + child.get("name"))

    walk(root.find("node"), "")
    return keys, values


def main():
    before_keys, before = read(sys.argv[1])
    after_keys, after = read(sys.argv[2])
    lines = ["- " + key for key in before_keys - after_keys] + ["+ " + key for key in after_keys - before_keys]
    for name in before.keys() | after.keys():
        if name not in after:
            lines.append("- " + name)
        elif name not in before:
            lines.append("+ " + name + "=" + after[name].split(" ", 1)[1])
        elif before[name] != after[name]:
            lines.append("~ " + name + "=" + after[name].split(" ", 1)[1])
    print("\n".join(sorted(lines)))


main()

#!/usr/bin/env python3
"""Writes a file's bytes as a C++ array, so that a test program carries its fixture on every
platform (the Windows tests run in a prefix that cannot see the build folder).

    embed_bytes.py INPUT OUTPUT.cpp SYMBOL

defines `extern const unsigned char SYMBOL[]` and `extern const unsigned SYMBOL_size`.
"""
import sys


def main():
    source, output, symbol = sys.argv[1:4]
    with open(source, "rb") as f:
        data = f.read()
    lines = [f"// Generated from {source.split('/')[-1]} by tools/embed_bytes.py; do not edit.",
             f"extern const unsigned char {symbol}[] = {{"]
    for i in range(0, len(data), 24):
        lines.append("  " + ",".join(str(b) for b in data[i:i + 24]) + ",")
    lines.append("  0};")
    lines.append(f"extern const unsigned {symbol}_size = {len(data)}u;")
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

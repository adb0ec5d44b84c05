#!/usr/bin/env python3
"""Fails when a source file reaches up the layers: each folder may include only its own headers
and those of the folders below it, and only src/app may name the command-line record."""
import pathlib
import re
import sys

# Each layer and the folders it may include, its own included.
ALLOWED = {
    "src/common": {"common"},
    "src/fingerprint": {"common", "fingerprint"},
    "src/web": {"common", "fingerprint", "web"},
    "src/scan": {"common", "fingerprint", "web", "scan"},
    "src/diag": {"common", "fingerprint", "web", "scan", "diag"},
    "src/report": {"common", "fingerprint", "report"},
    "src/app": {"common", "fingerprint", "web", "scan", "diag", "report", "app"},
    "server": {"common", "fingerprint", "server"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)
APP_RECORD = re.compile(r"\boptions_cli\b")


def faults(root: pathlib.Path):
    for layer, allowed in ALLOWED.items():
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            text = path.read_text(encoding="utf-8")
            name = path.relative_to(root)
            for folder in INCLUDE.findall(text):
                if folder not in allowed:
                    yield f"{name}: includes a header of {folder}/, above its layer"
            if layer != "src/app" and APP_RECORD.search(text):
                yield f"{name}: names options_cli, which only src/app may know"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = list(faults(root))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

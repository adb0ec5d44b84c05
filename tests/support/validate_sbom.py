#!/usr/bin/env python3
"""Validates bill-of-materials documents against the official JSON schemas.

Usage: validate_sbom.py SCHEMA_DIR (cyclonedx|spdx) FILE...
Prints each schema error as "FILE: PATH: MESSAGE" and exits 1 when there is any, 0 when all
documents are valid, 2 when the schemas or the validator are missing.
"""
import json
import pathlib
import sys
import warnings

SCHEMAS = {"cyclonedx": "cyclonedx-1.6.schema.json", "spdx": "spdx-2.3.schema.json"}


def main():
    if len(sys.argv) < 4 or sys.argv[2] not in SCHEMAS:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        import jsonschema
    except ImportError:
        print("python3-jsonschema is not installed", file=sys.stderr)
        return 2
    folder = pathlib.Path(sys.argv[1])
    main_file = folder / SCHEMAS[sys.argv[2]]
    if not main_file.is_file():
        print(f"no schema {main_file}", file=sys.stderr)
        return 2
    # The CycloneDX schema refers to its neighbours by their ids; the store resolves them from
    # the folder instead of the network.
    store = {}
    for path in folder.glob("*.schema.json"):
        schema = json.loads(path.read_text())
        store[schema.get("$id", path.name)] = schema
    schema = json.loads(main_file.read_text())
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        resolver = jsonschema.RefResolver.from_schema(schema, store=store)
        validator = jsonschema.Draft7Validator(
            schema, resolver=resolver, format_checker=jsonschema.FormatChecker())
        failed = False
        for name in sys.argv[3:]:
            document = json.loads(pathlib.Path(name).read_text())
            for error in validator.iter_errors(document):
                failed = True
                where = "/".join(str(part) for part in error.absolute_path)
                print(f"{name}: {where}: {error.message[:300]}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

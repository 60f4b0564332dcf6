#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks JSON output against one of our published schemas with Debian's python3-jsonschema.

usage: validate_json.py SCHEMA FILE [--lines]
With --lines, FILE holds JSON Lines: every non-empty line is checked on its own.
Exit status: 0 valid, 1 invalid (every problem on standard error), 2 cannot check.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(2)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    validator = jsonschema.Draft7Validator(schema)
    with open(argv[2], encoding="utf-8") as data_file:
        text = data_file.read()
    documents = [line for line in text.splitlines() if line.strip()] if "--lines" in argv[3:] else [text]
    if not documents:
        print("nothing to check", file=sys.stderr)
        return 1
    problems = 0
    for number, document in enumerate(documents, 1):
        try:
            value = json.loads(document)
        except json.JSONDecodeError as error:
            print(f"document {number}: not JSON: {error}", file=sys.stderr)
            problems += 1
            continue
        for error in validator.iter_errors(value):
            path = "/".join(str(part) for part in error.absolute_path)
            print(f"document {number} at /{path}: {error.message}", file=sys.stderr)
            problems += 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

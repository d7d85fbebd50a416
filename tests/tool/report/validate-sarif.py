"""Validates channeldef check's SARIF logs against the SARIF 2.1.0 JSON schema.

The schema beside this script is OASIS's sarif-schema-2.1.0.json (errata01) with its
"description" annotations taken out: validation reads none of them, and every keyword that
constrains a log is as published.

Usage: validate-sarif.py CHANNELDEF SCHEMA EXAMPLES_DIR
Checks the log of the broken examples and of a small set whose file name needs percent-encoding
and whose errors have notes with places (related locations).
"""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import jsonschema

VALUE_WITHOUT_DESCRIPTION = """<definitions>
  <values><value><urn>urn:v</urn></value></values>
  <dataPoints><dataPoint><urn>urn:t</urn><subtype>s</subtype><description>d</description>
    <valueTypeUrn>urn:v</valueTypeUrn></dataPoint></dataPoints>
  <channels><channel><urn>urn:c</urn><channelName>c</channelName><baseTypeUrn/>
    <defaultReadIndex>0</defaultReadIndex><defaultWriteIndex>0</defaultWriteIndex>
    <dataPoint><index>0</index><dataPointTypeUrn>urn:t</dataPointTypeUrn>
      <dataPointName>p</dataPointName></dataPoint></channel></channels>
</definitions>
"""


def sarif_log(tool, paths, cwd):
    # A cross build's tool runs through the emulator that the build names.
    emulator = os.environ.get("CHANNELDEF_TOOL_EMULATOR", "").split(";")
    command = [word for word in emulator if word] + [tool, "-p", paths, "check", "--format=sarif"]
    result = subprocess.run(command, cwd=cwd,
                            capture_output=True, check=False)
    if result.returncode not in (0, 1):
        sys.exit(f"check -p {paths} exited with {result.returncode}: {result.stderr!r}")
    return json.loads(result.stdout.decode("utf-8"))


def main():
    tool, schema_path, examples = sys.argv[1:4]
    schema = json.loads(Path(schema_path).read_text(encoding="utf-8"))
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema, format_checker=jsonschema.FormatChecker())

    logs = {"examples/broken": sarif_log(tool, "broken", examples)}
    with tempfile.TemporaryDirectory() as directory:
        Path(directory, "my defs").mkdir()
        Path(directory, "my defs", "a#1 \u00fc.xml").write_text(VALUE_WITHOUT_DESCRIPTION,
                                                                 encoding="utf-8")
        logs["a set with related locations"] = sarif_log(tool, "my defs", directory)

    failed = False
    for name, log in logs.items():
        results = log["runs"][0]["results"]
        if not results or not any("relatedLocations" in r for r in results):
            print(f"{name}: expected results with related locations", file=sys.stderr)
            failed = True
        for error in validator.iter_errors(log):
            print(f"{name}: {error.json_path}: {error.message}", file=sys.stderr)
            failed = True
        print(f"{name}: {len(results)} results checked")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

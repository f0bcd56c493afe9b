#!/usr/bin/env bash
# The house rules as gates: fails when a rule that can be checked is broken.
# Run by .ci/run; passes on a clean clone.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== includes point down the layers"
python3 .ci/check_includes.py

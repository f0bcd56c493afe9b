#!/usr/bin/env bash
# Builds the bridge depth plug-in and its fixture in this workspace (target
# directory tests/bridge_depth/target) and runs the fixture, which fails to
# build or panics if any deep stream went wrong. Uses the cargo on PATH; set
# CARGO=/usr/bin/cargo to try another toolchain.
set -euo pipefail
cd "$(dirname "$0")"
exec "${CARGO:-cargo}" run --quiet -p bridge_depth_fixture

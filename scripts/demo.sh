#!/usr/bin/env bash
# Builds the deliverables and shows them at work inside a real Erlang node.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
GATEWAY_BUILD_DIR=$PWD/build GATEWAY_SOURCE_DIR=$PWD escript scripts/demo.escript

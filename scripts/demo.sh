#!/usr/bin/env bash
# Builds the deliverables, installs them as an Erlang release would hold them (priv/), and
# shows them at work inside a real Erlang node loaded from there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
release=$PWD/build/release
rm -rf "$release"
cmake --install build --prefix "$release" >/dev/null
GATEWAY_PRIV_DIR=$release/priv GATEWAY_SOURCE_DIR=$PWD GATEWAY_BUILD_DIR=$PWD/build escript scripts/demo.escript

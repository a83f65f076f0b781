#!/usr/bin/env bash
# Checks the style of the changed files, builds everything, a warning in our code being an error
# (GATEWAY_WERROR), and runs every test:
# the unit and end-to-end tests of the normal build, then the unit tests again in an
# AddressSanitizer + UndefinedBehaviorSanitizer build, with the end-to-end tests labelled
# asan_e2e (NIF libraries' jobs and lifetimes across purges).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh

scripts/build.sh build -DGATEWAY_WERROR=ON
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)

scripts/build.sh build-asan -DGATEWAY_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DGATEWAY_WERROR=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j"$(nproc)" -L 'unit|asan_e2e' --timeout 600)

#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config clang-format-14
  erlang-base erlang-dev
  libboost-dev libboost-system-dev libboost-context1.74-dev
  libicu-dev libuchardet-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # peers the benchmarks and cross-checks measure against
  libgmime-3.0-dev libhyperscan-dev librhash-dev libhttp-parser-dev gzrt libabsl-dev
  libpython3.11-testsuite python3
  # plaintext_drv's peers and corpus: HTML parsers and converters, RTF converters, HTML pages,
  # manual pages in Russian and Japanese
  libxml2-dev libgumbo-dev html2text w3m lynx unrtf catdoc python3.11-doc manpages-ru manpages-ja
  # connmon_port's peers: socat moves the loopback bytes, OpenSSL's MD5
  socat libssl-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

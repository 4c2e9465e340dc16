#!/usr/bin/env bash
# Set up a fresh Debian 12 machine and build Velquin.
#   ./setup.sh run    install, build, start a local module simulator and the program
#   ./setup.sh test   install, build and run every test
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-run}

packages=(
  build-essential cmake pkg-config git
  libwxgtk3.2-dev libgtk-3-dev libwxsqlite3-3.2-dev libsqlite3-dev libexpat1-dev
  libmrpt-expr-dev codeblocks-dev codeblocks-contrib
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick clang libclang-rt-14-dev
  openbox xdotool x11-utils
  python3-pymodbus python3-serial-asyncio
  openbox xdotool x11-utils
  strace
)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"

case "$mode" in
  run)
    cd build
    # First run: the start page offers the local simulator's address; Connect
    # opens the demo layout live.
    [ -f config.ini ] || printf 'ip=127.0.0.1\nskipQuestion=true\n' > config.ini
    ./tools/module_simulator --port 65100 --mode ascii --rate 10 &
    simulator=$!
    trap 'kill "$simulator" 2>/dev/null || true' EXIT
    ./velquin
    ;;
  test)
    # The fuzzers first, so that the test runner's summary closes the run.
    tests/fuzz/run-fuzzers.sh
    # The live panel's screenshots are kept as artefacts of the run.
    mkdir -p build/screenshots
    VELQUIN_SCREENSHOT_DIR="$PWD/build/screenshots" tools/run-on-own-display -s "-screen 0 1280x1024x24" \
      ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

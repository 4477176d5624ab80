#!/usr/bin/env bash
# Installs the Debian packages gorlax needs to build, run and test (clang and
# its runtime libraries, which hold libFuzzer, for the fuzz target).
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libbenchmark-dev
  libefl-all-dev libeet-bin
  portaudio19-dev
  libjack-jackd2-dev jackd2
  xvfb xdotool x11-utils libx11-dev imagemagick sox
  python3 python3-jack-client
  clang libclang-rt-14-dev
  valgrind
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
# No questions (CI has no standard input); through sudo too, which drops
# the environment.
APT=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get)
# jackd2 asks whether it may run with real-time priority: no (the tests run
# the server without it).
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
"${APT[@]}" update -qq || true
"${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" < /dev/null

#!/usr/bin/env bash
# Installs the Debian packages gorlax needs:
#   scripts/deps.sh run    to build and run it (scripts/run.sh)
#   scripts/deps.sh        to build, run and test it (scripts/test.sh): also
#                          the test tools, the X server and its helpers, the
#                          validators, clang and its runtime libraries (which
#                          hold libFuzzer, for the fuzz targets) and valgrind
# Idempotent: packages already present are left alone.
set -euo pipefail

# Building and running.
packages=(
  build-essential cmake pkg-config
  libefl-all-dev
  portaudio19-dev libasound2-dev
  libjack-jackd2-dev
  libx11-dev libxkbcommon-dev
  libsndfile1-dev
  lv2-dev
  libzita-resampler-dev
)
if [ "${1:-test}" != run ]; then
  packages+=(
    libgtest-dev libbenchmark-dev
    libeet-bin jackd2 jalv lv2-examples
    xvfb xdotool x11-utils x11-xkb-utils libxtst6 imagemagick sox
    python3 python3-jack-client python3-mido sndfile-programs
    desktop-file-utils appstream man-db
    clang libclang-rt-14-dev
    valgrind
    liblilv-dev lilv-utils jalv sordi
    ardour
  )
fi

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

#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# A no-op when everything is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache lld
    zlib1g-dev libsqlite3-dev nettle-dev qt6-base-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    python3 python3-pyftpdlib flac sox alsa-utils locales tzdata clang libclang-rt-14-dev strace
    fonts-dejavu-core
    # The windowed program driven end to end: an X server and a user's keys.
    xvfb xdotool
)

# scripts/bench-codec.sh renders real music for the codec comparison; the
# tests do not need it.
if [[ "${1:-}" == "--bench" ]]; then
    packages+=(fluidsynth fluid-soundfont-gm)
fi

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done

# The cache-mirror tests also run against a real FTP server of Debian's. The
# servers conflict with one another, so one already installed serves; else
# vsftpd, whose answers the mirror client once misread.
if ! installed vsftpd && ! installed proftpd-core; then
    missing+=(vsftpd)
fi

if ((${#missing[@]})); then
    echo "setup-deps: installing ${#missing[@]} Debian packages (a few minutes on a fresh machine): ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    # A mirror that stops answering must not hold a CI run for ever.
    $sudo timeout -k 30 600 apt-get update -qq
    $sudo timeout -k 30 1800 apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "setup-deps: every package needed is installed"
fi

# tzdata: the time tests run under named zones (America/New_York, Asia/Kolkata).

# The locale tests compare texts under a comma locale with the C locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    if [ -f /etc/locale.gen ]; then
        $sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
        grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
        $sudo locale-gen >/dev/null
    fi
fi

#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing KBackup:
# the native and mingw-w64 toolchains (x86-64 and i686), 64- and 32-bit Wine,
# the Japanese locale, fonts and the virtual screen. Idempotent: a second run
# finds everything and installs nothing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev valgrind python3 nlohmann-json3-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine64 wine32:i386 fonts-wine locales fonts-ipafont-gothic
  xvfb xauth x11-utils imagemagick xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # 32-bit Wine comes from the i386 architecture, which apt must know first.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine takes its ANSI code page (932) from the Unix locale, which must exist.
# It is registered in /etc/locale.gen and made by locale-gen, because libc's
# package triggers (an i386 install runs them) rebuild the locale archive from
# that list and drop a locale made by localedef alone. Checked on every run.
if ! grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
  echo "setup: registering ja_JP.UTF-8 in /etc/locale.gen"
  echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
fi
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "setup: generating the ja_JP.UTF-8 locale"
  $SUDO locale-gen >/dev/null
fi

#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with, when missing.
# Usage: deps.sh [GROUP]...; the groups are below, and no group names all of them.
set -euo pipefail

declare -A groups
# What the installed monitor uses besides the libraries it is linked with: Qt's X11 platform
# plugin, the windows' face, Qt's own texts in Russian, the session bus for the dispatcher, and
# the desktop's programs for KML files.
groups[runtime]="qt6-qpa-plugins fonts-dejavu-core qt6-translations-l10n dbus xdg-utils"
# The compiler, the build tools and the libraries' development packages.
groups[build]="g++ cmake ninja-build pkg-config qt6-base-dev libpcre2-dev libudev-dev libsimpleini-dev libxcb1-dev"
# The tests, the benchmarks and the fuzz targets: test frameworks, clang for the fuzzing, a
# private bus, a virtual display with a window manager.
groups[test]="libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev dbus-bin xvfb xauth x11-utils
  openbox file"
# The demo: a virtual display with a window manager, Xfce's panel (which hosts the icon as a
# StatusNotifierItem) with its notification server, screenshots, the window steps' keyboard and
# mouse, the simulated modem's control socket.
groups[demo]="dbus-bin xvfb xauth openbox xfce4-panel xfce4-notifyd x11-apps x11-utils imagemagick socat xdotool"

names=("$@")
if ((${#names[@]} == 0)); then names=(runtime build test demo); fi
packages=()
for name in "${names[@]}"; do
  [ -n "${groups[$name]:-}" ] || { echo "deps.sh: no group \"$name\" (runtime, build, test, demo)" >&2; exit 2; }
  # shellcheck disable=SC2206
  packages+=(${groups[$name]})
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  # Each package once, in the order given.
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

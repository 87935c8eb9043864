#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (idempotent, non-interactive).
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config ccache
      libgtest-dev libgmock-dev googletest libbenchmark-dev
      qt6-base-dev qt6-base-dev-tools libgl-dev
      libxml2-dev libavcodec-dev libavutil-dev libgcrypt20-dev
      libsodium-dev qt6-translations-l10n libasound2-dev
      xvfb xauth x11-utils x11-apps xdotool openbox imagemagick fonts-liberation clang-format
      clang libclang-rt-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

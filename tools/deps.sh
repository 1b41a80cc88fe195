#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those still missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
  qt6-base-dev qt6-serialport-dev qt6-translations-l10n libgl-dev fonts-dejavu-core
  libzip-dev libgtest-dev libbenchmark-dev
  socat python3 python3-dbfread python3-pil libdbd-xbase-perl poppler-utils unzip zip
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# The locale tests run the program under C, en_US.UTF-8 and ru_RU.UTF-8; the
# last two must exist on the system. Generated once, only when missing.
locale_missing=()
for l in en_US.UTF-8 ru_RU.UTF-8; do
  norm=$(echo "${l}" | sed 's/UTF-8/utf8/')
  if ! locale -a 2>/dev/null | grep -qx "${norm}"; then
    locale_missing+=("$l")
  fi
done
if [ ${#locale_missing[@]} -gt 0 ]; then
  echo "Generating locales: ${locale_missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  for l in "${locale_missing[@]}"; do
    if ! grep -qx "${l} UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "${l} UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
  done
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi

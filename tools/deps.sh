#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those still missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev ccache pkg-config
  qt6-base-dev qt6-serialport-dev qt6-charts-dev qt6-translations-l10n libgl-dev fonts-dejavu-core
  libzip-dev libgtest-dev
  socat python3 python3-dbfread python3-pil libdbd-xbase-perl poppler-utils unzip zip locales pgdbf
  dpkg-dev lintian desktop-file-utils appstream util-linux passwd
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

# The tests run the tool under these locales (exported files must read back
# whatever the system's language). Generated only when missing.
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
missing_locales=()
for loc in en_US.UTF-8 ru_RU.UTF-8; do
  short="$(echo "${loc%%.*}.utf8")"
  if ! locale -a 2>/dev/null | grep -qix "$short"; then
    missing_locales+=("$loc")
  fi
done
if [ ${#missing_locales[@]} -gt 0 ]; then
  echo "Generating locales: ${missing_locales[*]}"
  for loc in "${missing_locales[@]}"; do
    if ! grep -qx "$loc UTF-8" /etc/locale.gen 2>/dev/null; then
      if grep -qx "# $loc UTF-8" /etc/locale.gen 2>/dev/null; then
        "${sudo_cmd[@]}" sed -i "s/^# $loc UTF-8\$/$loc UTF-8/" /etc/locale.gen
      else
        echo "$loc UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
      fi
    fi
  done
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi

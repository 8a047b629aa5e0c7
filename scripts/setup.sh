#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12: the apt packages and the npm packages
# pinned by the lockfiles. Safe to run again; it only adds what is missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  cmake ninja-build g++ pkg-config clang-format
  libssl-dev libargon2-dev libsodium-dev libexpat1-dev libcurl4-openssl-dev
  libminizip-dev zlib1g-dev nlohmann-json3-dev libqpdf-dev
  libwebkit2gtk-4.1-dev libgtest-dev libgmock-dev
  webkit2gtk-driver xvfb xauth chromium poppler-utils python3-aiosmtpd minisign unzip
  python3 openssl clang libclang-rt-14-dev libbrotli-dev libpng-dev iproute2 ca-certificates imagemagick
  fonts-noto-color-emoji strace
  # Faces for the scripts the report fonts do not cover: CJK; Thai, Devanagari, Arabic, Hebrew and more.
  fonts-noto-cjk fonts-noto-core
)
# Node.js and npm come with the machine image; Debian's own are used only where none is there.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

sudo_cmd=""
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then sudo_cmd="sudo"; fi
[ "$(id -u)" -eq 0 ] && export DEBIAN_FRONTEND=noninteractive

# Two copies of this script started at once take turns, and the second looks again at what is missing
# once the first is done: apt-get update fails at once beside another update. Beside any other install,
# apt waits for its lock instead of failing.
setup_lock=/run/lock/orvanta-report-setup.lock
{ [ -e "$setup_lock" ] || : >"$setup_lock"; } 2>/dev/null || true
if { exec 9<"$setup_lock"; } 2>/dev/null; then flock 9; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] && [ -z "$sudo_cmd" ]; then
    echo "setup: these Debian packages are missing and installing them needs root:" >&2
    echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "Run that as root (or install sudo), then run this script again." >&2
    exit 1
  fi
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=1200 update
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=1200 install -y --no-install-recommends "${missing[@]}"
fi
exec 9<&-

# npm packages, exactly as the lockfiles pin them.
for dir in deps frontend tests/e2e; do
  if [ -f "$here/$dir/package-lock.json" ]; then
    (cd "$here/$dir" && npm ci --no-audit --no-fund)
  fi
done

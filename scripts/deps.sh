#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, idempotently: only the
# packages that are missing are asked of apt-get, so a second run costs a second.
# Usage: scripts/deps.sh [build|bench|fuzz ...]   (build is always included)
set -euo pipefail

build_pkgs=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libfmt-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libwebp-dev libharfbuzz-dev libfreetype-dev libicu-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth x11-utils imagemagick nodejs npm webkit2gtk-driver xdotool xdg-utils chromium fonts-noto-core
)
bench_pkgs=(libvips-tools libvips-dev imagemagick time)
fuzz_pkgs=(clang-16 libclang-rt-16-dev)

wanted=("${build_pkgs[@]}")
for extra in "$@"; do
  case "$extra" in
    build) ;;
    bench) wanted+=("${bench_pkgs[@]}") ;;
    fuzz) wanted+=("${fuzz_pkgs[@]}") ;;
    *) echo "deps.sh: unknown set '$extra'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

# node and npm may come from elsewhere than Debian; accept them when present.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's packages, when the page exists.
page_dir="$(cd "$(dirname "$0")/.." && pwd)/app/page"
if [[ -f "$page_dir/package-lock.json" ]]; then
  stamp="$page_dir/node_modules/.vanteq-lock-stamp"
  if [[ ! -f "$stamp" ]] || ! cmp -s "$page_dir/package-lock.json" "$stamp"; then
    (cd "$page_dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$page_dir/package-lock.json" "$stamp"
  fi
fi

#!/usr/bin/env bash
# Fetches real photographs from Debian packages (apt-get download, no install)
# into a cache folder and prints that folder. Used by benchmarks and by the
# tests that need a real photograph.
#   VANTEQ_PHOTOS   cache folder (default ~/.cache/vanteq/photos)
set -euo pipefail
dest="${VANTEQ_PHOTOS:-$HOME/.cache/vanteq/photos}"
mkdir -p "$dest"
packages=(plasma-workspace-wallpapers gnome-backgrounds python3-skimage)
exec 9>"$dest/.lock"
flock 9
if [[ ! -f "$dest/.done" ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get download "${packages[@]}" >/dev/null 2>&1) || {
    apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null 2>&1 || true
    (cd "$work" && apt-get download "${packages[@]}" >/dev/null)
  }
  for deb in "$work"/*.deb; do
    dpkg-deb -x "$deb" "$work/x"
  done
  mkdir -p "$dest/wallpapers" "$dest/skimage"
  find "$work/x/usr/share/wallpapers" "$work/x/usr/share/backgrounds" -type f \
    \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' -o -iname '*.webp' -o -iname '*.jxl' \) 2>/dev/null |
    while read -r f; do
      rel=${f#"$work/x/usr/share/"}
      cp "$f" "$dest/wallpapers/$(echo "$rel" | tr '/' '_')"
    done
  skdata=$(find "$work/x" -type d -path '*skimage/data' | head -n 1)
  [[ -n "$skdata" ]] && cp -r "$skdata"/. "$dest/skimage/"
  touch "$dest/.done"
fi
# Camera photographs (1-5 MP) of mate-backgrounds' nature set and its 18 MP
# elephants photograph, added to older caches too.
if [[ ! -f "$dest/.done-camera" ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get download mate-backgrounds >/dev/null 2>&1) || {
    apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null 2>&1 || true
    (cd "$work" && apt-get download mate-backgrounds >/dev/null)
  }
  dpkg-deb -x "$work"/mate-backgrounds*.deb "$work/x"
  mkdir -p "$dest/camera"
  cp "$work"/x/usr/share/backgrounds/mate/nature/*.jpg "$dest/camera/"
  mkdir -p "$dest/large"
  cp "$work"/x/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg "$dest/large/"
  touch "$dest/.done-camera"
fi
echo "$dest"

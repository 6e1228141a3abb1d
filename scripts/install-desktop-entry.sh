#!/usr/bin/env bash
# Puts a desktop entry for the freshly built application into the user's XDG
# data folder, so that Orlentis appears in the launcher and in "Open With".
set -euo pipefail
BUILD_DIR=$(cd "${1:-build}" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$root/Orlentis/resources/orlentis.svg" ]; then
  cp "$root/Orlentis/resources/orlentis.svg" "$data/icons/hicolor/scalable/apps/orlentis.svg"
fi
cat >"$data/applications/orlentis.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Orlentis
Comment=Everyday tools for your own files
Exec="$BUILD_DIR/bin/orlentis" %F
Icon=orlentis
Terminal=false
Categories=Utility;AudioVideo;Graphics;
MimeType=image/png;image/jpeg;image/heic;image/tiff;image/webp;video/mp4;video/quicktime;inode/directory;
DESKTOP
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" >/dev/null 2>&1 || true

#!/usr/bin/env bash
# Puts a desktop entry and the icon of the freshly built application into the
# user's XDG data folder, so that Orlentis appears in the launcher and in
# "Open With".
set -euo pipefail
BUILD_DIR=$(cd "${1:-build}" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
root=$(cd "$(dirname "$0")/.." && pwd)
cp "$root/Orlentis/resources/orlentis.svg" "$data/icons/hicolor/scalable/apps/orlentis.svg"

# The program's path as one quoted Exec argument: \ " ` $ escaped for the
# quoting rule, then every backslash doubled for the string rule, % doubled.
program="$BUILD_DIR/bin/orlentis"
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')

cat >"$data/applications/orlentis.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Orlentis
GenericName=Everyday Tools
Comment=Everyday tools for your own files
Exec="$quoted" %F
Icon=orlentis
Terminal=false
StartupWMClass=orlentis
Categories=Utility;AudioVideo;Graphics;
MimeType=image/png;image/jpeg;image/heic;image/tiff;image/webp;video/mp4;video/quicktime;inode/directory;
Actions=Settings;

[Desktop Action Settings]
Name=Settings
Exec="$quoted" --settings
DESKTOP
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" >/dev/null 2>&1 || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" >/dev/null 2>&1 || true

#!/usr/bin/env bash
# Puts a desktop entry and the icon of the freshly built application into the
# user's XDG data folder, so that Orlentis appears in the launcher. The entry
# declares no file types: the only files Orlentis opens from outside are its
# recording bundles, which are folders, and no MIME type names a folder by its
# extension; images and videos are added on the tools' pages instead.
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
Actions=Settings;

[Desktop Action Settings]
Name=Settings
Exec="$quoted" --settings
DESKTOP
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" >/dev/null 2>&1 || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" >/dev/null 2>&1 || true

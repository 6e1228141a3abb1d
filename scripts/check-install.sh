#!/usr/bin/env bash
# Installs a build into a staging folder as a package would, then checks what
# a user's system gets: exactly the program and its desktop files, a program
# that starts from there and prints its usage, and a desktop entry and
# AppStream metadata that validate.
#   scripts/check-install.sh [build folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
stage=$(mktemp -d /tmp/orlentis-install-XXXXXX)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

expected="usr/bin/orlentis
usr/share/applications/orlentis.desktop
usr/share/icons/hicolor/scalable/apps/orlentis.svg
usr/share/metainfo/org.orlentis.Orlentis.metainfo.xml"
installed=$(cd "$stage" && find . -type f | sed 's|^\./||' | sort)
if [ "$installed" != "$(sort <<<"$expected")" ]; then
  echo "installed files differ from the expected ones:"
  diff <(sort <<<"$expected") <(echo "$installed") || true
  exit 1
fi

# The installed program, found on the path as a launcher finds it.
usage=$(cd / && PATH="$stage/usr/bin:$PATH" QT_QPA_PLATFORM=offscreen timeout 30 orlentis --help)
if ! grep -q -- "--toggle-recording" <<<"$usage"; then
  echo "orlentis --help did not print its usage:"
  echo "$usage"
  exit 1
fi

desktop="$stage/usr/share/applications/orlentis.desktop"
desktop-file-validate "$desktop"
grep -qx "Exec=orlentis %F" "$desktop"
grep -qx "Icon=orlentis" "$desktop"
metainfo="$stage/usr/share/metainfo/org.orlentis.Orlentis.metainfo.xml"
appstreamcli validate --no-net "$metainfo"
grep -q '<launchable type="desktop-id">orlentis.desktop</launchable>' "$metainfo"
echo "staged install: $(wc -l <<<"$installed") files, program starts, desktop entry and metainfo valid"

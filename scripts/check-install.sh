#!/usr/bin/env bash
# Installs a build into a staging folder as a package would, then checks what
# a user's system gets: exactly the program, its manual page, its desktop
# files and Debian's copyright and changelog files; a program that starts
# from there and prints its usage; a manual page made from that usage; a
# desktop entry and AppStream metadata that validate; and one version in the
# changelog, the metainfo's newest release and the build.
#   scripts/check-install.sh [build folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
stage=$(mktemp -d /tmp/orlentis-install-XXXXXX)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

expected="usr/bin/orlentis
usr/share/applications/orlentis.desktop
usr/share/doc/orlentis/changelog.Debian.gz
usr/share/doc/orlentis/copyright
usr/share/icons/hicolor/scalable/apps/orlentis.svg
usr/share/lintian/overrides/orlentis
usr/share/man/man1/orlentis.1.gz
usr/share/metainfo/org.orlentis.orlentis.metainfo.xml"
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

# The manual page: the usage's options and sections, set by help2man (its
# troff with the escapes taken out).
manual="$stage/usr/share/man/man1/orlentis.1.gz"
page=$(zcat "$manual" | sed 's/\\f[BIRP]//g; s/\\//g')
for option in --open-tool --autorecord --toggle-recording "Exit status"; do
  if ! grep -q -- "$option" <<<"$page"; then
    echo "the manual page does not show $option"
    exit 1
  fi
done

# Debian's own files: a machine-readable copyright file, and the changelog
# compressed without a name or time stored (gzip -9n), whose top entry is
# this version.
doc="$stage/usr/share/doc/orlentis"
head -1 "$doc/copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if ! zcat "$doc/changelog.Debian.gz" | head -1 | grep -q "^orlentis ($version-[0-9]*) "; then
  echo "the changelog's top entry is not version $version:"
  zcat "$doc/changelog.Debian.gz" | head -1
  exit 1
fi
# The header of gzip -9n: no flags (no name stored), no time, best compression.
if [ "$(head -c 9 "$doc/changelog.Debian.gz" | od -An -tx1 | tr -d ' \n')" != "1f8b08000000000002" ]; then
  echo "the changelog is not compressed as gzip -9n compresses"
  exit 1
fi

desktop="$stage/usr/share/applications/orlentis.desktop"
desktop-file-validate "$desktop"
grep -qx "Exec=orlentis %F" "$desktop"
grep -qx "Icon=orlentis" "$desktop"
metainfo="$stage/usr/share/metainfo/org.orlentis.orlentis.metainfo.xml"
appstreamcli validate --no-net --pedantic "$metainfo"
grep -q '<id>org.orlentis.orlentis</id>' "$metainfo"
grep -q '<launchable type="desktop-id">orlentis.desktop</launchable>' "$metainfo"
if ! grep -q "<release version=\"$version\"" "$metainfo"; then
  echo "the metainfo names no release $version"
  exit 1
fi
echo "staged install: $(wc -l <<<"$installed") files, program starts, manual page, copyright, changelog, desktop entry and metainfo valid"

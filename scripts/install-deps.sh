#!/usr/bin/env bash
# Installs the Debian 12 packages Orlentis needs to build, test and run, or,
# given package names, only those (scripts/fuzz.sh asks for clang this way).
# Idempotent and non-interactive: it installs only what is missing and runs
# `apt-get update` at most once, and only when something must be installed.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  # the include-layer check run before the tests (scripts/check-layers.py)
  python3
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  # media layer (FFmpeg 5.1)
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  # images
  libvips-dev libheif-dev libwebp-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libexiv2-dev
  # X11 through xcb
  libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-randr0-dev libxcb-damage0-dev
  libxcb-composite0-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-keysyms1-dev libxcb-xtest0-dev
  libxcb-xinput-dev
  libx11-dev libx11-xcb-dev
  # sound, frames, speech
  libpulse-dev libpixman-1-dev libcairo2-dev libpango1.0-dev
  # capture devices appearing and going (cameras)
  libudev-dev
  libpocketsphinx-dev pocketsphinx-en-us pocketsphinx-testdata
  # what the tests start: an X server, a window manager, a sound server, fonts, a private D-Bus
  xvfb xauth x11-utils openbox pulseaudio pulseaudio-utils fonts-dejavu-core dbus-daemon
  # folders another user may write through an access control list, for the tests of folders only you may write (setfacl)
  acl
  # what every desktop has: xdg-open, which "Show in Folder" runs where no file manager answers on the bus
  # (its tests choose for themselves whether they find it)
  xdg-utils
  # monitors coming and going, and a desktop drawn at another scale, for the recorder's tests (xrandr, xrdb)
  x11-xserver-utils
  # a desktop panel with an XEmbed system tray, in a light and a dark look, for the tray tests
  tint2
  # recording on Wayland: the desktop portal's PipeWire stream, Qt on Wayland and its platform interface,
  # libwayland for what Qt cannot ask of the desktop (a picture on a chosen output), and
  # wayland-scanner, which makes the client code of the protocols' descriptions at build time
  libpipewire-0.3-dev qt6-wayland qt6-base-private-dev libwayland-dev libwayland-bin
  # what the keys the desktop sends mean (its keymaps), for Escape on the countdown
  libxkbcommon-dev
  # what the Wayland tests start: a headless compositor, PipeWire with its pulse server, the ScreenCast portal
  sway pipewire pipewire-pulse wireplumber xdg-desktop-portal xdg-desktop-portal-wlr
  # what the Wayland tests look and type with: pictures of the output, a virtual keyboard
  grim wtype
  # the peer tools benchmarks run beside ours (--peer)
  ffmpeg libjpeg-turbo-progs webp imagemagick
  # the Wayland capture benchmark's peer (capture --wayland --peer)
  gstreamer1.0-tools gstreamer1.0-pipewire gstreamer1.0-plugins-base gstreamer1.0-plugins-ugly
  # what the capture benchmark starts to draw on the screen (--clients)
  xterm
  # checking the staged install's desktop entry and AppStream metadata, and making the package
  desktop-file-utils appstream dpkg-dev
  # the decimal-comma locale the test command makes (localedef reads its sources)
  locales
  # the manual page, made from the usage when the program is built
  help2man
  # the voices that speak the transcription benchmark's generated clips (bench/speech/make-clips.sh)
  flite espeak-ng sox
)

if [ $# -gt 0 ]; then
  PACKAGES=("$@")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The Wayland tests' compositor refuses to run as root: as root it runs as
# this system user (scripts/wayland-session.sh).
add_compositor_user() {
  if [ "$(id -u)" -eq 0 ] && ! id orlentis-sway >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin orlentis-sway
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  [ $# -gt 0 ] || add_compositor_user
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
[ $# -gt 0 ] || add_compositor_user

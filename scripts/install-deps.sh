#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Runs apt-get update only when something is missing. Packages named as arguments are
# installed too (a script's own extras, such as the training tools).
set -euo pipefail

PACKAGES=(
  build-essential clang cmake ninja-build ccache mold pkg-config git python3
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5svg5-dev libqt5opengl5-dev
  qtdeclarative5-dev qtquickcontrols2-5-dev
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
  qml-module-qtquick-controls qml-module-qtquick-controls2 qml-module-qtgraphicaleffects
  qtwebengine5-dev libqt5webchannel5-dev qml-module-qtwebchannel
  qtmultimedia5-dev libqt5multimedia5-plugins
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav libsoup2.4-1
  gstreamer1.0-plugins-ugly
  libqt5charts5-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libminizip-dev libzip-dev libyuv-dev libpng-dev
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libswscale-dev
  libopencv-dev libglfw3-dev libstb-dev
  libpoppler-qt5-dev librlottie-dev qtkeychain-qt5-dev rapidjson-dev
  libsqlite3-dev libfontconfig-dev
  unicode-data publicsuffix fonts-noto-cjk qttranslations5-l10n
  xvfb xauth xdotool dbus gnome-keyring libsecret-tools
  libbz2-dev zip
  libxcb-shm0-dev libxcb-xfixes0-dev libpulse-dev pulseaudio pulseaudio-utils
  openssl qpdf
  libcpp-httplib-dev
  janus iproute2 nftables libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-bad gstreamer1.0-nice gstreamer1.0-tools
)
PACKAGES+=("$@")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

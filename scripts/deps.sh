#!/bin/sh
# Installs, idempotently, every Debian package that building, running and
# testing Mirla needs. Quiet when everything is already there.
set -e
PKGS="build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  libarchive-dev libcanberra-dev libsecret-1-dev gnome-keyring libsecret-tools libcurl4-openssl-dev libssl-dev libgmime-3.0-dev
  libx11-dev libxcb1-dev libx11-xcb-dev
  dovecot-pop3d dovecot-imapd opensmtpd curl python3 python3-aiosmtpd openssl
  xvfb openbox trayer xdotool imagemagick x11-utils zip unzip
  xdg-utils desktop-file-utils
  qt6-svg-dev dpkg-dev file appstream groff-base man-db dbus python3-dbus python3-gi
  fonts-wqy-microhei fonts-arphic-uming fonts-dejavu-core
  clang llvm libclang-rt-14-dev"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# Mail servers must not start as system services; the tests run their own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null

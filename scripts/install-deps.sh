#!/bin/sh
# Installs the Debian packages the build, the tests and the benchmarks need,
# and nothing else. Already-installed packages are skipped quickly.
set -e

PACKAGES="
cmake ninja-build g++ clang clang-format libclang-rt-14-dev lld pkg-config ccache make
qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-pdf-dev qt6-webengine-dev
qt6-multimedia-dev qtkeychain-qt6-dev libgl-dev
libminizip-dev zlib1g-dev libjpeg62-turbo-dev libexiv2-dev liblcms2-dev libopencv-dev python3-opencv libvlc-dev libvlccore-dev vlc-plugin-base libyuv-dev
libsndfile1-dev libicu-dev libplist-dev libavahi-client-dev libhttp-parser-dev
libgtest-dev libgmock-dev libbenchmark-dev libreoffice-calc-nogui
curl python3 unzip zip lftp smbclient samba poppler-utils sndfile-programs xvfb xauth strace
ffmpeg dbus vlc-bin libvips-tools gnome-keyring pulseaudio
fonts-dejavu-core fonts-liberation2 xdg-utils
libreoffice-writer-nogui libreoffice-calc-nogui
chromium nginx wrk vsftpd apache2-utils
fiu-utils libfiu-dev acl attr libimage-exiftool-perl imagemagick pngcheck libgs-common
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

# Node may come from elsewhere than Debian; only a missing one is installed.
if ! command -v npm >/dev/null 2>&1; then
    missing="$missing nodejs npm"
fi

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        SUDO="sudo"
    fi
    # Services of the installed packages (smbd, vsftpd) are started by the tests
    # themselves, never by the package manager.
    if [ -d /usr/sbin ] && [ "$(id -u)" -eq 0 ] && [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
        chmod +x /usr/sbin/policy-rc.d
        remove_policy=1
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
    if [ -n "$remove_policy" ]; then
        rm -f /usr/sbin/policy-rc.d
    fi
fi

# npm packages that tests drive (playwright-core), into the repository's own
# node_modules, as pinned by package-lock.json.
cd "$(dirname "$0")/.."
if [ -f package-lock.json ] && [ ! -d node_modules/playwright-core ]; then
    npm ci --no-audit --no-fund
fi

# npm packages of the benchmarks' peers, into their own folders.
peer="bench/formula/hyperformula"
if [ -f "$peer/package.json" ] && [ ! -d "$peer/node_modules/hyperformula" ]; then
    (cd "$peer" && npm install --no-audit --no-fund --silent) \
        || echo "HyperFormula was not installed; bench_formula chain runs without its peer"
fi

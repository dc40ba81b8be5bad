#!/bin/sh
# Starts the application; without a display it says how to run it headless.
binary="$1"
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
    echo "No display found. Run it under a virtual display, for example:" >&2
    echo "    xvfb-run -a $binary" >&2
    echo "or choose a platform plugin, for example QT_QPA_PLATFORM=offscreen $binary" >&2
    exit 1
fi
exec "$binary"

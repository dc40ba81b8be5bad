#!/bin/sh
# Writes the media engine's warm-up clip to OUT: 0.2 s of 16x16 black
# pictures (H.264) and of silence (AAC), the kinds of track most clips carry,
# so that playing it loads the engine's modules a playback needs. In
# Matroska: after it, MP4 clips start as fast as after an MP4 one, and
# Matroska clips faster.
# Shorter, the sound decoder may give nothing before the end (an AAC frame
# holds 128 ms at 8 kHz), which the engine reports as an error.
set -e
out="${1:?usage: make-warm-up-clip.sh OUT.mkv}"
mkdir -p "$(dirname "$out")"
ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "color=c=black:s=16x16:r=25:d=0.2" -f lavfi -i "anullsrc=r=8000:cl=mono" -t 0.2 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 8k -shortest \
    -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out"

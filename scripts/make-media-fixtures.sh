#!/bin/sh
# Writes the player's media fixtures into OUTDIR (made when missing):
#   movie.mkv    3 s, 160x120 Theora, left half red and right half blue; two
#                Vorbis tracks (440 Hz "eng", 880 Hz "fra"); one SRT subtitle
#                track ("eng", shown from 0.5 to 2.5 s)
#   tone.wav     0.5 s of 440 Hz, 8 kHz mono
#   corrupt.mkv  a Matroska file cut off inside its first header
# With --bench, also clip720.mkv: 10 s of 1280x720 at 30 fps (H.264, AAC) for
# the playback benchmark.
set -e

bench=0
if [ "$1" = "--bench" ]; then
    bench=1
    shift
fi
out="${1:?usage: make-media-fixtures.sh [--bench] OUTDIR}"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

cat > "$tmp/sub.srt" <<'SRT'
1
00:00:00,500 --> 00:00:02,500
Subtitle line

SRT

ff -f lavfi -i "color=c=red:s=80x120:r=15:d=3" -f lavfi -i "color=c=blue:s=80x120:r=15:d=3" \
    -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=3" \
    -f lavfi -i "sine=frequency=880:sample_rate=22050:duration=3" \
    -i "$tmp/sub.srt" \
    -filter_complex "[0:v][1:v]hstack=inputs=2,format=yuv420p[v]" \
    -map "[v]" -map 2:a -map 3:a -map 4:s \
    -c:v libtheora -q:v 5 -g 15 -c:a libvorbis -ac 1 -q:a 0 -c:s srt \
    -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra -metadata:s:s:0 language=eng \
    "$out/movie.mkv"

ff -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.5" -ac 1 -c:a pcm_s16le "$out/tone.wav"

# Cut off so early that nothing can read it (longer garbage is taken by the
# engine's last-resort MPEG-PS reader and "plays" as nothing).
head -c 3 "$out/movie.mkv" > "$out/corrupt.mkv"

if [ $bench -eq 1 ]; then
    ff -f lavfi -i "testsrc2=s=1280x720:r=30:d=10" -f lavfi -i "sine=frequency=440:duration=10" \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$out/clip720.mkv"
fi

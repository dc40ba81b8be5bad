#!/bin/sh
# Writes the player's media fixtures into OUTDIR (made when missing):
#   movie.mkv    3 s, 160x120 Theora, left half red and right half blue; two
#                Vorbis tracks (440 Hz "eng", 880 Hz "fra"); one SRT subtitle
#                track ("eng", shown from 0.5 to 2.5 s)
#   tone.wav     0.5 s of 440 Hz, 8 kHz mono
#   corrupt.mkv  a Matroska file cut off inside its first header
#   bars-601.mp4, bars-709.mp4, bars-full.mp4
#                0.4 s of 320x144 colour bars, H.264 without loss, tagged
#                BT.601, BT.709, and BT.709 full range; bars-*.png are
#                ffmpeg's own RGB conversions of their pictures
#   counter.mp4  2 s at 25 fps, 64x48, H.264 without loss, each picture as
#                grey as its number: luma 16 + 4 x N
#   truncated.mp4  an MP4 cut off before its index (which comes last), so
#                nothing in it can be played
#   alac.caf     2 s of 440 Hz in Apple Lossless, which libsndfile cannot read
#   streamed.wav 2 s of 440 Hz, 8 kHz mono, written to a pipe and its RIFF and
#                data sizes then set to 0, as streaming recorders leave them
#   odd.mkv      0.5 s of 321x241 test pictures, 4:2:0 without loss (FFV1),
#                and odd.png, ffmpeg's own RGB picture of its first frame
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

# Colour bars in each colour space (side by side only, so that both sides
# share each colour sample between two pixels the same way); the reference
# is the decoded picture turned into RGB by ffmpeg with the clip's own matrix
# and range.
bars() { # NAME MATRIX RANGE COLORSPACE-TAG
    ff -f lavfi -i "smptebars=s=320x240:r=10:d=0.4,crop=320:144:0:0" \
        -vf "scale=out_color_matrix=$2:out_range=$3,format=yuv420p" \
        -c:v libx264 -preset ultrafast -qp 0 -colorspace "$4" -color_primaries "$4" -color_trc "$4" \
        -color_range "$3" "$out/$1.mp4"
    ff -i "$out/$1.mp4" -frames:v 1 \
        -vf "scale=in_color_matrix=$2:in_range=$3:flags=accurate_rnd,format=rgb24" \
        "$out/$1.png"
}
bars bars-601 bt601 tv smpte170m
bars bars-709 bt709 tv bt709
bars bars-full bt709 pc bt709

ff -f lavfi -i "nullsrc=s=64x48:r=25:d=2" -vf "format=yuv420p,geq=lum='16+4*N':cb=128:cr=128" \
    -c:v libx264 -preset ultrafast -qp 0 "$out/counter.mp4"

# The index of an MP4 comes after its pictures unless moved: cut in half,
# the file keeps pictures nobody can find.
ff -f lavfi -i "testsrc2=s=160x120:r=25:d=2" -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$tmp/whole.mp4"
head -c "$(($(stat -c %s "$tmp/whole.mp4") / 2))" "$tmp/whole.mp4" > "$out/truncated.mp4"

ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -c:a alac "$out/alac.caf"
ff -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=2" -ac 1 -c:a pcm_s16le -bitexact \
    -map_metadata -1 -f wav - > "$out/streamed.wav"
# Without metadata the header is 44 bytes: the RIFF size at 4, the data size at 40.
for at in 4 40; do
    printf '\000\000\000\000' | dd of="$out/streamed.wav" bs=1 seek=$at conv=notrunc 2>/dev/null
done

# Cropped from RGB: cropping 4:2:0 pictures keeps even sizes.
ff -f lavfi -i "testsrc2=s=322x242:r=10:d=0.5" -vf "format=rgb24,crop=321:241:0:0,format=yuv420p" \
    -c:v ffv1 "$out/odd.mkv"
ff -i "$out/odd.mkv" -frames:v 1 -vf "scale=in_color_matrix=bt601:in_range=tv:flags=accurate_rnd,format=rgb24" \
    "$out/odd.png"

if [ $bench -eq 1 ]; then
    ff -f lavfi -i "testsrc2=s=1280x720:r=30:d=10" -f lavfi -i "sine=frequency=440:duration=10" \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$out/clip720.mkv"
fi

#!/bin/sh
# Writes the seed pictures of the picture metadata fuzz target: small camera
# pictures with EXIF (orientation, date, model, GPS) and XMP, as
# ImageMagick and exiftool write them.
set -eu
out=${1:-$(dirname "$0")/../fuzz/picture_metadata/corpus}
mkdir -p "$out"
convert -size 12x8 xc:red "$out/camera.jpg"
convert -size 12x8 xc:blue -alpha set "$out/scan.png"
for picture in "$out/camera.jpg" "$out/scan.png"; do
    exiftool -q -overwrite_original -Orientation#=6 -Model=Test "-DateTimeOriginal=2024:05:06 07:08:09" \
        -GPSLatitude=48.8 -GPSLatitudeRef=N -XMP-dc:Subject=seed -XMP-tiff:Orientation#=6 "$picture"
done

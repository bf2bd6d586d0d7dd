#!/bin/sh
# The README's colour pictures, drawn again by the renderer and compared byte
# for byte with the ones in docs/colour: a change to the plot, the palettes or
# the spread that shows in them fails here, and scripts/colour-pictures.sh
# RENDER docs/colour draws them anew.
#   colour_pictures_test.sh SOURCE_DIR RENDER_EXE OUT_DIR
set -eu
src=$1
render=$2
out=$3
rm -rf "$out"
"$src/scripts/colour-pictures.sh" "$render" "$out"
status=0
for made in "$out"/*.png; do
    name=$(basename "$made")
    if ! cmp -s "$made" "$src/docs/colour/$name"; then
        echo "docs/colour/$name differs from the renderer's picture $made"
        status=1
    fi
done
[ "$(ls "$src/docs/colour" | wc -l)" -eq "$(ls "$out" | wc -l)" ] || { echo "docs/colour holds other pictures"; status=1; }
exit $status

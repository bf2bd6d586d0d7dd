#!/bin/sh
# Draws the README's colour pictures with the renderer: the start-up view and
# the deep views at 1e-25 and 1e-100, each in the specified map and in two
# palettes spread over the view's counts, into the folder given (docs/colour
# for the README). The test command draws them again and compares.
#   scripts/colour-pictures.sh RENDER_EXE OUT_DIR
set -eu
render=$1
out=$2
mkdir -p "$out"
start=""
deep25="--maxit 20000 --width 1e-25 --centre -0.743643887037158704752191506114774,0.131825904205311970493132056385139"
deep100="--maxit 300000 --width 1e-100 --centre 5.738110261021489552554177036931755172190786010578384492671122940744430845051822325425975012525365302393166614500022078595049001468e-47,1.000000000000000000000000000000000000000000000067400928273236342384596501658649243432942445132930191446566646980114352640321836893"
for view in start deep25 deep100; do
    eval "where=\$$view"
    for palette in classic ember paper; do
        spread=""
        [ "$palette" = classic ] || spread="--spread auto"
        # shellcheck disable=SC2086  # the options are words on purpose
        "$render" -o "$out/$view-$palette.png" --size 320x240 --palette "$palette" $spread $where >/dev/null
    done
done

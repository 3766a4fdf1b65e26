#!/usr/bin/env bash
# Runs the README's raster example (docs/raster_example.sh) in a scratch
# directory with the built programs on PATH, so that the README cannot drift
# from what the programs do, and checks what it printed: the GeoTIFFs have
# the raster's origin, cell size and coordinate system, gdallocationinfo
# finds the raster's fullest count at that cell's coordinates, and rasterio
# finds the fullest cell of the raster and of year 1's GeoTIFF at the same
# coordinates.  Every command the README shows in its section on rasters
# must be one of the script's, and every line of output it shows one that
# the script printed.
# usage: run_raster_example_test.sh SOURCE-DIR PROGRAM...
set -euo pipefail
source_dir=$1
shift

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/run"
for program in "$@"; do
    ln -s "$program" "$scratch/bin/"
done
export PATH="$scratch/bin:$PATH"
cd "$scratch/run"

fail() {
    echo "FAILED: $*"
    echo "--- the example printed:"
    cat ../output.txt
    exit 1
}
sh "$source_dir/docs/raster_example.sh" >../output.txt 2>&1 || fail "the example ended with status $?"

# The lines gdalinfo printed for one file.
placed() {
    sed -n "/^$1:\$/,/^[^ ].*\.tif:\$/p" ../output.txt | grep -E '^(Origin|Pixel Size)|ID\["EPSG",' || true
}
raster=$(placed example_field.tif)
[ "$(grep -c . <<<"$raster")" = 3 ] || fail "gdalinfo of the raster: $raster"
grep -qF "Origin = (486200.000000000000000,5521450.000000000000000)" <<<"$raster" || fail "the raster's origin"
for tif in Seeds_Yr1.tif Seeds_Yr4.tif; do
    [ "$(placed $tif)" = "$raster" ] || fail "$tif does not lie where the raster lies: $(placed $tif)"
done

grep -qx "Seeds_Yr1.tif at (486235, 5521425): 25" ../output.txt || fail "gdallocationinfo"

fullest() {
    grep "^$1: the fullest cell holds" ../output.txt | sed "s/^$1: //"
}
expected="the fullest cell holds 25 seeds, its centre at x = 486235.0, y = 5521425.0 (EPSG:25832)"
[ "$(fullest example_field.tif)" = "$expected" ] || fail "rasterio on the raster: $(fullest example_field.tif)"
[ "$(fullest Seeds_Yr1.tif)" = "$expected" ] || fail "rasterio on year 1's GeoTIFF: $(fullest Seeds_Yr1.tif)"
[ -n "$(fullest Seeds_Yr4.tif)" ] || fail "rasterio on year 4's GeoTIFF"
# The README's commands, without comments, each found in the script (the
# script names the grid beside itself, the README from the source tree).
script=$(sed 's|"\$docs/\([^"]*\)"|docs/\1|' "$source_dir/docs/raster_example.sh")
section=$(sed -n '/^## A real field: georeferenced rasters$/,/^## /p' "$source_dir/README.md")
commands=$(awk '/^```sh$/ { shown = 1; next } /^```$/ { shown = 0 } shown' <<<"$section" |
           sed 's/[[:space:]]*#.*$//' | grep -v '^[[:space:]]*$' || true)
[ "$(grep -c . <<<"$commands")" -ge 10 ] || fail "the README's section shows too few commands: $commands"
while IFS= read -r command; do
    grep -qF -- "$command" <<<"$script" || fail "the README shows a command the script does not run: $command"
done <<<"$commands"
shown=$(awk '/^```sh$/ { code = 1; next }
             /^```$/ { if (code) code = 0; else shown = !shown; next }
             shown' <<<"$section" | grep -vx '…' || true)
[ "$(grep -c . <<<"$shown")" -ge 10 ] || fail "the README's section shows too little output: $shown"
while IFS= read -r line; do
    grep -qxF -- "$line" ../output.txt || fail "the README shows output the script did not print: $line"
done <<<"$shown"
echo "raster example test passed"

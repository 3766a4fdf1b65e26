#!/bin/sh
# A real field: a georeferenced raster in, three years of the seed bank,
# GeoTIFFs out.  Run it in an empty directory with the programs on PATH:
#     sh /path/to/docs/raster_example.sh
set -eu
docs=$(cd "$(dirname "$0")" && pwd)

# The field: seed counts on 7 x 5 cells of 10 m, an ESRI ASCII grid whose
# header gives the lower left corner (486200, 5521400); as a GeoTIFF in
# ETRS89 / UTM zone 32N.
gdal_translate -q -a_srs EPSG:25832 "$docs/example_field.asc" example_field.tif

# Year 1: the fresh seeds from the raster (its column i, row j into cell
# (i + 1, j + 1), its georeference into Seeds_Yr1.png.aux.xml) and five
# empty dormant maps on the same ground.
fieldmap import example_field.tif Seeds_Yr1.png
for k in 1 2 3 4 5; do mkmap --like Seeds_Yr1.png Dorm${k}_Yr1.png 5000 5000 empty; done

# Three winters.  winter places its maps where its inputs lie; each seed
# rain is placed like the fresh seeds of the year before.
for year in 1 2 3; do
    next=$((year + 1))
    winter -q --seed $year $year $next
    seedrain --like Seeds_Yr$year.png --establish 0.8 --fecundity 12 --scale 1.5 --seed $next \
        Seeds_Yr$next.dat Seeds_Yr$next.png
done

# Out again: the fresh seeds of years 1 and 4 as GeoTIFFs.
fieldmap export Seeds_Yr1.png Seeds_Yr1.tif
fieldmap export Seeds_Yr4.png Seeds_Yr4.tif
fieldmap info Seeds_Yr4.png

# gdalinfo: the GeoTIFFs lie where the raster lies.
for tif in example_field.tif Seeds_Yr1.tif Seeds_Yr4.tif; do
    echo "$tif:"
    gdalinfo "$tif" | grep -E '^(Size is|Coordinate System is|PROJCRS|Origin|Pixel Size)|ID\["EPSG",25832\]\]$'
done

# The raster's fullest cell (column 3, row 2: 25 seeds) has its centre at
# (486235, 5521425); the GeoTIFF holds its count at that point.
echo "Seeds_Yr1.tif at (486235, 5521425): $(gdallocationinfo -valonly -geoloc Seeds_Yr1.tif 486235 5521425)"

# rasterio: the fullest cell of the raster and that of the GeoTIFF, each
# found on its own, lie at the same coordinates; year 4's lies nearby.
/usr/bin/python3 -c '
import numpy, rasterio
for name in ["example_field.tif", "Seeds_Yr1.tif", "Seeds_Yr4.tif"]:
    with rasterio.open(name) as raster:
        counts = raster.read(1, masked=True).filled(0)
        row, column = numpy.unravel_index(counts.argmax(), counts.shape)
        x, y = raster.xy(row, column)
        print(f"{name}: the fullest cell holds {counts[row, column]} seeds, its centre at x = {x:.1f}, y = {y:.1f} ({raster.crs})")
'

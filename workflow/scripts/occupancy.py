"""Where a scenario's seed bank lives in a year: per cell, the number of
replicates with at least one seed in the bank (any of the year's six
cohort maps).  Writes the counts as a seed map (each cell's count of
replicates, at most 255) and a picture of the fraction of replicates, with
its legend, of the part of the field that holds seeds.

Inputs: the year's six maps of every replicate, replicate after replicate.
"""
import os

import numpy
from PIL import Image

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)

MAPS_PER_REPLICATE = 6
# The picture shows at most this many cells a side; larger parts of the
# field are shown by the largest fraction in each block.
PICTURE_CELLS = 1000
MARGIN = 5


def grown(cells, shape):
    """cells in a map of at least `shape`, its new cells empty."""
    if cells.shape[0] >= shape[0] and cells.shape[1] >= shape[1]:
        return cells
    larger = numpy.zeros((max(cells.shape[0], shape[0]), max(cells.shape[1], shape[1])), dtype=cells.dtype)
    larger[:cells.shape[0], :cells.shape[1]] = cells
    return larger


def occupied(paths):
    """The cells with a seed in any of the maps (a map smaller than another,
    such as a raster imported, has no seed beyond its edge), and the first
    map's palette."""
    cells = numpy.zeros((0, 0), dtype=bool)
    palette = None
    for path in paths:
        with Image.open(path) as image:
            if image.mode != "P":
                raise ValueError(f"{path}: not a seed map (a palette PNG)")
            palette = palette or image.getpalette()
            counts = numpy.asarray(image)
        cells = grown(cells, counts.shape)
        cells[:counts.shape[0], :counts.shape[1]] |= counts > 0
    return cells, palette


def picture(fraction, replicates, output, title):
    rows, columns = numpy.nonzero(fraction)
    if len(rows):
        top, bottom = max(rows.min() - MARGIN, 0), min(rows.max() + MARGIN + 1, fraction.shape[0])
        left, right = max(columns.min() - MARGIN, 0), min(columns.max() + MARGIN + 1, fraction.shape[1])
    else:
        top, bottom, left, right = 0, fraction.shape[0], 0, fraction.shape[1]
    shown = fraction[top:bottom, left:right]
    step = max(1, -(-max(shown.shape) // PICTURE_CELLS))
    if step > 1:
        height, width = -(-shown.shape[0] // step) * step, -(-shown.shape[1] // step) * step
        padded = numpy.zeros((height, width))
        padded[:shown.shape[0], :shown.shape[1]] = shown
        shown = padded.reshape(height // step, step, width // step, step).max(axis=(1, 3))
    figure, axes = plt.subplots(figsize=(7, 6))
    colours = plt.get_cmap("viridis").copy()
    colours.set_under("white")
    image = axes.imshow(numpy.where(shown > 0, shown, -1), cmap=colours, vmin=1e-9, vmax=1, interpolation="nearest",
                        extent=(left - 0.5, left - 0.5 + shown.shape[1] * step,
                                top - 0.5 + shown.shape[0] * step, top - 0.5))
    bar = figure.colorbar(image, ax=axes)
    bar.set_label(f"fraction of {replicates} replicates with seeds in the bank")
    axes.set_xlabel("cell x")
    axes.set_ylabel("cell y")
    note = "" if step == 1 else f" (largest of {step} x {step} cells)"
    axes.set_title(title + note)
    figure.tight_layout()
    figure.savefig(output, dpi=100)
    plt.close(figure)


def main(paths, counts_output, picture_output, scenario, year):
    if not paths or len(paths) % MAPS_PER_REPLICATE:
        raise ValueError(f"{len(paths)} maps: not six per replicate")
    replicates = len(paths) // MAPS_PER_REPLICATE
    counts = None
    palette = None
    for first in range(0, len(paths), MAPS_PER_REPLICATE):
        cells, palette = occupied(paths[first:first + MAPS_PER_REPLICATE])
        if counts is None:
            counts = numpy.zeros(cells.shape, dtype=numpy.int32)
        counts = grown(counts, cells.shape)
        counts[:cells.shape[0], :cells.shape[1]] += cells
    seed_map = Image.fromarray(numpy.minimum(counts, 255).astype(numpy.uint8), mode="P")
    seed_map.putpalette(palette)
    part = counts_output + ".part.png"
    seed_map.save(part)
    picture(counts / replicates, replicates, picture_output, f"{scenario}, year {year}: seeds in the bank")
    os.replace(part, counts_output)


main(list(snakemake.input), snakemake.output.counts, snakemake.output.picture,
     snakemake.wildcards.scenario, snakemake.wildcards.year)

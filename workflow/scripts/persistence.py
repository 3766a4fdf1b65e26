"""One scenario's persistence: per year, how many of its replicates are
alive, from its time series.  A replicate is alive in a year unless the
year's row says it is extinct (no seed germinated and no seed carried over
into the next year: nothing is left of it, and nothing comes back).

Columns: year, replicates (the replicates with a row for the year), alive,
fraction (alive / replicates).
"""
import csv
from collections import defaultdict


def main(table, output):
    alive = defaultdict(int)
    replicates = defaultdict(int)
    with open(table, newline="") as stream:
        for row in csv.DictReader(stream):
            year = int(row["year"])
            replicates[year] += 1
            alive[year] += int(row["extinct"]) == 0
    with open(output, "w", newline="") as stream:
        writer = csv.writer(stream, lineterminator="\n")
        writer.writerow(["year", "replicates", "alive", "fraction"])
        for year in sorted(replicates):
            writer.writerow([year, replicates[year], alive[year], f"{alive[year] / replicates[year]:.6g}"])


main(snakemake.input[0], snakemake.output[0])

"""The picture of the README's worked example of three habitats: the seed
bank over the years of each scenario, every replicate as a thin line and
their mean as a bold one, on a logarithmic scale, so that a population that
grows geometrically shows as a straight line and one that levels off as a
flat one.

usage: three_habitats.py RESULTS-DIR PICTURE [SCENARIO ...]
(default scenarios: capacity no_capacity, as in
workflow/config/three_habitats.yaml)
"""
import csv
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)
from matplotlib.ticker import MaxNLocator  # noqa: E402

LABELS = {"capacity": "capacity 2 plants per cell", "no_capacity": "no capacity"}


def seed_banks(path):
    """{replicate: {year: seed bank}} of a scenario's timeseries.csv."""
    banks = defaultdict(dict)
    with open(path, newline="") as stream:
        for row in csv.DictReader(stream):
            banks[row["replicate"]][int(row["year"])] = int(row["seed_bank"])
    return banks


def main(results, picture, scenarios):
    figure, axes = plt.subplots(figsize=(8, 5))
    for index, scenario in enumerate(scenarios):
        colour = plt.get_cmap("tab10")(index)
        banks = seed_banks(f"{results}/{scenario}/timeseries.csv")
        for replicate in banks.values():
            years = sorted(replicate)
            axes.plot(years, [replicate[y] for y in years], color=colour, linewidth=0.6, alpha=0.5)
        years = sorted(set.intersection(*(set(r) for r in banks.values())))
        means = [sum(r[y] for r in banks.values()) / len(banks) for y in years]
        label = f"{LABELS.get(scenario, scenario)} (mean of {len(banks)} replicates)"
        axes.plot(years, means, color=colour, linewidth=2, label=label)
    axes.set_yscale("log")
    axes.set_xlabel("year")
    axes.set_ylabel("seeds in the bank at the start of the year")
    axes.set_title("three habitats: the seed bank with and without a carrying capacity")
    axes.xaxis.set_major_locator(MaxNLocator(integer=True))
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(loc="upper left", fontsize="small")
    figure.tight_layout()
    figure.savefig(picture, dpi=100, metadata={"Software": None})


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:] or ["capacity", "no_capacity"])

"""Every scenario in one picture: the seed bank at the start of each year and
the new seedlings, as the mean over each scenario's replicates with the
mean's standard error as a band, on a logarithmic scale so that growing and
dwindling runs both show, and the fraction of each scenario's replicates
alive."""
import csv
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)
from matplotlib.ticker import MaxNLocator  # noqa: E402
from replicate_statistics import mean_and_error  # noqa: E402  (beside this script)


def per_year(rows, value):
    values = defaultdict(list)
    for row in rows:
        values[int(row["year"])].append(value(row))
    return values


def main(tables, scenarios, output):
    figure, (bank, seedlings, alive) = plt.subplots(3, 1, figsize=(8, 10), sharex=True,
                                                     gridspec_kw={"height_ratios": [3, 3, 2]})
    columns = [(bank, lambda row: int(row["seed_bank"])),
               # Real seedlings: winter's floor seedling is no plant.
               (seedlings, lambda row: int(row["seedlings"]) - int(row["floor_seedling"]))]
    for index, (table, scenario) in enumerate(zip(tables, scenarios)):
        colour = f"C{index % 10}"
        with open(table, newline="") as stream:
            rows = list(csv.DictReader(stream))
        for axes, value in columns:
            values = per_year(rows, value)
            years = sorted(values)
            means, errors = zip(*(mean_and_error(values[y]) for y in years))
            axes.plot(years, means, linewidth=2, color=colour, label=scenario)
            axes.fill_between(years, [m - e for m, e in zip(means, errors)],
                              [m + e for m, e in zip(means, errors)], color=colour, alpha=0.2, linewidth=0)
        living = per_year(rows, lambda row: int(row["extinct"]) == 0)
        years = sorted(living)
        alive.plot(years, [sum(living[y]) / len(living[y]) for y in years], marker="o",
                   linewidth=2, color=colour, label=scenario)
    bank.set_ylabel("seeds in the bank at the start of the year")
    bank.set_title("scenarios compared (mean over replicates ± standard error)")
    seedlings.set_ylabel("new seedlings (floor seedling left out)")
    alive.set_ylabel("fraction of replicates alive")
    alive.set_ylim(-0.05, 1.05)
    alive.set_xlabel("year")
    alive.xaxis.set_major_locator(MaxNLocator(integer=True))
    for axes in (bank, seedlings):
        axes.set_yscale("symlog", linthresh=1)
        axes.set_ylim(bottom=0)
    for axes in (bank, seedlings, alive):
        axes.grid(True, alpha=0.3)
        axes.legend(loc="lower left", fontsize="small")
    figure.tight_layout()
    figure.savefig(output, dpi=100)


main(list(snakemake.input), snakemake.params.scenarios, snakemake.output[0])

"""Plot of one scenario's time series: the seed bank by cohort, the whole
seed bank and the new seedlings over the years (the mean over replicates as
a bold line, every replicate as a thin one, the mean's standard error as a
band), and the fraction of replicates alive."""
import csv
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)
from matplotlib.ticker import MaxNLocator  # noqa: E402
from replicate_statistics import mean_and_error  # noqa: E402  (beside this script)

COHORTS = ["fresh", "dorm1", "dorm2", "dorm3", "dorm4", "dorm5"]


def read_rows(path):
    with open(path, newline="") as stream:
        return list(csv.DictReader(stream))


def value_of(row, column):
    # Real seedlings: winter's floor seedling is no plant.
    if column == "plants":
        return int(row["seedlings"]) - int(row["floor_seedling"])
    return int(row[column])


def series(rows, column):
    """{replicate: ([years], [values])}, the years, the means per year and
    their standard errors."""
    per_replicate = defaultdict(lambda: ([], []))
    per_year = defaultdict(list)
    for row in rows:
        year, value = int(row["year"]), value_of(row, column)
        years, values = per_replicate[row["replicate"]]
        years.append(year)
        values.append(value)
        per_year[year].append(value)
    years = sorted(per_year)
    means, errors = zip(*(mean_and_error(per_year[y]) for y in years)) if years else ((), ())
    return per_replicate, years, list(means), list(errors)


def draw(axes, rows, column, label, colour, band=False):
    per_replicate, years, means, errors = series(rows, column)
    for replicate_years, values in per_replicate.values():
        axes.plot(replicate_years, values, color=colour, linewidth=0.5, alpha=0.4)
    axes.plot(years, means, color=colour, linewidth=2, label=label)
    if band:
        axes.fill_between(years, [m - e for m, e in zip(means, errors)], [m + e for m, e in zip(means, errors)],
                          color=colour, alpha=0.2, linewidth=0, label=f"{label}: mean ± standard error")


def fraction_alive(rows):
    per_year = defaultdict(list)
    for row in rows:
        per_year[int(row["year"])].append(int(row["extinct"]) == 0)
    years = sorted(per_year)
    return years, [sum(per_year[y]) / len(per_year[y]) for y in years]


def main(table, output, scenario):
    rows = read_rows(table)
    replicates = len({row["replicate"] for row in rows})
    figure, (bank, seedlings, alive) = plt.subplots(3, 1, figsize=(8, 10), sharex=True,
                                                     gridspec_kw={"height_ratios": [3, 2, 1]})
    colours = plt.get_cmap("viridis")
    for index, cohort in enumerate(COHORTS):
        draw(bank, rows, cohort, cohort, colours(index / len(COHORTS)))
    draw(bank, rows, "seed_bank", "all cohorts", "black", band=True)
    bank.set_ylabel("seeds at the start of the year")
    plural = "" if replicates == 1 else "s"
    bank.set_title(f"{scenario}: seed bank by cohort ({replicates} replicate{plural})")
    bank.legend(loc="upper left", fontsize="small")
    draw(seedlings, rows, "plants", "new seedlings", "tab:green", band=True)
    seedlings.set_ylabel("new seedlings\n(floor seedling left out)")
    seedlings.legend(loc="upper left", fontsize="small")
    years, fractions = fraction_alive(rows)
    alive.plot(years, fractions, marker="o", color="tab:red", linewidth=2)
    alive.set_ylim(-0.05, 1.05)
    alive.set_ylabel("replicates alive")
    alive.set_xlabel("year")
    alive.xaxis.set_major_locator(MaxNLocator(integer=True))
    for axes in (bank, seedlings, alive):
        axes.grid(True, alpha=0.3)
    for axes in (bank, seedlings):
        axes.ticklabel_format(axis="y", style="sci", scilimits=(-3, 5))
    figure.tight_layout()
    figure.savefig(output, dpi=100)


main(snakemake.input[0], snakemake.output[0], snakemake.wildcards.scenario)

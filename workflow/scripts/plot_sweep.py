"""A sweep's outcome against its swept values, from its sweep.csv: the
fraction of replicates alive in the last year and the mean seed bank of the
last year.  One swept key: its values along the x axis.  Two: the first
key's values along the x axis, a line per value of the second.  More: the
points in order along the x axis, each labelled with its values.  Values
that are not all numbers (a kernel) are placed in the order they come."""
import csv

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)


def as_number(text):
    try:
        return float(text)
    except ValueError:
        return None


def positions(values):
    """x positions of the values, and the tick labels when they are words."""
    numbers = [as_number(value) for value in values]
    if all(number is not None for number in numbers):
        return numbers, None
    order = list(dict.fromkeys(values))
    return [order.index(value) for value in values], order


def main(table, keys, output):
    with open(table, newline="") as stream:
        rows = list(csv.DictReader(stream))
    figure, (alive, bank) = plt.subplots(2, 1, figsize=(8, 8), sharex=True)
    outcomes = [(alive, "fraction_alive"), (bank, "mean_seed_bank")]
    year = rows[0]["year"] if rows else "?"
    if len(keys) <= 2:
        x, words = positions([row[keys[0]] for row in rows])
        groups = list(dict.fromkeys(row[keys[1]] for row in rows)) if len(keys) == 2 else [None]
        for index, group in enumerate(groups):
            chosen = [i for i, row in enumerate(rows) if group is None or row[keys[1]] == group]
            chosen.sort(key=lambda i: x[i])
            label = None if group is None else f"{keys[1]} = {group}"
            for axes, column in outcomes:
                axes.plot([x[i] for i in chosen], [float(rows[i][column]) for i in chosen], marker="o",
                          linewidth=2, color=f"C{index % 10}", label=label)
        if words is not None:
            bank.set_xticks(range(len(words)), words)
        bank.set_xlabel(keys[0])
    else:
        x = list(range(1, len(rows) + 1))
        for axes, column in outcomes:
            axes.plot(x, [float(row[column]) for row in rows], marker="o", linestyle="none", color="C0")
        bank.set_xticks(x, ["\n".join(f"{key} = {row[key]}" for key in keys) for row in rows], fontsize="small")
        bank.set_xlabel("point of the sweep")
    alive.set_ylabel(f"fraction of replicates alive, year {year}")
    alive.set_ylim(-0.05, 1.05)
    bank.set_ylabel(f"mean seed bank, year {year}")
    bank.set_yscale("symlog", linthresh=1)
    # Room above the largest mean, which the logarithmic scale would clip.
    bank.set_ylim(0, 2 * max([float(row["mean_seed_bank"]) for row in rows] + [1]))
    alive.set_title(f"the sweep's outcome against {', '.join(keys)}")
    for axes in (alive, bank):
        axes.grid(True, alpha=0.3)
        if len(keys) == 2:
            axes.legend(loc="best", fontsize="small")
    figure.tight_layout()
    figure.savefig(output, dpi=100)


main(snakemake.input[0], list(snakemake.params.swept_keys), snakemake.output[0])

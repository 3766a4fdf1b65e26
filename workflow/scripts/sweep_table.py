"""A sweep's outcome: one row per point, from the point's persistence.csv
and timeseries.csv.

Columns: the swept keys (each in its own column, named by the key, with the
point's value), scenario (the point's scenario), replicates, year (the last
year of the run: the year of the last winter), fraction_alive (the fraction
of the replicates not extinct after that year's winter, persistence.csv's
fraction of that year) and mean_seed_bank (the mean over the replicates of
that year's seed_bank in timeseries.csv: the seeds in the bank at the start
of the last year, which its winter read).
"""
import csv
import os
import tempfile


def read_rows(path):
    with open(path, newline="") as stream:
        return list(csv.DictReader(stream))


def outcome(point, persistence_path, series_path):
    """(year, fraction alive, mean seed bank) of one point, its two tables
    checked against each other and against the point's configuration."""
    persistence = read_rows(persistence_path)
    series = read_rows(series_path)
    years = int(point["years"])
    if not persistence or int(persistence[-1]["year"]) != years:
        raise ValueError(f"{persistence_path}: its last year is not the run's last year {years}")
    last = persistence[-1]
    rows = [row for row in series if int(row["year"]) == years]
    replicates = int(point["replicates"])
    if int(last["replicates"]) != replicates or len(rows) != replicates:
        raise ValueError(f"{persistence_path}, {series_path}: year {years} has {last['replicates']} and "
                         f"{len(rows)} replicates, not the {replicates} of {point['scenario']}")
    mean = sum(int(row["seed_bank"]) for row in rows) / len(rows)
    return years, float(last["fraction"]), mean


def main(keys, points, persistence_paths, series_paths, output):
    lines = []
    for point, persistence_path, series_path in zip(points, persistence_paths, series_paths):
        year, fraction, mean = outcome(point, persistence_path, series_path)
        lines.append([point["values"].get(key, "") for key in keys]
                     + [point["scenario"], point["replicates"], year, f"{fraction:.6g}", f"{mean:.10g}"])
    # A file of its own beside the table, moved into place when complete:
    # nothing half-written, and nothing already there is written through.
    descriptor, part = tempfile.mkstemp(dir=os.path.dirname(output) or ".", prefix=".sweep.csv.")
    try:
        with os.fdopen(descriptor, "w", newline="") as stream:
            writer = csv.writer(stream, lineterminator="\n")
            writer.writerow(list(keys) + ["scenario", "replicates", "year", "fraction_alive", "mean_seed_bank"])
            writer.writerows(lines)
        os.chmod(part, 0o644)
        os.replace(part, output)
    except BaseException:
        os.unlink(part)
        raise


main(list(snakemake.params.swept_keys), list(snakemake.params.points), list(snakemake.input.persistence),
     list(snakemake.input.timeseries), snakemake.output[0])

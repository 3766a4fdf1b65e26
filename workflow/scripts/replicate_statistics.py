"""Statistics across a scenario's replicates, shared by the plots (snakemake
puts this directory on the scripts' import path)."""
import math


def mean_and_error(values):
    """The mean of `values` and its standard error (0 for one value)."""
    mean = sum(values) / len(values)
    if len(values) < 2:
        return mean, 0.0
    variance = sum((v - mean) ** 2 for v in values) / (len(values) - 1)
    return mean, math.sqrt(variance / len(values))

"""snakemake --report without a network: snakemake fetches the licences of
the scripts its HTML page embeds, which a test machine need not reach; here
every fetch returns a placeholder.  The report's own content (the results,
their captions, the configuration) is built as it always is.

usage: offline_report.py SNAKEMAKE-ARGUMENT... --report FILE
"""
import sys
import requests


class Offline:
    status_code = requests.codes.ok
    text = "(not fetched: built offline)"


requests.get = lambda *args, **kwargs: Offline()
from snakemake import main  # noqa: E402

sys.argv[0] = "snakemake"
main()

"""A configuration whose every scenario starts from a fixed list:
`density: N` is replaced by `start_list:` a list generate made once per
density in START-DIR (generate seeds itself from the clock, so two runs of
the configuration otherwise start from different populations).  Every later
step follows from the lists and the configured seeds.

usage: fixed_start_lists.py START-DIR CONFIG OUTPUT-CONFIG   (generate on PATH)
"""
import os
import subprocess
import sys

import yaml

start, source, target = sys.argv[1:]
with open(source) as stream:
    config = yaml.safe_load(stream)
for scenario in config["scenarios"].values():
    if "density" in scenario:
        density = scenario.pop("density")
        made = os.path.join(start, f"den_{density}.dat")
        if not os.path.exists(made):
            subprocess.run(["generate", str(density)], cwd=start, check=True, stdout=subprocess.DEVNULL)
        scenario["start_list"] = made
with open(target, "w") as stream:
    yaml.safe_dump(config, stream)

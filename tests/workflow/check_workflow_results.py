"""Checks a finished run of the workflow against itself: every stats file
against the maps it read and wrote and the list it wrote, every time series
against the stats files, the seed-rain logs against the maps, and every
picture and plot for being the PNG it should be.  A scenario that starts
from an ESRI ASCII grid (start_raster) is checked against the grid as well:
year 1's fresh seeds are its values, every map of every year lies where the
grid lies, and every GeoTIFF exported holds its map's cells on that ground.
A scenario with habitats or a capacity is checked against its maps: the
imported maps hold the grid's codes through their class tables, the stats'
rows per habitat class add up to the cohorts' totals, and no seed rain
established more plants in a cell than the cell's capacity allows.
Extinction is absorbing: a year without germination lists only the floor
seedling and rains no seed into the next year, the time series marks such
years (floor_seedling) and those with no seed left either (extinct), and
persistence.csv counts the replicates alive.  The occupancy maps count, per
cell, the replicates with a seed in any of the year's maps.  Every winter
ran on its year's schedule, named in its stats as the configuration names
it, and a scenario whose years differ had each year's seeds rained with that
year's options (seedrain is run again here to see it), and its year types
drawn as the configuration's seed decides.  A sweep's points are checked as
scenarios, and its sweep.csv against their persistence.csv and
timeseries.csv; each point's winters and seed rains used its swept values.

usage: check_workflow_results.py WORKFLOW-DIR CONFIG-FILE
Prints one line per failed check and ends with status 1 if there was any.
"""
import csv
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

import numpy
import yaml
from PIL import Image

COHORTS = ["dorm5", "dorm4", "dorm3", "dorm2", "dorm1", "fresh"]
MAP_OF = {"dorm5": "Dorm5", "dorm4": "Dorm4", "dorm3": "Dorm3", "dorm2": "Dorm2", "dorm1": "Dorm1",
          "fresh": "Seeds"}
# The map a cohort's dormant seeds go to next year.
NEXT_MAP = {"dorm4": "Dorm5", "dorm3": "Dorm4", "dorm2": "Dorm3", "dorm1": "Dorm2", "fresh": "Dorm1"}
SPACING = 10007

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def map_cells(path):
    with Image.open(path) as image:
        check(image.mode == "P", f"{path}: not a palette map")
        return numpy.asarray(image, dtype=numpy.int64)


def map_sum(path, field_sized=True):
    cells = map_cells(path)
    check(not field_sized or cells.shape == (5000, 5000), f"{path}: not a 5000 x 5000 map")
    return int(cells.sum())


def lines_in(path):
    with open(path) as stream:
        return sum(1 for _ in stream)


def png_size(path):
    with open(path, "rb") as stream:
        head = stream.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def read_csv(path):
    with open(path, newline="") as stream:
        return list(csv.DictReader(stream))


def stream_seed(scenario, replicate, year):
    base = int(scenario.get("seed", 1))
    return 1 + ((base - 1) + (replicate - 1) * SPACING + (year - 1)) % 2147483646


def seeds_in_map_from_log(path):
    for line in open(path):
        if line.startswith("Seeds in the map: "):
            return int(line.split()[4])
    return None


# The draw of a year type, written again from its definition: splitmix64
# chained over the seed, the replicate and the year, its top 53 bits.
def splitmix64(value):
    mask = (1 << 64) - 1
    value = (value + 0x9E3779B97F4A7C15) & mask
    value = ((value ^ (value >> 30)) * 0xBF58476D1CE4E5B9) & mask
    value = ((value ^ (value >> 27)) * 0x94D049BB133111EB) & mask
    return value ^ (value >> 31)


def drawn_type(scenario, replicate, year):
    """The year type of one year, or None without types."""
    for value in (scenario.get("schedule"), scenario.get("seedrain")):
        if isinstance(value, dict) and value and all(isinstance(v, dict) for v in value.values()):
            draw = splitmix64(splitmix64(splitmix64(int(scenario.get("seed", 1))) ^ replicate) ^ year) >> 11
            cumulative = 0.0
            for kind, entry in value.items():
                cumulative += entry["p"]
                if draw / 2.0 ** 53 < cumulative:
                    return kind
            return kind
    return None


def by_year(scenario, key, replicate, year, default):
    """The value of a key (schedule or seedrain) for one year: the piece
    that covers the year (or the last year), the type drawn, or the value."""
    value = scenario.get(key, default)
    if isinstance(value, list):
        years = int(scenario["years"])

        def covers(piece, y):
            first, dash, end = str(piece["years"]).replace(" ", "").partition("-")
            last = int(first) if not dash else int(end) if end else years + 1
            return int(first) <= y <= last

        value = next((piece for piece in value if covers(piece, year)), None) or \
            next(piece for piece in value if covers(piece, years))
    elif isinstance(value, dict) and value and all(isinstance(v, dict) for v in value.values()):
        value = value[drawn_type(scenario, replicate, year)]
    if key == "schedule" and isinstance(value, dict):
        return value["schedule"]
    if key == "seedrain":
        return {k: v for k, v in value.items() if k not in ("years", "p")}
    return value


def schedule_values(path):
    """A schedule file's {cohort: (d_prob, pred)}; the built-in one's too."""
    if path == "built-in":
        return {"dorm5": (0.48, 0.8), "dorm4": (0.9, 0.7), "dorm3": (0.95, 0.6), "dorm2": (0.89, 0.5),
                "dorm1": (0.88, 0.45), "fresh": (0.75, 0.4)}
    values = {}
    for line in open(path):
        words = line.split("#")[0].split()
        if len(words) == 3 and words[0] != "cohort":
            values[words[0]] = (float(words[1]), float(words[2]))
    return values


def check_rain_options(root, scenario, replicate, year):
    """The fresh seeds of a year are seedrain's rain with that year's options."""
    options = by_year(scenario, "seedrain", replicate, year, {})
    here = f"{root}/rep{replicate}/year{year}"
    with tempfile.TemporaryDirectory() as scratch:
        again = f"{scratch}/Seeds.png"
        command = ["seedrain", "-q"] + [f"--{key}={value}" for key, value in options.items()]
        command += ["--seed", str(stream_seed(scenario, replicate, year)), f"{here}/Seeds_Yr{year}.dat", again]
        subprocess.run(command, check=True)
        check(open(again, "rb").read() == open(f"{here}/Seeds_Yr{year}.png", "rb").read(),
              f"{here}/Seeds_Yr{year}.png: not rained with {options}")


FATES = ["seeds_read", "lost_to_predation", "germinated", "dormant", "carried_over", "seedlings_kept"]


def check_classes(stats_path, records, totals):
    """A habitat year's rows per class add up to its cohorts' totals."""
    for cohort in COHORTS:
        per_class = [row for row in records if row["cohort"] == cohort and row.get("habitat")]
        check(len(per_class) > 0, f"{stats_path}: no rows per habitat class for {cohort}")
        for column in FATES:
            summed = sum(int(row[column]) for row in per_class)
            check(summed == int(totals[cohort][column]),
                  f"{stats_path} {cohort}: the classes' {column} add up to {summed}, not {totals[cohort][column]}")


def check_year(root, name, scenario, replicate, year, raster=None):
    here = f"{root}/rep{replicate}/year{year}"
    there = f"{root}/rep{replicate}/year{year + 1}"
    stats_path = f"{root}/rep{replicate}/stats/into_year{year + 1}.csv"
    records = read_csv(stats_path)
    # With habitats, the rows per class follow the totals (habitat empty).
    rows = {row["cohort"]: row for row in records if not row.get("habitat")}
    check(list(rows) == COHORTS + ["all"], f"{stats_path}: cohorts {list(rows)}")
    if "habitat" in scenario:
        check_classes(stats_path, records, rows)
    seedlings = lines_in(f"{there}/Seeds_Yr{year + 1}.dat")
    kept = 0
    for cohort in COHORTS:
        row = rows[cohort]
        where = f"{stats_path} {cohort}"
        check(row["input_label"] == str(year) and row["output_label"] == str(year + 1), f"{where}: labels")
        check(int(row["seed"]) == stream_seed(scenario, replicate, year), f"{where}: seed {row['seed']}")
        schedule = by_year(scenario, "schedule", replicate, year, "built-in")
        check(row["schedule"] == schedule, f"{where}: schedule {row['schedule']}, not {schedule}")
        if "habitat" not in scenario:
            values = schedule_values(schedule)[cohort]
            check(math.isclose(float(row["d_prob"]), values[0], rel_tol=1e-6)
                  and math.isclose(float(row["pred"]), values[1], rel_tol=1e-6),
                  f"{where}: d_prob, pred {row['d_prob']}, {row['pred']}, not {schedule}'s {values}")
        # An imported map need not have the field's size.
        imported = raster is not None and year == 1 and cohort == "fresh"
        read = map_sum(f"{here}/{MAP_OF[cohort]}_Yr{year}.png", field_sized=not imported)
        check(int(row["seeds_read"]) == read, f"{where}: seeds_read {row['seeds_read']}, the map holds {read}")
        fates = int(row["lost_to_predation"]) + int(row["germinated"]) + int(row["dormant"])
        check(fates == read, f"{where}: lost + germinated + dormant = {fates}, not {read}")
        carried = map_sum(f"{there}/{NEXT_MAP[cohort]}_Yr{year + 1}.png") if cohort in NEXT_MAP else 0
        check(int(row["carried_over"]) == carried, f"{where}: carried_over {row['carried_over']}, map {carried}")
        check(int(row["seedlings_kept"]) <= int(row["germinated"]), f"{where}: more kept than germinated")
        kept += int(row["seedlings_kept"])
    floor = str(int(int(rows["all"]["germinated"]) == 0))
    check(all(row["floor_seedling"] == floor for row in records), f"{stats_path}: floor_seedling is not {floor}")
    check(int(rows["all"]["seedlings_kept"]) == seedlings,
          f"{stats_path}: {rows['all']['seedlings_kept']} seedlings, the list has {seedlings}")
    check(kept == seedlings or (kept == 0 and seedlings == 1), f"{stats_path}: cohorts kept {kept} of {seedlings}")
    if int(rows["all"]["germinated"]) == 0:
        # Only the floor seedling, which rains nothing: the next year's
        # fresh seeds are none, whatever seedrain would have made of it.
        check(kept == 0 and seedlings == 1, f"{stats_path}: no germination, yet {seedlings} seedlings")
        check(map_sum(f"{there}/Seeds_Yr{year + 1}.png") == 0, f"{there}: the floor seedling rained seeds")
        log = f"{root}/rep{replicate}/logs/seedrain_{year + 1}.log"
        check(open(log).readline().startswith("Floor seedling only"), f"{log}: seedrain ran on the floor seedling")
    floor_before = year > 1 and int(read_csv_total(f"{root}/rep{replicate}/stats/into_year{year}.csv")) == 0
    if raster is None or year > 1:
        rained = seeds_in_map_from_log(f"{root}/rep{replicate}/logs/seedrain_{year}.log")
        check(rained == map_sum(f"{here}/Seeds_Yr{year}.png"), f"{here}: seedrain reported {rained} seeds")
        if "capacity" in scenario and not floor_before:
            check_capacity(root, name, scenario, replicate, year)
        if varies(scenario) and not floor_before:
            check_rain_options(root, scenario, replicate, year)
    return rows


def varies(scenario):
    return not isinstance(scenario.get("schedule", ""), str) or isinstance(scenario.get("seedrain"), list) \
        or drawn_type(scenario, 1, 1) is not None


def read_csv_total(path):
    """The germinated seeds of a stats file's row "all"."""
    return [row for row in read_csv(path) if row["cohort"] == "all" and not row.get("habitat")][0]["germinated"]


def log_counts(path):
    """The account of a seedrain log: {what: count}."""
    counts = {}
    for line in open(path):
        what, _, rest = line.partition(": ")
        counts[what] = int(rest.split()[0])
    return counts


def capacity_of(root, name, scenario):
    """Each cell's capacity: a function of (x, y)."""
    capacity = scenario["capacity"]
    if isinstance(capacity, int):
        return lambda x, y: capacity
    path = capacity if isinstance(capacity, str) else capacity["file"]
    if not path.lower().endswith(".png"):
        path = f"{root}/capacity/capacity.png"
    cells = map_cells(path)
    return lambda x, y: int(cells[y, x]) if y < cells.shape[0] and x < cells.shape[1] else 0


def check_capacity(root, name, scenario, replicate, year):
    """No cell took more plants than its capacity: the plants established are
    at most the sum over cells of the smaller of its seedlings and its
    capacity, and the seedlings refused at least those beyond it when every
    seedling establishes."""
    log = f"{root}/rep{replicate}/logs/seedrain_{year}.log"
    counts = log_counts(log)
    seedlings = {}
    for line in open(f"{root}/rep{replicate}/year{year}/Seeds_Yr{year}.dat"):
        x, y = (int(word) for word in line.split())
        seedlings[(x, y)] = seedlings.get((x, y), 0) + 1
    capacity = capacity_of(root, name, scenario)
    room = sum(min(count, capacity(x, y)) for (x, y), count in seedlings.items())
    beyond = sum(count - min(count, capacity(x, y)) for (x, y), count in seedlings.items())
    check(counts["Seedlings read"] == sum(seedlings.values()), f"{log}: seedlings read")
    check(counts["Plants established"] <= room, f"{log}: {counts['Plants established']} plants, room for {room}")
    check(counts["Plants established"] + counts["Seedlings refused at capacity"] <= counts["Seedlings read"],
          f"{log}: more plants and refusals than seedlings")
    check(counts["Seedlings refused at capacity"] <= beyond, f"{log}: more refused than beyond the capacities")


def ascii_grid(path):
    """An ESRI ASCII grid read by hand, not through the geospatial library
    under test: its values (no data as 0) and the transform of its top-left
    corner, (x0, cell size, 0, y0, 0, -cell size)."""
    with open(path) as stream:
        words = stream.read().split()
    header = {}
    while words and words[0][0].isalpha():
        header[words[0].lower()] = float(words[1])
        words = words[2:]
    columns, rows, size = int(header["ncols"]), int(header["nrows"]), header["cellsize"]
    values = numpy.array([float(word) for word in words]).reshape(rows, columns)
    if "nodata_value" in header:
        values[values == header["nodata_value"]] = 0
    x0 = header.get("xllcorner", header.get("xllcenter", 0) - size / 2)
    y0 = header.get("yllcorner", header.get("yllcenter", 0) - size / 2) + rows * size
    return values.astype(numpy.int64), (x0, size, 0.0, y0, 0.0, -size)


def check_raster_scenario(root, scenario, replicate, years):
    """Year 1 against the grid, the ground of every map, and the GeoTIFFs."""
    import rasterio  # only the raster scenarios need it

    grid_path = scenario["start_raster"]
    if isinstance(grid_path, dict):
        grid_path = grid_path["file"]
    grid, transform = ascii_grid(grid_path)
    with rasterio.open(grid_path) as source:
        crs = source.crs
    check(crs is not None, f"{grid_path}: no coordinate system read")
    rows, columns = grid.shape
    first = map_cells(f"{root}/rep{replicate}/year1/Seeds_Yr1.png")
    check(numpy.array_equal(first[1:rows + 1, 1:columns + 1], grid), f"{root}: year 1's cells are not the grid's")
    check(int(first.sum()) == int(grid.sum()), f"{root}: year 1 holds seeds outside the grid")
    # The map's pixel (0, 0) lies one cell up and to the left of the grid.
    x0, size, _, y0, _, _ = transform
    map_transform = (x0 - size, size, 0.0, y0 + size, 0.0, -size)
    for year in range(1, years + 2):
        for cohort in MAP_OF.values():
            path = f"{root}/rep{replicate}/year{year}/{cohort}_Yr{year}.png"
            with rasterio.open(path) as placed:
                check(tuple(placed.transform.to_gdal()) == map_transform,
                      f"{path}: lies at {placed.transform.to_gdal()}, not {map_transform}")
                check(placed.crs == crs, f"{path}: coordinate system {placed.crs}, not {crs}")
    export = scenario.get("export", {})
    for year in export.get("years", range(1, years + 2)):
        for cohort in export.get("maps", ["Seeds"]):
            path = f"{root}/rep{replicate}/geotiff/{cohort}_Yr{year}.tif"
            cells = map_cells(f"{root}/rep{replicate}/year{year}/{cohort}_Yr{year}.png")[1:, 1:]
            with rasterio.open(path) as tif:
                check(tif.driver == "GTiff" and tif.count == 1, f"{path}: not a one-band GeoTIFF")
                check(tuple(tif.transform.to_gdal()) == transform,
                      f"{path}: lies at {tif.transform.to_gdal()}, not where the grid lies {transform}")
                check(tif.crs == crs, f"{path}: coordinate system {tif.crs}, not {crs}")
                values = tif.read(1).astype(numpy.int64)
            height, width = min(values.shape[0], cells.shape[0]), min(values.shape[1], cells.shape[1])
            check(numpy.array_equal(values[:height, :width], cells[:height, :width])
                  and int(values.sum()) == int(cells.sum()), f"{path}: not the cells of its map")
            if year == 1 and cohort == "Seeds":
                check(numpy.array_equal(values[:rows, :columns], grid), f"{path}: not the grid's values")


def classes_of(path):
    """A class table of fieldmap import: {value: count}."""
    table = {}
    for line in open(path):
        words = line.split("#")[0].split()
        if words:
            table[float(words[0])] = int(words[1])
    return table


def check_imported_map(root, scenario, key):
    """A habitat or capacity raster imported: its cells are the grid's
    codes through the class table, or the grid's values."""
    raster = scenario[key]
    if isinstance(raster, str):
        raster = {"file": raster}
    if raster["file"].lower().endswith(".png"):
        return
    grid, _ = ascii_grid(raster["file"])
    if "classes" in raster:
        table = classes_of(raster["classes"])
        table[0.0] = table.get(0.0, 0)  # no data
        grid = numpy.vectorize(lambda value: table[float(value)])(grid)
    cells = map_cells(f"{root}/{key}/{key}.png")
    rows, columns = grid.shape
    check(cells.shape == (rows + 1, columns + 1), f"{root}/{key}/{key}.png: {cells.shape} pixels for the grid")
    check(numpy.array_equal(cells[1:, 1:], grid), f"{root}/{key}/{key}.png: not the grid's classes")


def check_scenario(workflow, results, pictures, name, scenario):
    root = f"{workflow}/{results}/{name}"
    years = int(scenario["years"])
    replicates = int(scenario.get("replicates", 1))
    raster = scenario.get("start_raster")
    for key in ("habitat", "capacity"):
        if key in scenario and not isinstance(scenario[key], int):
            check_imported_map(root, scenario, key)
    if raster is None:
        start = open(f"{root}/start/seedlings.dat").read()
        if "start_list" in scenario:
            check(start == open(scenario["start_list"]).read(), f"{root}: starting list")
        else:
            check(lines_in(f"{root}/start/seedlings.dat") == int(scenario["density"]) + 1, f"{root}: starting list")
    expected = {}
    for replicate in range(1, replicates + 1):
        if raster is None:
            check(open(f"{root}/rep{replicate}/year1/Seeds_Yr1.dat").read() == start, f"{root}: year 1 list")
        else:
            check_raster_scenario(root, scenario, replicate, years)
        for k in range(1, 6):
            check(map_sum(f"{root}/rep{replicate}/year1/Dorm{k}_Yr1.png") == 0, f"{root}: year 1 Dorm{k}")
        for year in range(1, years + 1):
            expected[(replicate, year)] = check_year(root, name, scenario, replicate, year, raster)
        last_floor = int(expected[(replicate, years)]["all"]["germinated"]) == 0
        if varies(scenario) and not last_floor:
            check_rain_options(root, scenario, replicate, years + 1)
        for year in range(1, years + 2):
            for program in pictures["programs"]:
                for cohort in pictures["maps"]:
                    path = f"{root}/rep{replicate}/pictures/{program}_{cohort}_Yr{year}.png"
                    check(png_size(path) == (600, 600), f"{path}: not a 600 x 600 PNG")
    series = read_csv(f"{root}/timeseries.csv")
    check(len(series) == len(expected), f"{root}/timeseries.csv: {len(series)} rows, not {len(expected)}")
    for row in series:
        rows = expected.get((int(row["replicate"]), int(row["year"])))
        if rows is None:
            check(False, f"{root}/timeseries.csv: unexpected row {row}")
            continue
        where = f"{root}/timeseries.csv replicate {row['replicate']} year {row['year']}"
        check(row["scenario"] == name and row["seed"] == rows["all"]["seed"], f"{where}: scenario or seed")
        for cohort in COHORTS:
            check(row[cohort] == rows[cohort]["seeds_read"], f"{where}: {cohort}")
        for column, stats_column in [("seed_bank", "seeds_read"), ("lost_to_predation", "lost_to_predation"),
                                     ("germinated", "germinated"), ("seedlings", "seedlings_kept")]:
            check(row[column] == rows["all"][stats_column], f"{where}: {column}")
        floor = int(rows["all"]["germinated"]) == 0
        check(row["floor_seedling"] == str(int(floor)), f"{where}: floor_seedling {row['floor_seedling']}")
        gone = floor and int(rows["all"]["carried_over"]) == 0
        check(row["extinct"] == str(int(gone)), f"{where}: extinct {row['extinct']}")
        kind = drawn_type(scenario, int(row["replicate"]), int(row["year"]))
        check(row.get("year_type") == kind, f"{where}: year_type {row.get('year_type')}, not {kind}")
    # Extinction is absorbing: nothing comes back.
    for replicate in range(1, replicates + 1):
        died = [year for year in range(1, years + 1) if expected[(replicate, year)] is not None
                and int(expected[(replicate, year)]["all"]["germinated"]) == 0
                and int(expected[(replicate, year)]["all"]["carried_over"]) == 0]
        for year in range(min(died, default=years) + 1, years + 1):
            check(int(expected[(replicate, year)]["all"]["seeds_read"]) == 0,
                  f"{root}: replicate {replicate} came back in year {year}")
    check_persistence(root, expected, replicates, years)
    check_occupancy(root, scenario, replicates, years)
    size = png_size(f"{root}/timeseries.png")
    check(size is not None and size[0] >= 400 and size[1] >= 400, f"{root}/timeseries.png: not a plot")


def check_persistence(root, expected, replicates, years):
    """persistence.csv against the stats: per year the replicates not extinct."""
    path = f"{root}/persistence.csv"
    want = []
    for year in range(1, years + 1):
        alive = sum(1 for r in range(1, replicates + 1)
                    if not (int(expected[(r, year)]["all"]["germinated"]) == 0
                            and int(expected[(r, year)]["all"]["carried_over"]) == 0))
        want.append([str(year), str(replicates), str(alive)])
    got = read_csv(path)
    check([[row["year"], row["replicates"], row["alive"]] for row in got] == want, f"{path}: {got}, not {want}")
    for row in got:
        check(abs(float(row["fraction"]) - int(row["alive"]) / int(row["replicates"])) < 1e-6,
              f"{path}: year {row['year']}'s fraction {row['fraction']}")


def check_occupancy(root, scenario, replicates, years):
    """The occupancy counts against the maps they came from, their picture,
    and the GeoTIFF of a scenario on a raster's ground; none without the key."""
    chosen = scenario.get("occupancy", {}).get("years", [])
    made = sorted(name for name in os.listdir(root) if name.startswith("occupancy"))
    want = sorted([f"occupancy_Yr{y}.png" for y in chosen] + [f"occupancy_counts_Yr{y}.png" for y in chosen]
                  + ([f"occupancy_counts_Yr{y}.tif" for y in chosen] if "start_raster" in scenario else []))
    check(made == want, f"{root}: occupancy files {made}, not {want}")
    for year in chosen:
        counts = numpy.zeros((5000, 5000), dtype=numpy.int64)
        for replicate in range(1, replicates + 1):
            seeds = numpy.zeros((5000, 5000), dtype=bool)
            for cohort in MAP_OF.values():
                # An imported map may be smaller than the field: no seed beyond it.
                cells = map_cells(f"{root}/rep{replicate}/year{year}/{cohort}_Yr{year}.png")
                seeds[:cells.shape[0], :cells.shape[1]] |= cells > 0
            counts += seeds
        path = f"{root}/occupancy_counts_Yr{year}.png"
        got = map_cells(path)
        check(numpy.array_equal(got, counts), f"{path}: {int(got.sum())} occupied cell-replicates, "
                                              f"the maps give {int(counts.sum())}")
        size = png_size(f"{root}/occupancy_Yr{year}.png")
        check(size is not None and size[0] >= 400 and size[1] >= 400, f"{root}/occupancy_Yr{year}.png: not a plot")
        if "start_raster" in scenario:
            import rasterio

            tif = f"{root}/occupancy_counts_Yr{year}.tif"
            grid_path = scenario["start_raster"]
            grid_path = grid_path["file"] if isinstance(grid_path, dict) else grid_path
            _, transform = ascii_grid(grid_path)
            with rasterio.open(tif) as placed:
                check(tuple(placed.transform.to_gdal()) == transform, f"{tif}: lies at {placed.transform.to_gdal()}")
                values = placed.read(1).astype(numpy.int64)
            height, width = values.shape
            check(numpy.array_equal(values, counts[1:height + 1, 1:width + 1])
                  and int(values.sum()) == int(counts.sum()), f"{tif}: not the counts")


def sweep_points(scenarios, results):
    """The scenarios run: each sweep's points in place of their base, as
    the workflow makes them (workflow/sweeps.py).  A rate sweep's point
    winters with its own schedule, which the checks of its years then
    expect."""
    import sweeps

    expanded = sweeps.expand(scenarios, None, results)
    for scenario in expanded.values():
        if "derived_schedule" in scenario:
            scenario["base_schedule"] = scenario.get("schedule", "built-in")
            scenario["schedule"] = scenario["derived_schedule"]
    return expanded


def check_sweeps(workflow, results, scenarios):
    """Each sweep's sweep.csv against the persistence.csv and timeseries.csv
    of its points, and each point's runs against its swept values: a rate's
    schedule is the base's with that rate replaced and every winter's stats
    carry it, seedrain's options made every seed rain, the points that
    share a starting list share it."""
    import sweeps

    for base, points in sweeps.sweeps_of(scenarios).items():
        path = f"{workflow}/{results}/{base}/sweep.csv"
        keys = list(scenarios[points[0]]["swept"])
        with open(path, newline="") as stream:
            reader = csv.DictReader(stream)
            header, rows = reader.fieldnames, list(reader)
        want = keys + ["scenario", "replicates", "year", "fraction_alive", "mean_seed_bank"]
        check(header == want, f"{path}: columns {header}, not {want}")
        check([row.get("scenario") for row in rows] == points, f"{path}: scenarios {rows}, not {points}")
        for row, name in zip(rows, points):
            scenario = scenarios[name]
            root = f"{workflow}/{results}/{name}"
            where = f"{path} {name}"
            for key, value in scenario["swept"].items():
                check(row[key] == str(value) or as_number(row[key]) == value, f"{where}: {key} {row[key]}, not {value}")
            years, replicates = int(scenario["years"]), int(scenario.get("replicates", 1))
            last = [line for line in read_csv(f"{root}/timeseries.csv") if int(line["year"]) == years]
            alive = sum(int(line["extinct"]) == 0 for line in last)
            persisted = [line for line in read_csv(f"{root}/persistence.csv") if int(line["year"]) == years]
            check(row["replicates"] == str(replicates) and len(last) == replicates and row["year"] == str(years),
                  f"{where}: replicates {row['replicates']}, year {row['year']}")
            check(math.isclose(float(row["fraction_alive"]), alive / replicates, abs_tol=1e-6)
                  and len(persisted) == 1 and persisted[0]["fraction"] == row["fraction_alive"],
                  f"{where}: fraction_alive {row['fraction_alive']}, the runs give {alive / replicates}")
            bank = sum(int(line["seed_bank"]) for line in last) / replicates
            check(math.isclose(float(row["mean_seed_bank"]), bank, rel_tol=1e-9),
                  f"{where}: mean_seed_bank {row['mean_seed_bank']}, the time series gives {bank}")
            if "start_from" in scenario:
                first = f"{workflow}/{results}/{scenario['start_from']}/start/seedlings.dat"
                check(open(f"{root}/start/seedlings.dat").read() == open(first).read(),
                      f"{root}: not the starting list of {first}")
            check_swept_runs(root, scenario, years, replicates)
        size = png_size(f"{workflow}/{results}/{base}/sweep.png")
        check(size is not None and size[0] >= 400 and size[1] >= 400, f"{base}/sweep.png: not a plot")


def as_number(text):
    try:
        return float(text)
    except ValueError:
        return None


def check_swept_runs(root, scenario, years, replicates):
    """The point's winters and seed rains used its swept values."""
    rates = {tuple(key.split(".")[1:]): value for key, value in scenario["swept"].items()
             if key.startswith("rates.")}
    if rates:
        derived = schedule_values(scenario["derived_schedule"])
        want = schedule_values(scenario["base_schedule"])
        for (cohort, column), value in rates.items():
            want[cohort] = (value, want[cohort][1]) if column == "d_prob" else (want[cohort][0], value)
        check(derived == want, f"{scenario['derived_schedule']}: {derived}, not {want}")
    for replicate in range(1, replicates + 1):
        for year in range(1, years + 1):
            stats = {row["cohort"]: row for row in read_csv(f"{root}/rep{replicate}/stats/into_year{year + 1}.csv")}
            for (cohort, column), value in rates.items():
                check(numpy.float32(float(stats[cohort][column])) == numpy.float32(value),
                      f"{root} replicate {replicate} year {year}: {cohort}'s {column} {stats[cohort][column]}, "
                      f"not {value}")
            floor_before = year > 1 and int(read_csv_total(f"{root}/rep{replicate}/stats/into_year{year}.csv")) == 0
            if any(key.startswith("seedrain.") for key in scenario["swept"]) and not floor_before:
                check_rain_options(root, scenario, replicate, year)


def main(workflow, config_path):
    config_path = os.path.abspath(config_path)
    os.chdir(workflow)  # the configuration's paths are relative to it
    workflow = "."
    config = yaml.safe_load(open(config_path))
    pictures = config.get("pictures", {"programs": ["blockmap"], "maps": ["Seeds"]})
    results = config.get("results", "results")
    sys.path.insert(0, os.getcwd())  # the workflow's own modules
    scenarios = sweep_points(config["scenarios"], results)
    for name, scenario in scenarios.items():
        check_scenario(workflow, results, pictures, name, scenario)
    check_sweeps(workflow, results, scenarios)
    size = png_size(f"{workflow}/{results}/comparison.png")
    check(size is not None and size[0] >= 400 and size[1] >= 400, "comparison.png: not a plot")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

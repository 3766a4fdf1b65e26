"""Parameter sweeps: a scenario's `sweep` made into one scenario per point.

    sweep:
      grid: {seedrain.fecundity: [10, 20], capacity: [1, 3]}    # every combination
    sweep:
      list: [{seedrain.fecundity: 10, capacity: 1}, {seedrain.fecundity: 20, capacity: 3}]

Each point is the base scenario with the swept keys set, its replicates and
its seed (every point of a sweep draws the same random numbers), and a name
made from the base name and the swept values, e.g.
`fecundity_sweep.fecundity-10.capacity-1`.  The points replace the base
scenario; they carry bookkeeping keys that no configuration gives:

    sweep_of          the base scenario's name
    swept             {key: value} of the point, in the sweep's order of keys
    schedule_rates    {cohort: {column: value}}, when a rate of a cohort is swept
    derived_schedule  the point's own schedule file (RESULTS/<point>/schedule.tsv),
                      its base schedule with those rates replaced
    start_from        the point whose starting population this one shares: the
                      first point of the sweep, unless density is swept or the
                      scenario starts from a list or a raster of its own

Nothing here reads a file but load_schema and read_schedule, nor writes
one; the Snakefile, the
sweep's scripts and the tests call these functions.
"""
import copy
import itertools
import math
import re

COHORTS = ["dorm5", "dorm4", "dorm3", "dorm2", "dorm1", "fresh"]
RATE_COLUMNS = ["d_prob", "pred"]
SEEDRAIN_KEYS = ["establish", "fecundity", "scale", "kernel"]
# Every key a sweep may set, in the order the schema lists them.
KEYS = ([f"seedrain.{key}" for key in SEEDRAIN_KEYS] + ["capacity", "density"]
        + [f"rates.{cohort}.{column}" for cohort in COHORTS for column in RATE_COLUMNS])
# winter's built-in schedule, oldest cohort first: (d_prob, pred) as winter
# reads them (single precision), written as their shortest decimal text.
BUILT_IN_SCHEDULE = {
    "dorm5": ("0.48", "0.8"),
    "dorm4": ("0.9", "0.7"),
    "dorm3": ("0.95", "0.6"),
    "dorm2": ("0.89", "0.5"),
    "dorm1": ("0.88", "0.45"),
    "fresh": ("0.75", "0.4"),
}
NAME_PATTERN = re.compile(r"^[A-Za-z0-9_.-]+$")


def load_schema(path):
    """The configuration's schema, for expand's checks of swept values."""
    import yaml

    with open(path) as stream:
        return yaml.safe_load(stream)


# A schedule is a few hundred bytes; winter refuses one larger than this.
LARGEST_SCHEDULE = 64 * 1024


def read_schedule(path):
    """The text of a schedule file a rate sweep derives from: a regular file
    of at most LARGEST_SCHEDULE bytes (a FIFO or a device is refused, not
    waited on or read without end)."""
    import os
    import stat

    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    if not stat.S_ISREG(os.fstat(descriptor).st_mode):
        os.close(descriptor)
        raise ValueError(f"{path}: not a regular file, not a schedule")
    with os.fdopen(descriptor, "rb") as stream:
        data = stream.read(LARGEST_SCHEDULE + 1)
    if len(data) > LARGEST_SCHEDULE:
        raise ValueError(f"{path}: larger than {LARGEST_SCHEDULE} bytes, not a schedule")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        raise ValueError(f"{path}: not a text file, not a schedule") from None


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def is_whole(value):
    return isinstance(value, int) and not isinstance(value, bool)


def label_of(key):
    """The part of a point's name that stands for a key: seedrain.fecundity
    is fecundity, rates.fresh.pred is fresh_pred."""
    parts = key.split(".")
    if parts[0] == "seedrain":
        return parts[1]
    if parts[0] == "rates":
        return f"{parts[1]}_{parts[2]}"
    return key


def value_text(value):
    """A swept value as it appears in names, in tables and in a derived
    schedule: 10 as 10, 0.5 as 0.5, 20.0 as 20, 1e-05 as 1e-05."""
    if isinstance(value, bool):
        raise ValueError(f"{value!r} is no number")
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if not math.isfinite(value):
            raise ValueError(f"{value!r} is no finite number")
        if value.is_integer() and abs(value) < 1e16:
            return str(int(value))
        return repr(value)
    if isinstance(value, str):
        return value
    raise ValueError(f"{value!r} is neither a number nor a word")


def schema_problem(schema, key, value):
    """What the configuration's schema says against a value of a key that it
    checks (seedrain's keys, density), as it says it of the unswept key;
    None when the value passes, or when no schema is given."""
    if schema is None:
        return None
    import jsonschema

    if key.startswith("seedrain."):
        rule = schema["definitions"]["seedrain_options"]["properties"][key.split(".", 1)[1]]
    else:
        rule = schema["definitions"]["scenario"]["properties"][key]
    errors = list(jsonschema.validators.validator_for(schema)(rule).iter_errors(value))
    return errors[0].message if errors else None


def check_value(base, scenario, key, value, schema):
    """A swept value passes the checks of the key's unswept value, or the
    sweep is refused with the base scenario and the sweep key named."""
    where = f"scenario {base}: sweep {key}"
    if key.startswith("rates."):
        if not is_number(value) or not 0 <= value <= 1:
            raise ValueError(f"{where}: {value!r} is no probability (a number from 0 to 1)")
        if "habitat" in scenario:
            raise ValueError(f"{where}: a rate sweep needs a schedule without habitat classes; "
                             f"this scenario has a habitat schedule")
        if not isinstance(scenario.get("schedule", "built-in"), str):
            raise ValueError(f"{where}: a rate sweep needs one schedule for every year; "
                             f"this scenario's schedule differs by year")
    elif key == "capacity":
        if not (is_whole(value) and 0 <= value <= 255):
            raise ValueError(f"{where}: capacity must be a whole number from 0 to 255, not {value!r}")
    else:
        problem = schema_problem(schema, key, value)
        if problem is not None:
            raise ValueError(f"{where}: {problem}")
        if key == "density":
            for other in ("start_list", "start_raster"):
                if other in scenario:
                    raise ValueError(f"{where}: the scenario starts from its {other}, not from a density")
        rain = scenario.get("seedrain", {})
        if key.startswith("seedrain.") and not (isinstance(rain, dict)
                                                and not any(isinstance(v, dict) for v in rain.values())):
            raise ValueError(f"{where}: a sweep sets one seed rain for every year; "
                             f"this scenario's seedrain differs by year")
        if key == "seedrain.establish" and "establish_by_class" in scenario:
            raise ValueError(f"{where}: establish_by_class and seedrain's establish exclude each other")


def points_of(base, sweep):
    """The sweep's points: a list of {key: value} in the order of its keys."""
    if not isinstance(sweep, dict) or len(sweep) != 1 or next(iter(sweep)) not in ("grid", "list"):
        raise ValueError(f"scenario {base}: sweep must be a mapping with either grid or list")
    kind, body = next(iter(sweep.items()))
    if kind == "grid":
        if not isinstance(body, dict) or not body:
            raise ValueError(f"scenario {base}: sweep's grid must map keys to lists of values")
        for key, values in body.items():
            if not isinstance(values, list) or not values:
                raise ValueError(f"scenario {base}: sweep {key}: the grid needs a list of values, not {values!r}")
        keys = list(body)
        return [dict(zip(keys, combination)) for combination in itertools.product(*body.values())]
    if not isinstance(body, list) or not body or not all(isinstance(point, dict) and point for point in body):
        raise ValueError(f"scenario {base}: sweep's list must be a list of mappings of keys to values")
    first = list(body[0])
    for index, point in enumerate(body[1:], start=2):
        if set(point) != set(first):
            raise ValueError(f"scenario {base}: sweep's list: point {index} sets {', '.join(sorted(point))}, "
                             f"point 1 sets {', '.join(sorted(first))}; every point must set the same keys")
    # One order of keys for every point: the first point's.
    return [{key: point[key] for key in first} for point in body]


def set_key(scenario, key, value):
    """The point's scenario with one swept key set."""
    if key.startswith("seedrain."):
        scenario["seedrain"] = dict(scenario.get("seedrain", {}))
        scenario["seedrain"][key.split(".", 1)[1]] = value
    elif key.startswith("rates."):
        _, cohort, column = key.split(".")
        scenario.setdefault("schedule_rates", {}).setdefault(cohort, {})[column] = value
    else:
        scenario[key] = value


def point_name(base, point):
    parts = [base]
    for key, value in point.items():
        text = value_text(value)
        if not NAME_PATTERN.match(text):
            raise ValueError(f"scenario {base}: sweep {key}: the value {value!r} cannot be part of a scenario "
                             f"name (letters, digits, '_', '.', '-')")
        parts.append(f"{label_of(key)}-{text}")
    return ".".join(parts)


def expand(scenarios, schema=None, results="results"):
    """The scenarios with every sweep made into its points, in the order of
    the configuration (a sweep's points where its base was).  Values are
    checked like the keys' unswept values (with `schema`, the configuration's
    schema, for the keys the schema checks); a key no sweep may set, a value
    that cannot be named, two points of one name or a point named like
    another scenario are refused with the base scenario named."""
    expanded = {}
    taken = {name for name, scenario in scenarios.items() if "sweep" not in scenario}
    for base, scenario in scenarios.items():
        if "sweep" not in scenario:
            expanded[base] = scenario
            continue
        points = points_of(base, scenario["sweep"])
        shared_start = not any("density" in point for point in points) and not any(
            key in scenario for key in ("start_list", "start_raster"))
        first = None
        for point in points:
            for key, value in point.items():
                if key not in KEYS:
                    raise ValueError(f"scenario {base}: sweep has no key {key!r} ({', '.join(KEYS)})")
                check_value(base, scenario, key, value, schema)
            name = point_name(base, point)
            if name in expanded or name in taken:
                raise ValueError(f"scenario {base}: the sweep names two scenarios {name}"
                                 if name in expanded and expanded[name].get("sweep_of") == base
                                 else f"scenario {base}: the sweep's point {name} is named like another scenario")
            made = copy.deepcopy({key: value for key, value in scenario.items() if key != "sweep"})
            for key, value in point.items():
                set_key(made, key, value)
            made["sweep_of"] = base
            made["swept"] = dict(point)
            if "schedule_rates" in made:
                made["derived_schedule"] = f"{results}/{name}/schedule.tsv"
            if shared_start and first is not None:
                made["start_from"] = first
            first = first or name
            expanded[name] = made
    return expanded


def sweeps_of(scenarios):
    """{base: [its points' names, in order]} of expanded scenarios."""
    bases = {}
    for name, scenario in scenarios.items():
        if "sweep_of" in scenario:
            bases.setdefault(scenario["sweep_of"], []).append(name)
    return bases


def swept_keys(scenarios, points):
    """The keys swept by these points, in the sweep's order."""
    keys = []
    for name in points:
        for key in scenarios[name]["swept"]:
            if key not in keys:
                keys.append(key)
    return keys


def parse_schedule(text, source):
    """A schedule file without habitat classes: (its comment lines, {cohort:
    {column: text}}).  Refuses what winter would refuse for its shape: no
    header, an unknown column, a habitat column, a row of the wrong length,
    an unknown or repeated cohort, other than six rows."""
    comments, rows, header = [], {}, None
    for number, line in enumerate(text.split("\n"), start=1):
        line = line[:-1] if line.endswith("\r") else line
        if not line:
            continue
        if line.startswith("#"):
            comments.append(line)
            continue
        fields = line.split("\t")
        if header is None:
            if "habitat" in fields:
                raise ValueError(f"{source}:{number}: a habitat schedule; a rate sweep needs one without habitats")
            unknown = [field for field in fields if field not in ("cohort", "d_prob", "pred")]
            if unknown or len(set(fields)) != len(fields) or not {"d_prob", "pred"} <= set(fields):
                raise ValueError(f"{source}:{number}: the header must name the columns cohort, d_prob, pred")
            header = fields
            continue
        if len(fields) != len(header):
            raise ValueError(f"{source}:{number}: {len(fields)} fields where the header has {len(header)}")
        values = dict(zip(header, fields))
        if len(rows) >= 6:
            raise ValueError(f"{source}:{number}: more than six cohort rows")
        cohort = values.pop("cohort", COHORTS[len(rows)])
        if cohort not in COHORTS or cohort in rows:
            raise ValueError(f"{source}:{number}: cohort {cohort!r} unknown or repeated")
        rows[cohort] = values
    if header is None:
        raise ValueError(f"{source}: no header line (cohort, d_prob, pred)")
    if len(rows) != 6:
        raise ValueError(f"{source}: {len(rows)} cohort rows; six are needed")
    return comments, rows


def derived_schedule(base_text, source, rates, point):
    """The schedule of a rate sweep's point: the base schedule's rows (the
    built-in schedule when base_text is None) with the swept rates replaced,
    its comments kept after a line that says where it came from."""
    if base_text is None:
        comments = []
        rows = {cohort: dict(zip(RATE_COLUMNS, values)) for cohort, values in BUILT_IN_SCHEDULE.items()}
    else:
        comments, rows = parse_schedule(base_text, source)
    changes = []
    for cohort, values in rates.items():
        for column, value in values.items():
            rows[cohort][column] = value_text(value)
            changes.append(f"{cohort}'s {column} {value_text(value)}")
    changes = ", ".join(changes)
    lines = [f"# The schedule of the sweep's point {point}: {source} with {changes}."]
    if comments:
        lines.append(f"# The comments of {source}:")
    lines += comments
    lines.append("cohort\td_prob\tpred")
    lines += [f"{cohort}\t{rows[cohort]['d_prob']}\t{rows[cohort]['pred']}" for cohort in COHORTS]
    return "\n".join(lines) + "\n"

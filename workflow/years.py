"""Years that differ: a scenario's schedule and seed rain, year by year.

A scenario's `schedule` is one of
  - a file, or built-in, for every year;
  - a list of pieces, each for a span of years:
        [{years: "1-20", schedule: FILE}, {years: "21-", schedule: built-in}]
    ("A-B", "A-" to the end, or a single year "A"); together they cover
    every year of the scenario, and none overlaps another;
  - year types drawn at random each year, in the order listed:
        {good: {p: 0.7, schedule: A}, bad: {p: 0.3, schedule: B}}
    whose probabilities add up to 1.
Its `seedrain` is likewise a mapping of seedrain's options for every year,
a list of pieces ({years: "1-20", fecundity: 10, ...}) or year types
({good: {p: 0.7, fecundity: 20}, bad: {p: 0.3, fecundity: 5}}).  A year
type of both is one type: the two must name the same types with the same
probabilities, and one draw a year decides both.

Year t's setting governs the seed rain that makes year t's fresh seeds
(from year t's seedling list) and the winter of year t (which reads year
t's maps and writes year t + 1's).  The seed rain of the year after the last
winter takes the setting of that year too: a piece that covers it, or else
the last year's piece; a drawn type, drawn like any other.

The draw of a year type follows from the scenario's seed, the replicate and
the year alone (splitmix64, below), so that the configuration reproduces a
run on any machine, a longer run repeats the years of a shorter one, and
the points of a sweep, which share their seed, share their years.
"""
import math
import os
import re

SEEDRAIN_OPTIONS = ("establish", "fecundity", "kernel", "scale")
_MASK = (1 << 64) - 1


def splitmix64(value):
    """One step of splitmix64: a 64-bit mix of a 64-bit value."""
    value = (value + 0x9E3779B97F4A7C15) & _MASK
    value = ((value ^ (value >> 30)) * 0xBF58476D1CE4E5B9) & _MASK
    value = ((value ^ (value >> 27)) * 0x94D049BB133111EB) & _MASK
    return value ^ (value >> 31)


def year_draw(seed, replicate, year):
    """A uniform number in [0, 1) for the year type of one year of one
    replicate: 53 bits of splitmix64 chained over seed, replicate and year."""
    value = splitmix64(splitmix64(splitmix64(int(seed)) ^ int(replicate)) ^ int(year))
    return (value >> 11) / float(1 << 53)


def is_types(value):
    """A mapping of year types: every value a mapping."""
    return isinstance(value, dict) and bool(value) and all(isinstance(v, dict) for v in value.values())


def parse_years(text, last):
    """A piece's years: "A-B", "A-" (to `last`) or "A" (also a whole
    number): the range of years, or a ValueError."""
    if isinstance(text, int) and not isinstance(text, bool):
        text = str(text)
    match = re.fullmatch(r"\s*([0-9]+)\s*(?:(-)\s*([0-9]*)\s*)?", str(text))
    if match is None:
        raise ValueError(f"years {text!r} is not A-B, A- or A")
    first = int(match.group(1))
    end = first if match.group(2) is None else (int(match.group(3)) if match.group(3) else max(last, first))
    if first < 1 or end < first:
        raise ValueError(f"years {text!r} is no span of years from 1")
    return range(first, end + 1)


def _pieces(name, key, pieces, years):
    """Each piece with its years checked: [(range, piece)], covering every
    year 1..years, none overlapping."""
    spans = []
    owner = {}
    for index, piece in enumerate(pieces):
        try:
            span = parse_years(piece["years"], years + 1)
        except ValueError as fault:
            raise ValueError(f"scenario {name}: {key}/{index}: {fault}") from None
        for year in span:
            if year in owner:
                raise ValueError(f"scenario {name}: {key}/{index}: year {year} is in piece {owner[year]} too")
            owner[year] = index
        spans.append((span, piece))
    missing = [year for year in range(1, years + 1) if year not in owner]
    if missing:
        raise ValueError(f"scenario {name}: {key}: year {missing[0]} is in no piece")
    return spans


def _types(name, key, types):
    total = math.fsum(float(t["p"]) for t in types.values())
    if abs(total - 1.0) > 1e-9:
        raise ValueError(f"scenario {name}: {key}: the year types' probabilities add up to {total!r}, not 1")
    return types


def check_schedule_file(name, where, schedule):
    if schedule != "built-in" and not os.path.isfile(schedule):
        raise ValueError(f"scenario {name}: {where} {schedule} is no file "
                         f"(a path relative to {os.getcwd()}), nor built-in")


def schedules_of(scenario):
    """Every schedule a scenario names (its pieces' and types' too)."""
    schedule = scenario.get("schedule", "built-in")
    if isinstance(schedule, list):
        return [piece["schedule"] for piece in schedule]
    if isinstance(schedule, dict):
        return [kind["schedule"] for kind in schedule.values()]
    return [schedule]


def seedrain_settings(scenario):
    """Every mapping of seedrain's options a scenario names."""
    rain = scenario.get("seedrain", {})
    if isinstance(rain, list):
        return [options_of(piece) for piece in rain]
    if is_types(rain):
        return [options_of(kind) for kind in rain.values()]
    return [rain]


def options_of(entry):
    return {key: value for key, value in entry.items() if key in SEEDRAIN_OPTIONS}


def varies(scenario):
    """Whether the scenario's schedule or seed rain differs by year."""
    return (not isinstance(scenario.get("schedule", "built-in"), str)
            or isinstance(scenario.get("seedrain", {}), list) or is_types(scenario.get("seedrain", {})))


def type_table(scenario):
    """The year types of the scenario, {name: p} in order, or None."""
    schedule, rain = scenario.get("schedule"), scenario.get("seedrain", {})
    for value in (schedule, rain):
        if is_types(value):
            return {kind: float(entry["p"]) for kind, entry in value.items()}
    return None


def check(name, scenario):
    """A scenario's schedules and seed rains by year, beyond what the schema
    checks: pieces that cover the years once, probabilities that add up to
    1, the same types in both, schedule files that are there.  Raises a
    ValueError naming the scenario and the key."""
    years = int(scenario["years"])
    schedule = scenario.get("schedule", "built-in")
    rain = scenario.get("seedrain", {})
    if isinstance(schedule, list):
        _pieces(name, "schedule", schedule, years)
        for index, piece in enumerate(schedule):
            check_schedule_file(name, f"schedule/{index}'s schedule", piece["schedule"])
    elif isinstance(schedule, dict):
        _types(name, "schedule", schedule)
        for kind, entry in schedule.items():
            check_schedule_file(name, f"schedule/{kind}'s schedule", entry["schedule"])
    else:
        check_schedule_file(name, "schedule", schedule)
    if isinstance(rain, list):
        _pieces(name, "seedrain", rain, years)
    elif is_types(rain):
        _types(name, "seedrain", rain)
    if is_types(schedule) and is_types(rain):
        ours = {kind: float(entry["p"]) for kind, entry in schedule.items()}
        theirs = {kind: float(entry["p"]) for kind, entry in rain.items()}
        if ours != theirs:
            raise ValueError(f"scenario {name}: schedule's and seedrain's year types differ "
                             f"({ours} against {theirs}); one draw a year decides both")


def year_type(scenario, replicate, year):
    """The type drawn for one year of one replicate, or None."""
    table = type_table(scenario)
    if table is None:
        return None
    draw = year_draw(scenario.get("seed", 1), replicate, year)
    cumulative = 0.0
    for kind, p in table.items():
        cumulative += p
        if draw < cumulative:
            return kind
    return kind  # the probabilities' sum fell short of 1 by rounding


def _piece_for(pieces, years, year):
    last = None
    for piece in pieces:
        span = parse_years(piece["years"], years + 1)
        if year in span:
            return piece
        if years in span:
            last = piece
    return last


def schedule_of(scenario, replicate, year):
    """The schedule of one year: a file, or built-in."""
    schedule = scenario.get("schedule", "built-in")
    if isinstance(schedule, list):
        return _piece_for(schedule, int(scenario["years"]), int(year))["schedule"]
    if isinstance(schedule, dict):
        return schedule[year_type(scenario, replicate, int(year))]["schedule"]
    return schedule


def seedrain_of(scenario, replicate, year):
    """seedrain's options of one year: {option: value}."""
    rain = scenario.get("seedrain", {})
    if isinstance(rain, list):
        return options_of(_piece_for(rain, int(scenario["years"]), int(year)))
    if is_types(rain):
        return options_of(rain[year_type(scenario, replicate, int(year))])
    return rain

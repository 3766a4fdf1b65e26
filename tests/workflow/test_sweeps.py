"""The workflow's sweeps (workflow/sweeps.py): the points a sweep makes, their
names, the values refused, and the schedules derived for rate sweeps.

usage: python3 -m unittest tests/workflow/test_sweeps.py   (Debian's python3,
with yaml and jsonschema), from anywhere.
"""
import copy
import os
import re
import sys
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "workflow"))

import sweeps  # noqa: E402

SCHEMA = sweeps.load_schema(os.path.join(SOURCE, "workflow", "schemas", "config.schema.yaml"))


def base(**keys):
    scenario = {"replicates": 2, "seed": 7, "years": 2, "density": 30,
                "seedrain": {"establish": 0.8, "fecundity": 20, "kernel": "gaussian", "scale": 5}}
    scenario.update(keys)
    return scenario


def expand(scenarios):
    return sweeps.expand(scenarios, SCHEMA, "out")


class Expansion(unittest.TestCase):
    def test_grid_makes_every_combination_named_in_the_order_of_its_keys(self):
        scenarios = {"before": base(),
                     "fs": base(sweep={"grid": {"seedrain.fecundity": [10, 20.0], "capacity": [1, 3]}}),
                     "after": base()}
        original = copy.deepcopy(scenarios)
        expanded = expand(scenarios)
        self.assertEqual(list(expanded), ["before", "fs.fecundity-10.capacity-1", "fs.fecundity-10.capacity-3",
                                          "fs.fecundity-20.capacity-1", "fs.fecundity-20.capacity-3", "after"])
        self.assertEqual(scenarios, original, "the configuration itself was changed")
        point = expanded["fs.fecundity-20.capacity-3"]
        self.assertEqual(point["seedrain"], {"establish": 0.8, "fecundity": 20.0, "kernel": "gaussian", "scale": 5})
        self.assertEqual(point["capacity"], 3)
        # Each point keeps the base's replicates and seed: common random numbers.
        self.assertEqual((point["replicates"], point["seed"], point["years"]), (2, 7, 2))
        self.assertNotIn("sweep", point)
        self.assertEqual(point["sweep_of"], "fs")
        self.assertEqual(point["swept"], {"seedrain.fecundity": 20.0, "capacity": 3})
        # Points do not share the base's nested mappings.
        point["seedrain"]["kernel"] = "none"
        self.assertEqual(expanded["fs.fecundity-10.capacity-1"]["seedrain"]["kernel"], "gaussian")
        self.assertEqual(sweeps.sweeps_of(expanded), {"fs": list(expanded)[1:5]})
        self.assertEqual(sweeps.swept_keys(expanded, list(expanded)[1:5]), ["seedrain.fecundity", "capacity"])

    def test_list_makes_its_points_in_order(self):
        expanded = expand({"l": base(sweep={"list": [{"rates.fresh.pred": 0.5, "seedrain.kernel": "none"},
                                                     {"seedrain.kernel": "exponential", "rates.fresh.pred": 1}]})})
        self.assertEqual(list(expanded), ["l.fresh_pred-0.5.kernel-none", "l.fresh_pred-1.kernel-exponential"])
        point = expanded["l.fresh_pred-0.5.kernel-none"]
        self.assertEqual(point["schedule_rates"], {"fresh": {"pred": 0.5}})
        self.assertEqual(point["derived_schedule"], "out/l.fresh_pred-0.5.kernel-none/schedule.tsv")
        self.assertEqual(point["seedrain"]["kernel"], "none")

    def test_points_share_the_first_points_start_unless_they_cannot(self):
        cases = [
            (base(sweep={"grid": {"capacity": [1, 2, 3]}}), ["none", "s.capacity-1", "s.capacity-1"]),
            (base(sweep={"grid": {"density": [10, 20]}}), ["none", "none"]),
            (base(start_list="list.dat", sweep={"grid": {"capacity": [1, 2]}}), ["none", "none"]),
        ]
        for scenario, shared in cases:
            with self.subTest(scenario=scenario["sweep"], start_list="start_list" in scenario):
                expanded = expand({"s": scenario})
                self.assertEqual([point.get("start_from", "none") for point in expanded.values()], shared)

    def test_numbers_are_named_as_written(self):
        for value, text in [(0.5, "0.5"), (10, "10"), (10.0, "10"), (0, "0"), (1e-05, "1e-05"),
                            (0.1, "0.1"), (250.25, "250.25"), ("gaussian", "gaussian")]:
            with self.subTest(value=value):
                self.assertEqual(sweeps.value_text(value), text)

    def test_a_scenario_without_sweep_is_kept_as_it_is(self):
        scenarios = {"a": base(), "b": base(seed=9)}
        self.assertEqual(expand(scenarios), scenarios)


class Refusals(unittest.TestCase):
    CASES = [
        # (what, scenario's sweep and keys, the message that must name the fault)
        ("probability above 1", {"sweep": {"grid": {"seedrain.establish": [0.5, 1.5]}}},
         "scenario s: sweep seedrain.establish: 1.5 is greater than the maximum of 1"),
        ("rate above 1", {"sweep": {"grid": {"rates.dorm2.d_prob": [1.5]}}},
         "scenario s: sweep rates.dorm2.d_prob: 1.5 is no probability"),
        ("rate that is a word", {"sweep": {"grid": {"rates.fresh.pred": ["high"]}}},
         "scenario s: sweep rates.fresh.pred: 'high' is no probability"),
        ("rate that is true", {"sweep": {"grid": {"rates.fresh.pred": [True]}}},
         "scenario s: sweep rates.fresh.pred: True is no probability"),
        ("unknown kernel", {"sweep": {"list": [{"seedrain.kernel": "cauchy"}]}},
         "scenario s: sweep seedrain.kernel: 'cauchy' is not one of"),
        ("fecundity above its range", {"sweep": {"grid": {"seedrain.fecundity": [1001]}}},
         "scenario s: sweep seedrain.fecundity: 1001 is greater than the maximum of 1000"),
        ("capacity not whole", {"sweep": {"grid": {"capacity": [2.5]}}},
         "scenario s: sweep capacity: capacity must be a whole number from 0 to 255, not 2.5"),
        ("capacity above 255", {"sweep": {"grid": {"capacity": [256]}}},
         "scenario s: sweep capacity: capacity must be a whole number from 0 to 255, not 256"),
        ("density of none", {"sweep": {"grid": {"density": [0]}}},
         "scenario s: sweep density: 0 is less than the minimum of 1"),
        ("key no sweep sets", {"sweep": {"grid": {"seed": [1, 2]}}},
         "scenario s: sweep has no key 'seed'"),
        ("cohort that is none", {"sweep": {"grid": {"rates.dorm6.pred": [0.5]}}},
         "scenario s: sweep has no key 'rates.dorm6.pred'"),
        ("two points of one name", {"sweep": {"grid": {"seedrain.fecundity": [10, 10.0]}}},
         "scenario s: the sweep names two scenarios s.fecundity-10"),
        ("list points setting different keys",
         {"sweep": {"list": [{"capacity": 1}, {"capacity": 2, "density": 5}]}},
         "scenario s: sweep's list: point 2 sets capacity, density, point 1 sets capacity"),
        ("empty grid values", {"sweep": {"grid": {"capacity": []}}},
         "scenario s: sweep capacity: the grid needs a list of values"),
        ("grid and list", {"sweep": {"grid": {"capacity": [1]}, "list": [{"capacity": 1}]}},
         "scenario s: sweep must be a mapping with either grid or list"),
        ("rate with a habitat schedule", {"habitat": "h.png", "schedule": "h.tsv",
                                          "sweep": {"grid": {"rates.fresh.pred": [0.5]}}},
         "scenario s: sweep rates.fresh.pred: a rate sweep needs a schedule without habitat classes"),
        ("rate with a schedule by years",
         {"schedule": [{"years": "1-", "schedule": "built-in"}], "sweep": {"grid": {"rates.fresh.pred": [0.5]}}},
         "scenario s: sweep rates.fresh.pred: a rate sweep needs one schedule for every year"),
        ("seed rain by years", {"seedrain": [{"years": "1-", "fecundity": 3}],
                                "sweep": {"grid": {"seedrain.fecundity": [1]}}},
         "scenario s: sweep seedrain.fecundity: a sweep sets one seed rain for every year"),
        ("seed rain by year types", {"seedrain": {"good": {"p": 1, "fecundity": 3}},
                                     "sweep": {"grid": {"seedrain.scale": [1]}}},
         "scenario s: sweep seedrain.scale: a sweep sets one seed rain for every year"),
        ("density of a scenario with its own list", {"start_list": "l.dat", "sweep": {"grid": {"density": [5]}}},
         "scenario s: sweep density: the scenario starts from its start_list"),
        ("establish with establish_by_class", {"establish_by_class": "t.txt", "seedrain": {},
                                               "sweep": {"grid": {"seedrain.establish": [0.5]}}},
         "scenario s: sweep seedrain.establish: establish_by_class and seedrain's establish exclude each other"),
    ]

    def test_bad_sweeps_are_refused_naming_the_sweep_key(self):
        for what, keys, message in self.CASES:
            with self.subTest(what):
                with self.assertRaises(ValueError) as refused:
                    expand({"s": base(**keys)})
                self.assertIn(message, str(refused.exception))

    def test_a_point_named_like_another_scenario_is_refused(self):
        for order in (["s.capacity-1", "s"], ["s", "s.capacity-1"]):
            scenarios = {name: base(sweep={"grid": {"capacity": [1]}}) if name == "s" else base()
                         for name in order}
            with self.subTest(order=order), self.assertRaises(ValueError) as refused:
                expand(scenarios)
            self.assertIn("scenario s: the sweep's point s.capacity-1 is named like another scenario",
                          str(refused.exception))

    def test_a_value_that_cannot_be_named_is_refused(self):
        # Without the schema the kernel's words are not checked, and naming is
        # the last guard of the scenario name's pattern.
        with self.assertRaises(ValueError) as refused:
            sweeps.expand({"s": base(sweep={"grid": {"seedrain.kernel": ["a b/c"]}})})
        self.assertIn("scenario s: sweep seedrain.kernel: the value 'a b/c' cannot be part of a scenario name",
                      str(refused.exception))

    def test_the_schema_accepts_exactly_the_keys_a_sweep_sets(self):
        self.assertEqual(SCHEMA["definitions"]["sweep_key"]["enum"], sweeps.KEYS)


def schedule_values(text):
    """{cohort: (d_prob, pred)} of a schedule with a cohort column."""
    comments, rows = sweeps.parse_schedule(text, "test")
    return {cohort: (float(row["d_prob"]), float(row["pred"])) for cohort, row in rows.items()}


class DerivedSchedules(unittest.TestCase):
    def test_the_built_in_schedule_is_winters(self):
        # The table as winter compiles it, oldest cohort first.
        with open(os.path.join(SOURCE, "distribute", "cohort_schedule.h")) as stream:
            header = stream.read()
        compiled = re.findall(r'\{"\\t[^"]*", "[A-Za-z0-9_]+", (?:nullptr|"[A-Za-z0-9_]+"), ([0-9.]+)f, ([0-9.]+)f\}',
                              header)
        self.assertEqual(compiled, [sweeps.BUILT_IN_SCHEDULE[cohort] for cohort in sweeps.COHORTS])

    def test_built_in_with_one_rate_replaced(self):
        text = sweeps.derived_schedule(None, "built-in", {"dorm1": {"pred": 0.25}}, "p")
        want = {cohort: (float(d), float(p)) for cohort, (d, p) in sweeps.BUILT_IN_SCHEDULE.items()}
        want["dorm1"] = (0.88, 0.25)
        self.assertEqual(schedule_values(text), want)
        self.assertTrue(text.startswith("# "))

    def test_a_file_keeps_its_other_values_and_comments_whatever_its_columns(self):
        keyed = "# mine\r\npred\tcohort\td_prob\r\n" + "".join(
            f"0.{k}1\t{cohort}\t0.{k}2\r\n" for k, cohort in enumerate(reversed(sweeps.COHORTS)))
        unkeyed = "# mine\nd_prob\tpred\n" + "".join(
            f"0.{k}2\t0.{k}1\n" for k, cohort in reversed(list(enumerate(reversed(sweeps.COHORTS)))))
        for name, text in [("keyed, reordered, CRLF", keyed), ("unkeyed, oldest first", unkeyed)]:
            with self.subTest(name):
                derived = sweeps.derived_schedule(text, "mine.tsv", {"fresh": {"d_prob": 1}, "dorm5": {"pred": 0}},
                                                  "p")
                want = {cohort: (float(f"0.{k}2"), float(f"0.{k}1"))
                        for k, cohort in enumerate(reversed(sweeps.COHORTS))}
                want["fresh"] = (1.0, want["fresh"][1])
                want["dorm5"] = (want["dorm5"][0], 0.0)
                self.assertEqual(schedule_values(derived), want)
                self.assertIn("# mine", derived)
                self.assertIn("mine.tsv with fresh's d_prob 1, dorm5's pred 0", derived.splitlines()[0])

    def test_schedules_that_are_no_plain_schedule_are_refused_naming_the_file(self):
        six = "".join(f"{cohort}\t0.5\t0.5\n" for cohort in sweeps.COHORTS)
        cases = [
            ("habitat", "habitat\tcohort\td_prob\tpred\n" + "".join(f"0\t{c}\t0.5\t0.5\n" for c in sweeps.COHORTS),
             "f.tsv:1: a habitat schedule"),
            ("no header", "", "f.tsv: no header line"),
            ("unknown column", "cohort\td_prob\tpred\tx\n" + six, "f.tsv:1: the header must name"),
            ("five rows", "cohort\td_prob\tpred\n" + six.split("\n", 1)[1], "f.tsv: 5 cohort rows"),
            ("repeated cohort", "cohort\td_prob\tpred\n" + six.replace("dorm4", "dorm5"),
             "f.tsv:3: cohort 'dorm5' unknown or repeated"),
            ("short row", "cohort\td_prob\tpred\n" + six.replace("dorm3\t0.5\t0.5", "dorm3\t0.5"),
             "f.tsv:4: 2 fields where the header has 3"),
        ]
        for what, text, message in cases:
            with self.subTest(what), self.assertRaises(ValueError) as refused:
                sweeps.derived_schedule(text, "f.tsv", {"fresh": {"pred": 0.5}}, "p")
            self.assertIn(message, str(refused.exception))


class ReadSchedule(unittest.TestCase):
    def test_only_a_regular_file_of_a_schedules_size_is_read(self):
        import tempfile

        with tempfile.TemporaryDirectory() as scratch:
            good = os.path.join(scratch, "good.tsv")
            with open(good, "w") as stream:
                stream.write("cohort\td_prob\tpred\n")
            self.assertEqual(sweeps.read_schedule(good), "cohort\td_prob\tpred\n")
            fifo = os.path.join(scratch, "fifo")
            os.mkfifo(fifo)
            large = os.path.join(scratch, "large.tsv")
            with open(large, "w") as stream:
                stream.write("#" * (sweeps.LARGEST_SCHEDULE + 1))
            binary = os.path.join(scratch, "binary.tsv")
            with open(binary, "wb") as stream:
                stream.write(b"\xff\xfe\x00")
            for path, reason in [(fifo, "not a regular file"), (large, "larger than 65536 bytes"),
                                 (binary, "not a text file"), (scratch, "not a regular file")]:
                with self.subTest(reason), self.assertRaises(ValueError) as refused:
                    sweeps.read_schedule(path)
                self.assertIn(f"{path}: {reason}", str(refused.exception))


if __name__ == "__main__":
    unittest.main()

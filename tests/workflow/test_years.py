"""Years that differ (workflow/years.py): the spans of pieces, the draw of
year types and which setting governs which year.

usage: python3 -m unittest test_years (with workflow/ on PYTHONPATH)
"""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "workflow"))

import years  # noqa: E402


class SplitMix(unittest.TestCase):
    def test_reference_outputs(self):
        # The first outputs of splitmix64 from the states 0 and 1: published
        # values, so that the draws are the same in any implementation.
        self.assertEqual(years.splitmix64(0), 0xE220A8397B1DCDAF)
        self.assertEqual(years.splitmix64(0x9E3779B97F4A7C15), 0x6E789E6AA1B965F4)

    def test_draws_are_stored_values(self):
        # A run is reproduced from its configuration on any machine: these
        # draws must never change.
        cases = [((1, 1, 1), 0.4397849393639228), ((1, 1, 2), 0.26787322187294205),
                 ((1, 2, 1), 0.7190726062412859), ((2147483646, 3, 10006), 0.0854228859794679)]
        for key, draw in cases:
            with self.subTest(key=key):
                self.assertEqual(years.year_draw(*key), draw)

    def test_frequencies(self):
        # A type of probability 0.7 is drawn in 0.7 of 40,000 years, within
        # five standard errors; consecutive years are not alike more often
        # than chance says.
        scenario = {"seed": 3, "years": 1, "schedule": {"good": {"p": 0.7, "schedule": "built-in"},
                                                        "bad": {"p": 0.3, "schedule": "built-in"}}}
        kinds = [years.year_type(scenario, r, y) for r in range(1, 41) for y in range(1, 1001)]
        good = kinds.count("good") / len(kinds)
        error = math.sqrt(0.7 * 0.3 / len(kinds))
        self.assertLess(abs(good - 0.7), 5 * error)
        same = sum(a == b for a, b in zip(kinds, kinds[1:])) / (len(kinds) - 1)
        self.assertLess(abs(same - (0.7 ** 2 + 0.3 ** 2)), 5 * math.sqrt(0.58 * 0.42 / len(kinds)))


class Pieces(unittest.TestCase):
    def test_spans(self):
        cases = [("1-20", 30, range(1, 21)), ("21-", 30, range(21, 31)), ("5", 30, range(5, 6)),
                 (7, 30, range(7, 8)), (" 3 - 4 ", 30, range(3, 5)), ("40-", 30, range(40, 41))]
        for text, last, span in cases:
            with self.subTest(text=text):
                self.assertEqual(years.parse_years(text, last), span)

    def test_refused_spans(self):
        for text in ["0-3", "5-2", "x", "1 to 2", "-3", ""]:
            with self.subTest(text=text), self.assertRaises(ValueError):
                years.parse_years(text, 10)

    def test_setting_of_each_year(self):
        # Year 4 is the seed rain after the last winter: a piece that covers
        # it, or else the last year's piece.
        scenario = {"years": 3,
                    "schedule": [{"years": "1-2", "schedule": "a.tsv"}, {"years": 3, "schedule": "b.tsv"}],
                    "seedrain": [{"years": 1, "fecundity": 20}, {"years": "2-", "fecundity": 5, "scale": 2}]}
        self.assertEqual([years.schedule_of(scenario, 1, y) for y in range(1, 5)],
                         ["a.tsv", "a.tsv", "b.tsv", "b.tsv"])
        self.assertEqual([years.seedrain_of(scenario, 1, y) for y in (1, 2, 4)],
                         [{"fecundity": 20}, {"fecundity": 5, "scale": 2}, {"fecundity": 5, "scale": 2}])

    def test_refused_pieces(self):
        cases = [([{"years": "1", "schedule": "built-in"}], "year 2 is in no piece"),
                 ([{"years": "1-2", "schedule": "built-in"}, {"years": "2-", "schedule": "built-in"}],
                  "schedule/1: year 2 is in piece 0 too"),
                 ([{"years": "2-1", "schedule": "built-in"}], "schedule/0: years '2-1' is no span")]
        for pieces, message in cases:
            with self.subTest(message=message), self.assertRaisesRegex(ValueError, message):
                years.check("s", {"years": 2, "schedule": pieces})


class Types(unittest.TestCase):
    scenario = {"seed": 4, "years": 3,
                "schedule": {"good": {"p": 0.5, "schedule": "built-in"}, "bad": {"p": 0.5, "schedule": "b.tsv"}},
                "seedrain": {"good": {"p": 0.5, "fecundity": 20}, "bad": {"p": 0.5, "fecundity": 5}}}

    def test_one_draw_decides_schedule_and_rain(self):
        for replicate in (1, 2):
            for year in range(1, 5):
                kind = years.year_type(self.scenario, replicate, year)
                self.assertEqual(years.schedule_of(self.scenario, replicate, year),
                                 self.scenario["schedule"][kind]["schedule"])
                self.assertEqual(years.seedrain_of(self.scenario, replicate, year),
                                 {"fecundity": self.scenario["seedrain"][kind]["fecundity"]})

    def test_years_do_not_depend_on_the_length_of_the_run(self):
        longer = dict(self.scenario, years=30)
        for year in range(1, 5):
            self.assertEqual(years.year_type(self.scenario, 2, year), years.year_type(longer, 2, year))

    def test_refused_types(self):
        cases = [({"schedule": {"a": {"p": 0.5, "schedule": "built-in"}, "b": {"p": 0.4, "schedule": "built-in"}}},
                  "add up to 0.9, not 1"),
                 ({"schedule": {"a": {"p": 1, "schedule": "built-in"}}, "seedrain": {"b": {"p": 1, "fecundity": 1}}},
                  "year types differ")]
        for keys, message in cases:
            with self.subTest(message=message), self.assertRaisesRegex(ValueError, message):
                years.check("s", dict(keys, years=2))

    def test_options_are_no_types(self):
        self.assertFalse(years.varies({"years": 2, "seedrain": {"fecundity": 3, "kernel": "none"}}))
        self.assertEqual(years.seedrain_of({"years": 2, "seedrain": {"fecundity": 3}}, 1, 1), {"fecundity": 3})


if __name__ == "__main__":
    unittest.main()

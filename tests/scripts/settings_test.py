#!/usr/bin/env python3
"""What the scripts make of QEL_JOBS, QEL_PRESET and a family's name, before they build anything."""
import json
import os
import pathlib
import subprocess
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def run(command, **settings):
    """The exit status and the standard error of `command`, with these settings added."""
    done = subprocess.run(["bash", "-c", command], cwd=ROOT, capture_output=True, text=True,
                          env={**os.environ, **settings})
    return done.returncode, done.stderr


class Settings(unittest.TestCase):
    def test_a_bad_number_of_jobs_is_refused_with_what_a_good_one_is(self):
        for jobs in ("abc", "0", "-1", "2x", "1.5"):
            with self.subTest(jobs=jobs):
                status, said = run("source scripts/common.sh", QEL_JOBS=jobs)
                self.assertEqual(status, 2)
                self.assertEqual(said, f"QEL_JOBS={jobs}: give the number of jobs as a whole "
                                       "number from 1 (QEL_JOBS=3), or unset it for all cores.\n")
        cores = subprocess.run(["nproc"], capture_output=True, text=True, check=True).stdout
        for jobs in ("1", "12", ""):
            with self.subTest(jobs=jobs):
                self.assertEqual(run('source scripts/common.sh >/dev/null; echo "$jobs" >&2',
                                     QEL_JOBS=jobs),
                                 (0, f"{jobs}\n" if jobs else cores))

    def test_an_unknown_preset_is_refused_with_the_list_of_presets(self):
        presets = [p["name"] for p in json.loads((ROOT / "CMakePresets.json").read_text())
                   ["configurePresets"]]
        status, said = run("source scripts/common.sh", QEL_PRESET="relase")
        self.assertEqual(status, 2)
        self.assertEqual(said, "QEL_PRESET=relase is not a preset of CMakePresets.json: give one "
                               f"of {' '.join(presets)}.\n")
        self.assertEqual(run('source scripts/common.sh; echo "$preset" >&2', QEL_PRESET="tsan"),
                         (0, "tsan\n"))

    def test_the_bench_refuses_an_unknown_family_before_it_fetches_or_builds(self):
        status, said = run("scripts/bench xlbas")
        self.assertEqual(status, 2)
        self.assertRegex(said, r"^scripts/bench: no family xlbas; the families are blas conv dft .*"
                               r"xblas\.\n$")


if __name__ == "__main__":
    unittest.main(verbosity=2)

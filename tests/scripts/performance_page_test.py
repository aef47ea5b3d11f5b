#!/usr/bin/env python3
"""The page writer of scripts/bench, run as scripts/bench runs it, on the saved page beside this
file: what a run did not measure must come back byte for byte."""
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
WRITER = ROOT / "scripts" / "performance.py"
SAVED = pathlib.Path(__file__).resolve().parent / "saved_page"
PEERS = ["peer: fftw-3.3.10-sse2-avx", "peer: BLIS 0.9.0 skx"]


def sections(text):
    """{heading: its lines up to the next heading}, each heading told apart by the part it is in."""
    out, part, key = {}, "", "head"
    for line in text.splitlines():
        if line.startswith("## "):
            part, key = line, line
        elif line.startswith("### "):
            key = f"{part} / {line}"
        out.setdefault(key, []).append(line)
    return {key: "\n".join(lines) for key, lines in out.items()}


def summary_rows(text, family):
    """The summary's rows of a family, and of each part of it."""
    return [line for line in sections(text)["head"].splitlines()
            if re.match(rf"\| {family}( \w+)? \| ", line)]


class PageWriter(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp())
        self.docs = self.work / "docs"
        shutil.copytree(SAVED, self.docs)
        self.results = self.work / "release" / "bench"
        self.results.mkdir(parents=True)

    def tearDown(self):
        shutil.rmtree(self.work)

    def write(self, *arguments, commit="0123abcd"):
        subprocess.run([sys.executable, str(WRITER), str(self.docs), *map(str, arguments)],
                       check=True, env={"QEL_LOAD_BEFORE": "0.5 0.4 0.3", "PATH": "",
                                        "QEL_COMMIT": commit})
        return (self.docs / "performance.md").read_text()

    def timed(self, family, runs, printed=()):
        """A family's results as its benchmark leaves them: {case: {to: ratio}}, and the lines
        that it printed besides the peers'."""
        benchmarks = [{"name": f"{case}/iterations:1/manual_time",
                       **{f"to {peer}": ratio for peer, ratio in ratios.items()}}
                      for case, ratios in runs.items()]
        (self.results / f"{family}.json").write_text(json.dumps({"benchmarks": benchmarks}))
        (self.results / f"{family}.txt").write_text("\n".join([*PEERS, *printed]) + "\n")

    def model(self, kernels):
        path = self.work / "model.json"
        path.write_text(json.dumps({"model": "llvm-mca-14 -mcpu=skylake-avx512", "kernels": [
            {"family": family, "kernel": kernel, "source": "ours", "share": share, "cycles": 4.0,
             "stack_loads": 1, "stack_stores": 0, "bottleneck": "p5"}
            for family, kernel, share in kernels]}))
        return path

    def test_a_run_that_times_nothing_keeps_the_timings_and_takes_the_new_model(self):
        before = (SAVED / "performance.md").read_text()
        after = self.write("--model", self.model([("sparse", "CSR times vector, double", 0.3)]))
        old, new = sections(before), sections(after)
        for key, text in old.items():
            if "static model" not in key:
                self.assertEqual(new[key], text, key)
        self.assertNotIn("## The inner loops under a static model / ### blas", new)
        self.assertIn("| CSR times vector, double | 0.30 |", after)
        self.assertEqual((self.docs / "performance.svg").read_bytes(),
                         (SAVED / "performance.svg").read_bytes())

    def test_a_run_of_one_family_replaces_only_its_rows_and_summary(self):
        before = (SAVED / "performance.md").read_text()
        self.timed("xblas", {"products/ddot n=1000 prec 212": {"scalar loop": 2.0},
                             "products/ddot n=1000 prec 214": {"scalar loop": 8.0}})
        after = self.write("--results", self.results, "xblas")
        old, new = sections(before), sections(after)
        for key in old:
            if "### xblas" not in key and key != "head":
                self.assertEqual(new[key], old[key], key)
        for family in ("blas", "dft"):
            self.assertEqual(summary_rows(after, family), summary_rows(before, family))
        self.assertEqual(summary_rows(after, "xblas"), ["| xblas | scalar loop | 2 | 4.00 |"])
        xblas = new["## The timed cases / ### xblas"]
        self.assertNotIn("dgemv", xblas)
        self.assertIn("| `products/ddot n=1000 prec 214` | scalar loop | 8.00 |", xblas)
        self.assertRegex(xblas, r"Timed by `scripts/bench xblas` at commit 0123abcd, on \S+, .* "
                                r"were 0.5 0.4 0.3 as the timing began")
        # The head still tells of the run that timed the rest, and says that xblas ran apart.
        self.assertIn("on 2026-12-29, on AMD EPYC, with the native AVX-512 backend, one thread "
                      "unless a case says otherwise. A later run timed xblas again, as its section "
                      "says. A ratio is", after)
        self.assertIn("5.5 7.5 11.6 as the timing began", after)
        self.assertNotEqual((self.docs / "performance.svg").read_bytes(),
                            (SAVED / "performance.svg").read_bytes())

    def test_a_run_of_some_cases_replaces_those_rows_where_they_stood(self):
        before = sections((SAVED / "performance.md").read_text())["## The timed cases / ### dft"]
        self.timed("dft", {"descriptor/z n=64": {"FFTW": 3.0}, "descriptor/z n=128": {"FFTW": 1.5}})
        after = self.write("--results", self.results, "dft", "--pattern", "n=")
        dft = sections(after)["## The timed cases / ### dft"]
        rows = [line for line in dft.splitlines() if line.startswith("| `")]
        expected = [line.replace("| FFTW | 2.14 |", "| FFTW | 3.00 |")
                    for line in before.splitlines() if line.startswith("| `")]
        self.assertEqual(rows, expected + ["| `descriptor/z n=128` | FFTW | 1.50 |"])
        self.assertIn("The cases that match `n=` were timed again by `scripts/bench dft n=`", dft)
        self.assertIn("| dft descriptor | FFTW | 3 | 1.82 |", after)
        self.assertIn("| dft kernels | FFTW | 1 | 2.76 |", after)

    def test_a_whole_run_replaces_everything_and_says_what_it_lacks(self):
        self.timed("dft", {"descriptor/z n=16": {"FFTW": 2.0},
                           "descriptor/z 3x5x4, 8 threads": {"FFTW threads": 0.5,
                                                             "one thread": 1.0},
                           "commit/z n=16": {"FFTW_ESTIMATE planning": 8.0,
                                             "FFTW_MEASURE planning": 400.0},
                           "kernels/z plain 16": {"FFTW": 3.0}},
                   ["machine: 16 logical processors", "compiler: g++ 12.2.0",
                    "planner: about 30 s at most a plan, by FFTW's own time limit"])
        after = self.write("--results", self.results, "dft", "--whole")
        self.assertEqual([key for key in sections(after) if "timed cases /" in key],
                         ["## The timed cases / ### dft"])
        self.assertNotIn("2026-12-29", after)
        self.assertNotIn("Not timed yet", after)
        # Whole transforms and kernels against one peer have a row each.
        self.assertEqual(summary_rows(after, "dft"), [
            "| dft descriptor | FFTW | 1 | 2.00 |", "| dft descriptor | FFTW threads | 1 | 0.50 |",
            "| dft descriptor | one thread | 1 | 1.00 |",
            "| dft commit | FFTW_ESTIMATE planning | 1 | 8.00 |",
            "| dft commit | FFTW_MEASURE planning | 1 | 400.00 |",
            "| dft kernels | FFTW | 1 | 3.00 |"])
        # What the benchmark said of the machine, and the processor's model, which this one has;
        # the commit timed, which the page read back keeps.
        self.assertIn("\n- commit of the library timed: 0123abcd\n- processor: ", after)
        self.assertEqual(self.write_page(), after)
        self.assertIn("- FFTW's planning: about 30 s at most a plan, by FFTW's own time limit",
                      after)
        self.assertIn("- compiler of the library and of the \"plain loop\" yardsticks: g++ 12.2.0",
                      after)
        self.assertRegex(after, r"- cores: (\d+|not recorded); logical processors: \d+; a case on "
                                r"several threads names their number\n")
        # No compile database here.
        self.assertIn("- flags of the benchmarks' other sources, the library's own "
                      "(cmake/flags.cmake): not recorded", after)
        self.assertRegex(after, r"- flags of the loop yardsticks [^:]*: not recorded\n")
        self.assertIn("- `BLIS 0.9.0 skx`: Debian's `libblis4-pthread` with its skx kernels", after)
        self.assertRegex(after, r"- `fftw-3.3.10-sse2-avx`: .*built with SSE2 and AVX code and "
                                r"none for AVX-512, which the library's kernels use; on one "
                                r"thread, or where a \"to\" says threads, the fastest of its "
                                r"measured plans on 1, 2, 4 ... up to as many threads as the case "
                                r"gives the library\.\n")
        # The measured planning stays off the chart, whose scale it would set.
        chart = (self.docs / "performance.svg").read_text()
        self.assertIn("dft commit to FFTW_ESTIMATE planning", chart)
        self.assertNotIn("MEASURE", chart)
        # A yardstick's bar has the yardsticks' colour, and the title names both kinds.
        self.assertIn("relative to a peer or to a yardstick", chart)
        self.assertRegex(chart, r'dft descriptor to one thread</text>\n<rect [^>]*fill="#4a6fa5"')
        self.assertRegex(chart, r'dft descriptor to FFTW threads</text>\n<rect [^>]*fill="#b5543c"')

    def test_a_team_against_one_thread_of_a_peer_stays_in_its_section(self):
        self.timed("blas", {"packed/dgemm team of 4": {"plain GEMM on one thread": 1.8,
                                                        "plain GEMM": 0.9}})
        after = self.write("--results", self.results, "blas", "--whole")
        self.assertEqual(summary_rows(after, "blas"), ["| blas | plain GEMM | 1 | 0.90 |"])
        blas = sections(after)["## The timed cases / ### blas"]
        self.assertIn("| `packed/dgemm team of 4` | plain GEMM on one thread | 1.80 |", blas)
        self.assertIn("Not like with like, so out of the summary and the chart: the rows to plain "
                      "GEMM on one thread, this library's GEMM on the same operands", blas)
        self.assertNotIn("on one thread", (self.docs / "performance.svg").read_text())
        # The page read back comes out the same, its note once.
        self.assertEqual(self.write_page(), after)

    def test_the_saved_page_says_which_like_with_like_figures_it_lacks(self):
        text = (SAVED / "performance.md").read_text()
        self.assertIn("Not timed yet: dft to FFTW threads (1 case, shown to FFTW on one thread); "
                      "dft to FFTW_ESTIMATE planning (4 cases, shown to FFTW_MEASURE planning).",
                      text)

    def test_redrawing_a_page_changes_nothing_but_the_means_whose_rows_changed(self):
        for docs in (SAVED, ROOT / "docs"):
            with self.subTest(docs=docs.name):
                shutil.rmtree(self.docs)
                shutil.copytree(docs, self.docs, ignore=lambda _, names: [
                    n for n in names if not n.startswith("performance")])
                text = (self.docs / "performance.md").read_text()
                # The chart, drawn from the run's unrounded means, is kept as it stands.
                (self.docs / "performance.svg").write_text("<svg>as drawn by the run</svg>")
                self.assertEqual(self.write_page(), text)
                self.assertEqual((self.docs / "performance.svg").read_text(),
                                 "<svg>as drawn by the run</svg>")
        # A "to" renamed in the rows takes its cases out of the old mean.
        page = self.docs / "performance.md"
        page.write_text(re.sub(r"(\| `kernels/[^|]*\|) FFTW \|", r"\1 FFTW on one thread |",
                               (SAVED / "performance.md").read_text()))
        text = self.write_page()
        self.assertIn("| dft descriptor | FFTW | 2 | 1.69 |", text)
        self.assertEqual([row for row in summary_rows(text, "dft") if "kernels" in row], [])

    def test_a_row_timed_before_a_change_has_a_summary_row_and_a_legend_line_of_its_own(self):
        page = self.docs / "performance.md"
        page.write_text(re.sub(r"(\| `descriptor/z n=64` \|) FFTW \|",
                               r"\1 FFTW (timed before a change) |",
                               (SAVED / "performance.md").read_text()))
        text = self.write_page()
        self.assertIn("| dft descriptor | FFTW (timed before a change) | 1 | 2.14 |", text)
        self.assertIn("- **FFTW (timed before a change)**: FFTW, timed before the benchmark changed "
                      "what the case times, as its family's section says.", text)
        # The peer's line leaves that row to its section.
        self.assertIn("up to as many threads as the case gives the library; the rows to FFTW "
                      "(timed before a change) ran it as their family's section says.\n", text)
        self.assertNotEqual((self.docs / "performance.svg").read_bytes(),
                            (SAVED / "performance.svg").read_bytes())
        # A run of the family replaces the row, and with it the mark.
        self.timed("dft", {"descriptor/z n=64": {"FFTW": 3.0}})
        after = self.write("--results", self.results, "dft")
        self.assertNotIn("timed before a change", after)
        self.assertNotIn("ran it as", after)

    def test_the_head_names_the_commit_of_every_row_and_a_note_goes_with_its_rows(self):
        def head(text):
            return re.search(r"\n- commit of the library timed: (.*)\n", text)[1]

        def note(text, family):
            return [line for line in sections(text)[f"## The timed cases / ### {family}"]
                    .splitlines() if line and not line.startswith(("#", "|"))]

        def threads(peer):
            return {"descriptor/z n=1048576 in place, 4 threads": {peer: 2.0, "one thread": 1.5},
                    "descriptor/z 3x5x4, 8 threads": {peer: 0.5, "one thread": 1.0}}

        self.timed("dft", {"descriptor/z n=16": {"FFTW": 2.0}, **threads("FFTW threads")})
        self.timed("xblas", {"products/ddot n=1000 prec 212": {"scalar loop": 2.0}})
        whole = self.write("--results", self.results, "dft", "xblas", "--whole", commit="aaaa1111")
        self.assertEqual(head(whole), "aaaa1111")
        self.assertEqual(note(whole, "dft"), [])
        # Mark two rows as timed before a change, with the note that says what changed.
        page = self.docs / "performance.md"
        marked = "Timed at aaaa1111, before the change: the rows to FFTW threads (timed before a "\
                 "change) ran otherwise."
        page.write_text(whole.replace("| FFTW threads |", "| FFTW threads (timed before a change) "
                                      "|").replace("### dft\n\n", f"### dft\n\n{marked}\n\n"))
        text = self.write_page()
        self.assertIn("up to as many threads as the case gives the library; the rows to FFTW "
                      "threads (timed before a change) ran it as their family's section says.",
                      text)
        self.assertEqual(note(text, "dft"), [marked])
        # A run of the family at the same commit leaves the commit line as it was.
        self.timed("xblas", {"products/ddot n=1000 prec 212": {"scalar loop": 3.0}})
        text = self.write("--results", self.results, "xblas", commit="aaaa1111")
        self.assertEqual(head(text), "aaaa1111")
        self.assertRegex(note(text, "xblas")[0], r"^Timed by `scripts/bench xblas` at commit "
                                                 r"aaaa1111, on ")
        # A run of the cases that match a pattern, at another commit, replaces the marked rows and
        # their note; the head says which rows are not of its commit, and so does the page read
        # back.
        self.timed("dft", threads("FFTW threads"))
        text = self.write("--results", self.results, "dft", "--pattern", "threads",
                          commit="bbbb2222 with changes not committed")
        self.assertNotIn("timed before a change", text)
        self.assertIn("up to as many threads as the case gives the library.\n", text)
        self.assertEqual(head(text), "aaaa1111, but for the rows of dft that a later run timed "
                                     "again, at the commit that its section names")
        self.assertIn("Later runs timed some cases of dft and xblas again, as their sections say.",
                      text)
        self.assertEqual(len(note(text, "dft")), 1)
        self.assertRegex(note(text, "dft")[0], r"^The cases that match `threads` were timed again "
                         r"by `scripts/bench dft threads` at commit bbbb2222 with changes not "
                         r"committed, on ")
        self.assertEqual(self.write_page(), text)
        # A later run of the same cases replaces the note of the earlier one; one of xblas, at a
        # commit not recorded, leaves the head unable to name the commit of its rows.
        text = self.write("--results", self.results, "dft", "--pattern", "4 threads|8 threads",
                          commit="cccc3333")
        self.assertEqual(len(note(text, "dft")), 1)
        self.assertIn("at commit cccc3333, on ", note(text, "dft")[0])
        text = self.write("--results", self.results, "xblas", commit="")
        self.assertRegex(note(text, "xblas")[0], r"^Timed by `scripts/bench xblas` on ")
        self.assertEqual(head(text), "aaaa1111, but for the rows of dft and xblas that later runs "
                                     "timed again")
        self.assertEqual(self.write_page(), text)
        # A whole run names one commit for all.
        text = self.write("--results", self.results, "dft", "xblas", "--whole", commit="dddd4444")
        self.assertEqual(head(text), "dddd4444")
        self.assertNotIn("timed again", text)
        self.assertNotIn("later run", text)

    def write_page(self):
        subprocess.run([sys.executable, str(WRITER), "--page", str(self.docs)], check=True)
        return (self.docs / "performance.md").read_text()


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""Writes docs/performance.md and its charts from what scripts/bench left.

    performance.py DOCS [--model FILE] [--results DIR FAMILY... [--whole | --pattern TEXT]]

DIR holds FAMILY.json for each FAMILY that ran, and FAMILY.txt, its printed table, in which the
program names its peers on lines that start with "peer: ". A ratio is the peer's time over ours:
above 1 is faster. FILE is what `scripts/model --json` wrote: the static model of the inner loops,
ours and the peers', which replaces the page's.

The page keeps what a run did not measure. Without --results nothing was timed, and the timed
sections, their conditions and performance.svg stay as they are. A run of every family (--whole)
replaces them all; a run of some families replaces those families' rows and summary, and says
under each when and at which commit it was timed, while the head, which describes the run that
timed the rest, names those families; with --pattern, only the rows of the cases that ran.

    performance.py --page DOCS

rewrites the page and its charts from the figures on the page itself, keeping the words on when
and where they were measured: for a change to how the page is drawn, without new timings. A
family whose summary no longer matches its rows (a "to" renamed, say) gets its means anew from
the rows.
"""
import argparse
import json
import math
import os
import pathlib
import platform
import re
import shlex
import sys
from datetime import date


def processor():
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown processor"


# One spelling for each yardstick, whichever benchmark names it.
SPELLINGS = {"1 thread": "one thread", "loop": "plain loop"}

# What each "to" of the tables is. A ratio is always its time over ours.
LEGEND = {
    "OpenBLAS": "OpenBLAS's routine for the same call",
    "BLIS": "BLIS's routine for the same call",
    "FFTW": "FFTW on the same transform, with measured plans, on one thread",
    "FFTW threads": "FFTW on the same transform from its threads library: the fastest of its "
                    "measured plans on 1, 2, 4 ... up to as many threads as the case gives the "
                    "library, as FFTW's user would choose",
    "FFTW on one thread": "FFTW on one thread, with measured plans, against the library on "
                          "several: not like with like, from a run before the benchmark gave FFTW "
                          "as many threads",
    "FFTW_ESTIMATE planning": "FFTW's planning of the same transform in the mode that plans "
                              "without measuring, against the library's commit",
    "FFTW_MEASURE planning": "FFTW's planning in the mode that times candidate plans to choose "
                             "one, against the library's commit: FFTW spends that time on purpose, "
                             "so this is not the same work, and stands apart",
    "FFTW unscaled": "FFTW on the same transform without the scaling by 1/N that the library's "
                     "call applies: from a run before the benchmark gave FFTW a pass that scales",
    "FFTW out of place": "FFTW's transform of the same kind and length out of place, against the "
                         "library's in place after a copy of the input: from a run before the "
                         "benchmark gave FFTW the same copy and placement",
    "FFTW, plans made ahead": "FFTW's transforms doing the same convolution, with measured plans "
                              "made before the timing, against the library's call, whose time "
                              "includes its own planning and work arrays",
    "FFTW sine pair": "FFTW's forward and backward sine transforms (DST-I) of the grid's inner "
                      "points on one thread: a yardstick of the transforms that a solve makes, "
                      "not the same work (the solve also has its tridiagonal or spectral steps, "
                      "and with periodic or Neumann sides, or on the sphere, other transforms)",
    "memcpy": "memcpy of as many bytes as the call must move: 1 is the speed of a copy",
    "memcpy of one matrix": "memcpy of one matrix, two thirds of the bytes that the call moves, "
                            "which reads two matrices and writes one: from a run before the "
                            "benchmark copied as many bytes as the call moves",
    "read bandwidth": "reading the bytes that the call must read, in four streams of vector loads: "
                      "1 is the speed of reading them; written in the library's vector types, "
                      "which choose its instructions whatever the flags, and built with the "
                      "library's flags",
    "FMA peak": "the call's multiply-adds at the rate of a loop of independent vector FMAs on one "
                "core, as fast as the machine runs them: 1 is the peak; written in the "
                "library's vector types, which choose its instructions whatever the flags, and "
                "built with the library's flags",
    "one thread": "the same call on one thread, where the case runs on several: the gain of the "
                  "threads",
    "one execution": "one run of a generated convolution, against creating and deleting it: how "
                     "many creations and deletions take as long as one run",
    "our GEMM": "this library's GEMM on the product that the layer rests on",
    "GEMM": "this library's GEMM, for as many operations as the call does",
    "plain GEMM": "this library's GEMM on the same operands, which the packed form stands in for",
    "plain GEMM on one thread": "this library's GEMM on the same operands, which starts no threads, "
                                "against the packed form on a team of several: not like with like, "
                                "the gain of the team and of the packing together",
    "OpenBLAS loop": "a loop of OpenBLAS's routine over the same matrices, stored plainly one "
                     "after another, against the library's one call on them in compact form, "
                     "packed before the timing; for the LU without pivoting and its inverse, "
                     "OpenBLAS's pivoted dgetrf and dgetri, which give the same inverse of these "
                     "diagonally dominant matrices",
    "OpenBLAS dgtsv, which pivots": "OpenBLAS's general tridiagonal solver on the same system, "
                                    "which OpenBLAS offers in place of a solver without pivoting",
    "OpenBLAS omatcopy and axpby": "OpenBLAS's transposing copy and then its axpby, which give "
                                   "the same sum, since OpenBLAS has no transposing addition",
    "dgemm": "this library's double GEMM of the same size, which the integer or scaling form "
             "stands in for",
    "zgemm": "this library's complex double GEMM of the same size, which the 3M or mixed real and "
             "complex form stands in for",
    "cgemm": "this library's complex single GEMM of the same size, which the mixed real and "
             "complex form stands in for",
    "plain loop": "the same operation as a plain loop of C++, built with the flags that the list "
                  "of the timing machine gives the loop yardsticks",
    "scalar loop": "a scalar loop in the same extra-precise arithmetic, built with the library's "
                   "flags: that arithmetic rests on each product and sum being rounded apart, "
                   "which -ffp-contract=off keeps and g++ 12's vectorizer does not, as it fuses "
                   "complex products in spite of it",
    "textbook": "the textbook loop of the same algorithm (compressed rows, or block substitution), "
                "built as the plain loops are",
    "CSR row kernel": "the handle's kernel over compressed rows, in place of the sliced storage",
    "default step": "the Gauss-Seidel step on the CSR arrays, in place of the analysed storage",
    "coo1ng__c": "the same product by the row-major member `coo1ng__c`, in place of the "
                 "column-major one",
}


# A "to" that is not like with like, or stands for one, and the "to" that is: where a family has
# the first and not the second, the page says that the second was not timed.
COMPANIONS = {"FFTW on one thread": "FFTW threads",
              "FFTW_MEASURE planning": "FFTW_ESTIMATE planning",
              "FFTW unscaled": "FFTW", "FFTW out of place": "FFTW",
              "memcpy of one matrix": "memcpy"}


def untimed(table):
    """The words under the summary on the like-with-like figures that it lacks."""
    counts = {}
    for family, rows in table.items():
        for _, peer, _ in rows:
            counts[family, peer] = counts.get((family, peer), 0) + 1
    missing = [f"{family} to {COMPANIONS[peer]} ({n} case{'s' if n > 1 else ''}, shown to {peer})"
               for (family, peer), n in counts.items()
               if peer in COMPANIONS and (family, COMPANIONS[peer]) not in counts]
    if not missing:
        return []
    families = list(dict.fromkeys(m.split()[0] for m in missing))
    them = "it" if len(missing) == 1 else "them"
    command = f"scripts/bench {families[0]}" if len(families) == 1 else "scripts/bench"
    return ["", f"Not timed yet: {'; '.join(missing)}. The page has no figure for {them}: the next "
            f"`{command}` on a processor with AVX-512 times {them}."]


# A "to" that is not the same work as the library's call: the summary shows it, the chart does
# not, since its ratio would set the scale for all the others.
APART = {"FFTW_MEASURE planning"}

# A "to" that sets the library on several threads against a peer on one: its rows stay in their
# family's section, and the summary and the chart leave them out.
UNLIKE = {"FFTW on one thread", "plain GEMM on one thread"}

# A "to" that the benchmarks no longer time, kept on the page from the run that timed it, and the
# date of that run: the summary's row carries it.
KEPT = {"FFTW unscaled": "2026-12-29", "FFTW out of place": "2026-12-29",
        "memcpy of one matrix": "2026-12-29", "FFTW on one thread": "2026-12-29"}

# A "to" that ends so was timed before the benchmark changed what its case times, at the commit
# that the page names; a note in its family's section says what changed, and the family's next run
# replaces the row. The summary gives such rows a row of their own.
BEFORE = " (timed before a change)"


def unmarked(peer):
    return peer.removesuffix(BEFORE)


# Families whose summary has a row for each part of the cases, the first part of a case's name, as
# they time unlike things with one peer: what each part is.
PARTS = {"dft": {"descriptor": "whole transforms through the descriptor",
                 "commit": "the descriptor's commit, which plans",
                 "kernels": "the transform kernels, called directly"}}


def label(family, case):
    """The first column of a case's row in the summary: its family, or its family and part."""
    part = case.split("/", 1)[0]
    return f"{family} {part}" if part in PARTS.get(family, {}) else family


def family_of(label):
    return label.split()[0]


def yardstick(peer):
    """Whether a "to" is a yardstick, not a peer's routine for the same work."""
    peer = unmarked(peer)
    return not peer.startswith(("OpenBLAS", "BLIS", "FFTW")) or peer == "FFTW sine pair"


def shown_to(peer):
    """A "to" as the summary names it: with the date of its run where it is kept from an old one."""
    return f"{peer} (timed {KEPT[peer]})" if peer in KEPT else peer


def charted(bars):
    return [bar for bar in bars if bar[1] not in APART]


def left_off_chart(bars):
    """The words under the chart on the bars that it leaves off."""
    apart = [f"{family} to {peer} ({mean:.2f})" for family, peer, mean, _ in bars if peer in APART]
    if not apart:
        return []
    verb = "is" if len(apart) == 1 else "are"
    return ["", f"The chart leaves off {' and '.join(apart)}, which {verb} not the same work as "
            "the library's and would set its scale."]


def legend(bars):
    """The definition of each "to" that the summary names, in the order of first use."""
    names = list(dict.fromkeys(peer for _, peer, _, _ in bars))
    unknown = [name for name in names if unmarked(name) not in LEGEND]
    if unknown:
        sys.exit(f"performance.py: the legend lacks {', '.join(unknown)}: add it to LEGEND")
    return ["", "What each \"to\" is; a ratio is always its time over ours:", ""] + [
        f"- **{name}**: {LEGEND[name]}." if name in LEGEND else
        f"- **{name}**: {unmarked(name)}, timed before the benchmark changed what the case times, "
        "as its family's section says." for name in names]


def ratios(results, families):
    """{family: [(case, peer, ratio)]}, in the order of the runs, of the families named."""
    table = {}
    for family in families:
        path = results / f"{family}.json"
        rows = []
        for run in json.loads(path.read_text()).get("benchmarks", []) if path.exists() else []:
            for key, value in run.items():
                if key.startswith("to ") and isinstance(value, (int, float)) and value > 0:
                    case = re.sub(r"(/iterations:\d+)?(/manual_time)?$", "", run["name"])
                    rows.append((case, SPELLINGS.get(key[3:], key[3:]), float(value)))
        if rows:
            table[family] = rows
    return table


def geometric_mean(values):
    return math.exp(sum(map(math.log, values)) / len(values))


def summary(table):
    """[(family or family and part, peer, geometric mean, cases)], one bar of the chart each, of the
    rows that set like against like."""
    bars = []
    for family, rows in table.items():
        peers = {}
        for case, peer, ratio in rows:
            if peer not in UNLIKE:
                peers.setdefault((label(family, case), peer), []).append(ratio)
        for (name, peer), values in peers.items():
            bars.append((name, peer, geometric_mean(values), len(values)))
    return bars


def steps(low, high):
    """The values 1, 2, 5 times a power of ten from the last at or below `low` to the first at or
    above `high`."""
    values = [m * 10.0 ** e for e in range(-4, 5) for m in (1, 2, 5)]
    first = max(i for i, v in enumerate(values) if v <= low * (1 + 1e-9))
    last = min(i for i, v in enumerate(values) if v >= high * (1 - 1e-9))
    return values[first:last + 1]


# The colours of the ratio chart: the peers' routines, and the yardsticks (copies, bandwidth, the
# FMA peak, one thread, plain loops, the library's own routines), each faster and slower.
CHART_KEY = [("peer, faster", "#3a7d44"), ("peer, slower", "#b5543c"),
             ("yardstick, above 1", "#4a6fa5"), ("yardstick, below 1", "#8c8c8c")]


def chart(bars):
    """A horizontal bar for each family and peer, on a logarithmic axis that spans the bars and 1."""
    ticks = steps(min([1] + [m for _, _, m, _ in bars]), max([1] + [m for _, _, m, _ in bars]))
    low, high = math.log10(ticks[0]), math.log10(ticks[-1])
    left, width, height, top = 260, 480, 22, 52
    scale = lambda r: left + (math.log10(r) - low) / (high - low) * width
    one = scale(1)
    total = top + height * len(bars) + 30
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 80}" height="{total}" '
        'font-family="sans-serif" font-size="12">',
        f'<text x="{left}" y="18">speed relative to a peer or to a yardstick (geometric mean, '
        'log scale)</text>',
    ]
    for i, (name, colour) in enumerate(CHART_KEY):
        out.append(f'<rect x="{left + 120 * i}" y="28" width="10" height="10" fill="{colour}"/>'
                   f'<text x="{left + 120 * i + 14}" y="37">{name}</text>')
    for i, (family, peer, mean, _) in enumerate(bars):
        y = top + i * height
        x0, x1 = sorted((one, scale(mean)))
        colour = CHART_KEY[2 * yardstick(peer) + (mean < 1)][1]
        out.append(f'<text x="{left - 8}" y="{y + 15}" text-anchor="end">{family} to {peer}</text>')
        out.append(f'<rect x="{x0:.1f}" y="{y + 4}" width="{max(x1 - x0, 1):.1f}" height="{height - 8}" '
                   f'fill="{colour}"/>')
        out.append(f'<text x="{max(x1, one) + 6:.1f}" y="{y + 15}">{mean:.2f}</text>')
    axis = top + height * len(bars)
    for tick in ticks:
        x = scale(tick)
        out.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{axis}" stroke="#999" '
                   f'stroke-dasharray="{"none" if tick == 1 else "2,3"}"/>')
        out.append(f'<text x="{x:.1f}" y="{axis + 16}" text-anchor="middle">{tick:g}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


SOURCES = {"ours": "this library", "generated": "this library", "openblas": "OpenBLAS",
           "blis": "BLIS"}
COLUMNS = ["this library", "OpenBLAS", "BLIS"]


def modelled(model):
    """{family: {kernel: {column: result}}}, in the order of the table."""
    families = {}
    for row in model["kernels"]:
        if "share" not in row:
            continue
        kernels = families.setdefault(row["family"], {})
        kernels.setdefault(row["kernel"], {})[SOURCES[row["source"]]] = row
    return families


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


# Below this share of the FMA peak a kernel does little or no arithmetic (copies, packs, gathers,
# transpositions) or waits on memory, division or a chain of dependent steps: the share says
# nothing of it, and the chart leaves it off. The share is judged as the tables print it, so that
# the page read back draws the same chart.
ARITHMETIC = 0.05


def arithmetic(kernels):
    """{kernel: columns} of the kernels that the chart shows: those of which some source reaches
    ARITHMETIC."""
    return {kernel: columns for kernel, columns in kernels.items()
            if any(round(c["share"], 2) >= ARITHMETIC for c in columns.values())}


def model_chart(families):
    """Bars of the share of the FMA peak: each kernel that a peer has too, side by side with the
    peers', then the median of each family's kernels. Kernels below ARITHMETIC are left off."""
    colours = {"this library": "#3a7d44", "OpenBLAS": "#4a6fa5", "BLIS": "#c28a2c"}
    shown = {family: arithmetic(kernels) for family, kernels in families.items()}
    groups = [(kernel, columns) for kernels in shown.values()
              for kernel, columns in kernels.items() if len(columns) > 1]
    groups += [(f"{family}: median of {sum('this library' in c for c in kernels.values())}",
                {"this library": {"share": median(c["this library"]["share"]
                                                  for c in kernels.values()
                                                  if "this library" in c)}})
               for family, kernels in shown.items()
               if any("this library" in c for c in kernels.values())]
    left, width, bar, top = 300, 400, 12, 46
    rows = sum(len(columns) for _, columns in groups) + len(groups)
    total = top + bar * rows + 30
    scale = lambda share: left + min(max(share, 0), 1.1) / 1.1 * width
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 60}" height="{total}" '
        'font-family="sans-serif" font-size="11">',
        f'<text x="{left}" y="16">share of the FMA peak under the model (1 = two FMAs a cycle), '
        f'of the kernels at {ARITHMETIC:g} or more</text>',
    ]
    for i, name in enumerate(COLUMNS):
        out.append(f'<rect x="{left + 150 * i}" y="24" width="10" height="10" '
                   f'fill="{colours[name]}"/><text x="{left + 150 * i + 14}" y="33">{name}</text>')
    y = top
    for kernel, columns in groups:
        out.append(f'<text x="{left - 8}" y="{y + 10}" text-anchor="end">{kernel}</text>')
        for name in COLUMNS:
            if name not in columns:
                continue
            share = columns[name]["share"]
            out.append(f'<rect x="{left}" y="{y + 1}" width="{scale(share) - left:.1f}" '
                       f'height="{bar - 2}" fill="{colours[name]}"/>')
            out.append(f'<text x="{scale(share) + 4:.1f}" y="{y + 10}">{share:.2f}</text>')
            y += bar
        y += bar
    for tick in (0, 0.5, 0.9, 1):
        x = scale(tick)
        out.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{y}" stroke="#999" '
                   f'stroke-dasharray="{"none" if tick in (0, 1) else "2,3"}"/>')
        out.append(f'<text x="{x:.1f}" y="{y + 14}" text-anchor="middle">{tick:g}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def left_off(families):
    """The word under the chart on the kernels that it leaves off."""
    counts = {family: len(kernels) - len(arithmetic(kernels)) for family, kernels in families.items()}
    none = [family for family, kernels in families.items() if not arithmetic(kernels)]
    text = (f"The chart leaves off the {sum(counts.values())} kernels below {ARITHMETIC:g} of the FMA "
            "peak, whose share says nothing of them: copies, packs, gathers and transpositions, "
            "which do no arithmetic, and loops bound by memory, division or a chain of dependent "
            "steps. Their cycles and bounds are in the tables")
    if none:
        text += (f"; {' and '.join(none)} {'has' if len(none) == 1 else 'have'} no bar, since none "
                 f"of {'its' if len(none) == 1 else 'their'} kernels reaches it")
    return text + "."


def model_report(model, families):
    lines = [
        "## The inner loops under a static model",
        "",
        f"`scripts/model` reads the native build and the peers' AVX-512 kernels in Debian's packages "
        f"(OpenBLAS's SKYLAKEX kernels, BLIS's skx kernels) and hands the hottest innermost loop of "
        f"each, or a whole straight-line codelet, to `{model['model']}`"
        f"{' with zmm loads modelled as ymm loads' if model.get('ymm_loads') else ''}. Nothing "
        "runs: these figures do not depend on the processor that wrote the page. The model assumes "
        "that every load hits L1 and no branch is mispredicted; read it as a check of a loop's "
        "structure, not as a timing. Two of its habits cost a little: LLVM 14 charges a plain zmm "
        "load or broadcast an extra micro-op on an ALU port (modelled as ymm loads, with "
        "`scripts/model --ymm-loads`, the 0.93 of the main GEMM tiles becomes 1.00, as do the "
        "peers' but OpenBLAS's zgemm kernel, which stays at 0.92), and it counts an FMA with a "
        "broadcast operand as two micro-ops against the four-wide dispatch, which the processor "
        "fuses into one. The share is "
        "of the FMA peak, two 512-bit FMAs a cycle, by the arithmetic the loop holds; for the "
        "sparse kernels, the normalizations and LRN, which are bound by memory or by division, it "
        "says little. The generated kernels are those that the convolution, batch normalization "
        "and LRN layers of the benchmarks' shapes generate; `bench/code_dump` writes them.",
        "",
        "![Modelled share of the FMA peak](performance-model.svg)",
        "",
        left_off(families),
    ]
    lines += ["", "In each table the share of the FMA peak stands side by side for the kernels that a "
              "peer has too; the other columns are of this library's loop, or of the peer's where "
              "only a peer has the row. The targets are those the kernels were designed for."]
    for family, kernels in families.items():
        lines += ["", f"### {family}", "",
                  "| kernel | this library | OpenBLAS | BLIS | cycles/iteration | stack accesses | "
                  "bound by | below target |", "|---|---:|---:|---:|---:|---:|---|---|"]
        for kernel, columns in kernels.items():
            share = [f"{columns[c]['share']:.2f}" if c in columns else "" for c in COLUMNS]
            ours = columns.get("this library") or next(iter(columns.values()))
            lines.append(
                f"| {kernel} | {' | '.join(share)} | {ours['cycles']:.1f} | "
                f"{ours['stack_loads'] + ours['stack_stores']} | {ours['bottleneck']} | "
                f"{ours.get('below', '')} |")
    failed = [row for row in model["kernels"] if "error" in row]
    if failed:
        lines += ["", "Not modelled: " + "; ".join(f"{r['kernel']} ({r['error']})" for r in failed)]
    return lines


def loads(text):
    """The words on the load averages over 1, 5 and 15 minutes, from the figures as the timing
    began (if known) and as the page was written."""
    if text["began"]:
        return (f"the load averages over 1, 5 and 15 minutes were {text['began']} as the timing "
                f"began and {text['written']} when the page was written")
    return (f"the load averages over 1, 5 and 15 minutes were {text['written']} when the page was "
            "written")


def cores():
    """The physical cores that /proc/cpuinfo lists, or None where it does not tell them apart."""
    found, chip = set(), None
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        key, _, value = (part.strip() for part in line.partition(":"))
        if key == "physical id":
            chip = value
        elif key == "core id":
            found.add((chip, value))
    return str(len(found)) if found else None


def compile_flags(build, loops):
    """The flags with which the build compiled a benchmark's source, from its compile database:
    those that choose code, without the folders, the warnings and the files. With `loops`, of a
    source that holds loop yardsticks (bench/CMakeLists.txt builds them as a user's program);
    without, of one that keeps the library's flags."""
    path = build / "compile_commands.json"
    if not path.exists():
        return None
    root = pathlib.Path(__file__).resolve().parent.parent
    for entry in json.loads(path.read_text()):
        source = pathlib.Path(entry["file"]).resolve()
        parts = source.relative_to(root).parts if source.is_relative_to(root) else ()
        words = shlex.split(entry["command"])
        output = words[words.index("-o") + 1] if "-o" in words else ""
        if (parts[:1] == ("bench",) and "support" not in parts
                and ("_bench_loops.dir" in output) == loops):
            kept = [w for w in words[1:] if w.startswith(("-O", "-std=", "-m", "-f", "--param"))
                    or w == "-DNDEBUG"]
            return "`" + " ".join(kept) + "`"
    return None


def conditions_now(backend, printed=(), build=None):
    """Where and when this run timed, and the load: scripts/bench states it as the timing began.
    The benchmark prints the machine's logical processors, its compiler and FFTW's bound on
    planning on lines of its own."""
    before = os.environ.get("QEL_LOAD_BEFORE", "").split()
    said = {line.split(": ", 1)[0]: line.split(": ", 1)[1] for line in printed
            if line.startswith(("machine: ", "compiler: ", "planner: "))}
    return {"date": date.today().isoformat(), "processor": processor(), "backend": backend,
            "began": " ".join(f"{float(x):.1f}" for x in before) if len(before) == 3 else None,
            "written": " ".join(f"{x:.1f}" for x in os.getloadavg()),
            "cores": cores(), "logical": str(os.cpu_count()) if os.cpu_count() else None,
            "compiler": said.get("compiler"), "planner": said.get("planner"),
            "commit": os.environ.get("QEL_COMMIT") or None,
            "flags": compile_flags(build, False) if build else None,
            "loop_flags": compile_flags(build, True) if build else None}


HEAD = re.compile(r"Measured by `scripts/bench` on (?P<date>[0-9-]+), on (?P<processor>.+?), "
                  r"with the (?P<backend>.+?) backend")
LOAD = re.compile(r"the load averages over 1, 5 and 15 minutes were (?:(?P<began>[0-9. ]+?) as the "
                  r"timing began and )?(?P<written>[0-9. ]+?) when the page was written")


def heading(c, apart):
    """The page's first words, on the run that they describe; `apart` is what later runs timed
    again (see ran_apart), which their sections describe."""
    later = ""
    if apart:
        what = [family if whole else f"some cases of {family}"
                for family, (whole, _) in apart.items()]
        later = (f" A later run timed {what[0]} again, as its section says." if len(what) == 1 else
                 f" Later runs timed {and_list(what)} again, as their sections say.")
    return (f"Measured by `scripts/bench` on {c['date']}, on {c['processor']}, with the "
            f"{c['backend']} backend, one thread unless a case says otherwise.{later} A ratio is "
            "the peer's time over ours: above 1 the library is faster. `scripts/bench` rewrites "
            "this page and its chart, and keeps what a run did not time.")


def and_list(words):
    return words[0] if len(words) == 1 else f"{', '.join(words[:-1])} and {words[-1]}"


def load_paragraph(c):
    text = f"While the peers were timed, {loads(c)}"
    if c["began"] and float(c["began"].split()[0]) >= 1:
        text += ": other work shared the machine, and a ratio is only as steady as that allows"
    return text + "."


def peer_note(name, marked=()):
    """What build of a peer the page names, as Debian ships it and scripts/bench loads it, and how
    the benchmark ran it; `marked` are the page's "to"s timed before a change."""
    words = name.split()
    if name.startswith("OpenBLAS"):
        kernels = ("its SkylakeX kernels, for AVX-512" if "SkylakeX" in words
                   else "the kernels that its configuration names, not its AVX-512 ones")
        return f"Debian's `libopenblas0-pthread` with {kernels}, on one thread"
    if name.startswith("BLIS"):
        kernels = ("its skx kernels, for AVX-512" if "skx" in words
                   else "the kernels that it names, not its AVX-512 ones")
        return f"Debian's `libblis4-pthread` with {kernels}, on one thread"
    if name.startswith("fftw-"):
        codes = name.split("-")[2:]
        built = "built"
        if codes:
            built += f" with {' and '.join(code.upper() for code in codes)} code"
        if not any(code.startswith("avx512") for code in codes):
            built += " and none for AVX-512, which the library's kernels use"
        text = (f"Debian's `libfftw3-double3` and `libfftw3-single3`, {built}; on one thread, "
                "or where a \"to\" says threads, the fastest of its measured plans on 1, 2, 4 "
                "... up to as many threads as the case gives the library")
        # A row timed before a change may have run FFTW otherwise, as its section says.
        ran = [peer for peer in marked if unmarked(peer).startswith("FFTW")]
        if ran:
            text += (f"; the rows to {' and to '.join(ran)} ran it as their family's section "
                     "says")
        return text
    return None


def peer_line(name, marked=()):
    note = peer_note(name, marked)
    return f"- `{name}`: {note}." if note else f"- `{name}`"


def peer_key(name):
    """Two names of one peer, of any version, share this."""
    return re.match(r"[A-Za-z]*", name)[0].lower() or name


def report(page):
    table, bars, model, families = page["table"], page["bars"], page["model"], page["families"]
    modelled_part = [""] + model_report(model, families) if model else []
    if not table:
        lines = [
            "# Performance",
            "",
            f"Written by `scripts/bench` on {date.today().isoformat()}, on {processor()}, which has "
            "no AVX-512: nothing was timed, since the portable backend's speed is not the "
            "library's. The figures below are those of the static model alone; on a processor with "
            "AVX-512, `scripts/bench` adds the timed ratios against OpenBLAS, BLIS and FFTW.",
        ]
        return "\n".join(lines + modelled_part) + "\n"
    c = page["conditions"]
    notes = {family: [note for note in page["notes"].get(family, []) if standing(note, rows)]
             for family, rows in table.items()}
    apart = ran_apart(notes)
    marked = list(dict.fromkeys(peer for rows in table.values() for _, peer, _ in rows
                                if peer.endswith(BEFORE)))
    lines = ["# Performance", "", heading(c, apart), "", "Peers:", ""]
    lines += [peer_line(peer, marked) for peer in page["peers"]] or ["- none named"]
    lines += ["", PEER_KERNELS, "", load_paragraph(c), ""] + machine(c, apart)
    lines += ["", "![Ratios by family](performance.svg)"] + chart_words() + left_off_chart(bars)
    lines += ["", reading(table)]
    lines += ["", "| family | to | cases | geometric mean |", "|---|---|---:|---:|"]
    lines += [f"| {f} | {shown_to(p)} | {n} | {m:.2f} |" for f, p, m, n in bars]
    lines += untimed(table)
    lines += legend(bars)
    lines += modelled_part
    lines += ["", "## The timed cases"]
    for family, rows in table.items():
        lines += ["", f"### {family}", ""]
        lines += [line for note in notes[family] + section_notes(rows) for line in (note, "")]
        lines += ["| case | to | ratio |", "|---|---|---:|"]
        lines += [f"| `{case}` | {peer} | {ratio:.2f} |" for case, peer, ratio in rows]
    return "\n".join(lines) + "\n"


PEER_KERNELS = (
    "`bench/support/peers.cpp` names the peers' kernels, since left alone a peer may take slow "
    "ones on a processor that it does not know: on a processor with AVX-512 it sets "
    "`OPENBLAS_CORETYPE=SKYLAKEX` and `BLIS_ARCH_TYPE=0` (skx), and it sets one thread for each "
    "(`OPENBLAS_NUM_THREADS=1`, `BLIS_NUM_THREADS=1`) before it loads it by its path. Each name "
    "above is what the peer reported of itself as the benchmark loaded it.")


def machine(c, apart):
    """The timing machine, as far as the run recorded it; `apart` is what later runs timed again
    (see ran_apart)."""
    value = lambda key: c.get(key) or "not recorded"
    # Pages written before runs named their commit keep their list as it was.
    commit = []
    if c.get("commit"):
        # The rows that later runs timed at another commit, or at one they did not record, are
        # not of this one.
        other = [family for family, (_, commits) in apart.items() if commits - {c["commit"]}]
        but = ""
        if other:
            one = len(other) == 1
            but = (f", but for the rows of {and_list(other)} that "
                   f"{'a later run' if one else 'later runs'} timed again")
            if all(None not in apart[family][1] for family in other):
                but += (f", at the commit that "
                        f"{'its section names' if one else 'their sections name'}")
        commit = [f"- commit of the library timed: {c['commit']}{but}"]
    return ["The timing machine, as the run recorded it:", ""] + commit + [
            f"- processor: {c['processor']}, the model name that /proc/cpuinfo gives",
            f"- cores: {value('cores')}; logical processors: {value('logical')}; a case on "
            "several threads names their number",
            f"- compiler of the library and of the \"plain loop\" yardsticks: {value('compiler')}",
            f"- flags of the benchmarks' other sources, the library's own (cmake/flags.cmake): {value('flags')}",
            f"- flags of the loop yardsticks (\"plain loop\", \"textbook\"), which are built as "
            f"a user's program is, with the vectorizer on as -O2 turns it on: "
            f"{value('loop_flags')}",
            f"- FFTW's planning: {value('planner')}"]


MACHINE = {key: re.compile(pattern, re.M) for key, pattern in {
    "commit": r"^- commit of the library timed: (.+?)(?:, but for the rows of .*)?$",
    "cores": r"^- cores: (.+?); logical processors: ",
    "logical": r"; logical processors: (.+?)(?:; a case on several threads names their number)?$",
    "compiler": r"^- compiler of the library [^:]*: (.+)$",
    "flags": r"^- flags of the benchmarks' other sources, [^:]*: (.+)$",
    "loop_flags": r"^- flags of the loop yardsticks [^:]*: (.+)$",
    "planner": r"^- FFTW's planning: (.+)$"}.items()}


def chart_words():
    return ["", "The chart's green and red bars are ratios to a peer's routine for the same work, "
            "its blue and grey ones to a yardstick: a copy, the read bandwidth, the FMA peak, one "
            "thread, a plain or textbook loop, or another of the library's own routines, whose "
            "ratio says how the call stands to that rate, not how it stands to a peer."]


def reading(table):
    """The words before the summary: what its first column names, and what it leaves out."""
    words = ["Each row of the summary is a family of the library against one \"to\"; `prim` is "
             "the transform engine under the dft, conv and pde families, timed on its own."]
    for family, parts in PARTS.items():
        if family in table:
            named = [f"`{family} {part}`, {what}" for part, what in parts.items()
                     if any(label(family, case) == f"{family} {part}"
                            for case, _, _ in table[family])]
            words.append(f"The {family} family has a row for each part of its cases: "
                         f"{'; '.join(named)}.")
    unlike = list(dict.fromkeys(peer for rows in table.values() for _, peer, _ in rows
                                if peer in UNLIKE))
    if unlike:
        words.append(f"The rows to {' and to '.join(unlike)} set the library on several threads "
                     "against one thread: not like with like, they stay in their family's section, "
                     "and the summary and the chart leave them out.")
    return " ".join(words)


# The notes that report() writes under a family's heading, which the page read back leaves out.
GENERATED_NOTES = ("Not like with like, so out of the summary", "Kept from the run of ")


def section_notes(rows):
    peers = list(dict.fromkeys(peer for _, peer, _ in rows))
    notes = [f"Not like with like, so out of the summary and the chart: the rows to {peer}, "
             f"{LEGEND[peer]}." for peer in peers if peer in UNLIKE]
    dates = {}
    for peer in peers:
        if peer in KEPT:
            dates.setdefault(KEPT[peer], []).append(peer)
    notes += [f"Kept from the run of {day}: the rows to {' and to '.join(kept)}, which the "
              "benchmark no longer times so; the next run of the family replaces them."
              for day, kept in dates.items()]
    return notes


# The notes that add_run() writes of a run apart from the one that the head of the page describes:
# of a whole family, or of the cases that match a pattern. Pages written before runs named their
# commit have notes without it.
RUN_APART = re.compile(r"(?:Timed by `scripts/bench (?P<family>[^ `]+)[^`]*`|The cases that "
                       r"match `(?P<pattern>[^`]*)` were timed again by `[^`]*`)"
                       r"(?: at commit (?P<commit>.+?),)? on [0-9]{4}-[0-9]{2}-[0-9]{2}, ")


def ran_apart(notes):
    """{family: (whether a later run timed all of it, {the commits that its notes name, None for
    a note that names none})} of the families that later runs timed again."""
    apart = {}
    for family, lines in notes.items():
        runs = [match for note in lines if (match := RUN_APART.match(note))]
        if runs:
            apart[family] = (any(run["family"] for run in runs), {run["commit"] for run in runs})
    return apart


def standing(note, rows):
    """Whether a family's note still has rows to speak of: one on the rows to a "to" timed before a
    change goes with the last of them."""
    return BEFORE not in note or any(peer.endswith(BEFORE) and peer in note for _, peer, _ in rows)


def replaced(note, rows, ran):
    """Whether a note of a run apart speaks only of rows among `rows` whose cases are among `ran`,
    the cases that a later run timed again."""
    match = RUN_APART.match(note)
    if not match:
        return False
    try:
        cases = {case for case, _, _ in rows
                 if match["family"] or re.search(match["pattern"], case)}
    except re.error:
        return False
    return bool(cases) and cases <= ran


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def from_page(docs):
    """What the page shows, read back: {conditions, peers, bars, table, notes, model, families}."""
    lines = (docs / "performance.md").read_text().splitlines()
    peers, bars, table, notes, kernels = [], [], {}, {}, []
    section, family, model_tool, listing = None, None, None, False
    parts = [i for i, line in enumerate(lines) if line.startswith("## ")]
    head = "\n".join(lines[:parts[0] if parts else len(lines)])
    conditions = None
    if (match := HEAD.search(head)) and (load := LOAD.search(head)):
        conditions = {**match.groupdict(), **load.groupdict()}
        for key, pattern in MACHINE.items():
            found = pattern.search(head)
            conditions[key] = found[1] if found and found[1] != "not recorded" else None
    for line in lines[3:]:
        listing = line == "Peers:" or (listing and (not line or line.startswith("- ")))
        if line.startswith("## "):
            section = line
        elif line.startswith("### "):
            family = line[4:]
        elif listing and line.startswith("- "):
            named = re.match(r"- `([^`]*)`", line)
            peers.append(named[1] if named else line[2:])
        elif section is None and line.startswith("| ") and not line.startswith("| family"):
            f, peer, n, mean = cells(line)
            peer = re.sub(r" \(timed [0-9-]+\)$", "", peer)
            bars.append((f, SPELLINGS.get(peer, peer), float(mean), int(n)))
        elif section and "static model" in section:
            if match := re.search(r"hands the hottest .* to `([^`]*)`", line):
                model_tool = match[1]
            if line.startswith("| ") and not line.startswith("| kernel"):
                kernel, *shares, cycles, stack, bound, below = cells(line)
                first = True
                for column, share in zip(COLUMNS, shares):
                    if not share:
                        continue
                    row = {"family": family, "kernel": kernel, "share": float(share),
                           "source": {"this library": "ours", "OpenBLAS": "openblas",
                                      "BLIS": "blis"}[column]}
                    if first or column == "this library":
                        row.update(cycles=float(cycles), stack_loads=int(stack), stack_stores=0,
                                   bottleneck=bound, below=below)
                    first = False
                    kernels.append(row)
        elif section and "timed" in section and line.startswith("| `"):
            case, peer, ratio = cells(line)
            table.setdefault(family, []).append((case.strip("`"), SPELLINGS.get(peer, peer),
                                                 float(ratio)))
        elif (section and "timed" in section and line and not line.startswith("|") and family
              and not line.startswith(GENERATED_NOTES)):
            notes.setdefault(family, []).append(line)
    if table and not conditions:
        sys.exit("performance.py: the page's head does not say when and where it was timed")
    # The first column that a kernel has carries its cycles and bounds, ours where it has ours.
    for row in kernels:
        if "cycles" not in row:
            owner = next(r for r in kernels if r["kernel"] == row["kernel"] and "cycles" in r)
            row.update({k: owner[k] for k in ("cycles", "stack_loads", "stack_stores",
                                              "bottleneck", "below")})
    model = {"model": model_tool, "kernels": kernels} if model_tool else None
    return {"conditions": conditions, "peers": peers, "bars": bars, "table": table,
            "notes": notes, "model": model, "families": modelled(model) if model else None}


def replace_bars(bars, family, new):
    """The bars with those of `family` replaced by `new`, where the family's stood."""
    out, placed = [], False
    for bar in bars:
        if family_of(bar[0]) != family:
            out.append(bar)
        elif not placed:
            out += new
            placed = True
    return out if placed else out + new


def settled(bars, table):
    """The bars, with those of each family whose rows no longer give its recorded "to"s and counts
    computed anew from the rows. A bar whose "to" and count stand, or whose rows were all marked as
    timed before a change, keeps its recorded mean, which the run took from unrounded ratios."""
    for family, rows in table.items():
        new = summary({family: rows})
        recorded = {(f, peer, n): mean for f, peer, mean, n in bars if family_of(f) == family}
        if {(f, peer, n) for f, peer, _, n in new} != set(recorded):
            kept = lambda f, peer, n, mean: recorded.get((f, peer, n),
                                                         recorded.get((f, unmarked(peer), n), mean))
            bars = replace_bars(bars, family, [(f, peer, kept(f, peer, n, mean), n)
                                               for f, peer, mean, n in new])
    return bars


def merge_cases(old, new):
    """The rows of `old`, those of each case in `new` replaced where the case stood; new cases
    follow."""
    ran = {case for case, _, _ in new}
    out, placed = [], set()
    for row in old:
        if row[0] not in ran:
            out.append(row)
        elif row[0] not in placed:
            out += [r for r in new if r[0] == row[0]]
            placed.add(row[0])
    return out + [r for r in new if r[0] not in placed]


def add_run(page, measured, peers, now, whole, pattern):
    """The page with the timings of one run: all of it replaced by a run of every family, or the
    families (with a pattern, the cases) that the run timed."""
    if whole or not page["table"]:
        return {**page, "table": measured, "bars": summary(measured), "peers": sorted(peers),
                "conditions": now, "notes": {}}
    table, bars, notes = dict(page["table"]), page["bars"], dict(page["notes"])
    for family, rows in measured.items():
        command = f"`scripts/bench {family}{f' {shlex.quote(pattern)}' if pattern else ''}`"
        at = f"at commit {now['commit']}, " if now.get("commit") else ""
        when = (f"{at}on {now['date']}, on {now['processor']}, with the {now['backend']} backend; "
                f"{loads(now)}")
        if pattern and family in table:
            ran = {case for case, _, _ in rows}
            notes[family] = [note for note in notes.get(family, [])
                             if not replaced(note, table[family], ran)] + [
                f"The cases that match `{pattern}` were timed again by {command} {when}."]
            table[family] = merge_cases(table[family], rows)
        else:
            table[family] = rows
            notes[family] = [f"Timed by {command} {when}, apart from the run that the head of the "
                             "page describes."]
        bars = replace_bars(bars, family, summary({family: table[family]}))
    named = {peer_key(p): p for p in page["peers"]} | {peer_key(p): p for p in peers}
    return {**page, "table": table, "bars": bars, "notes": notes, "peers": sorted(named.values())}


def write(docs, page, timings_changed):
    if page["families"]:
        (docs / "performance-model.svg").write_text(model_chart(page["families"]))
    chart_file = docs / "performance.svg"
    if page["table"] and timings_changed:
        chart_file.write_text(chart(charted(page["bars"])))
    elif not page["table"] and chart_file.exists():
        chart_file.unlink()  # No chart of timings that were not taken.
    (docs / "performance.md").write_text(report(page))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--page":
        docs = pathlib.Path(sys.argv[2])
        page = from_page(docs)
        bars = settled(page["bars"], page["table"])
        # The chart is drawn anew only where a mean changed: the page's means are rounded.
        changed, page["bars"] = bars != page["bars"], bars
        write(docs, page, changed)
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("docs", type=pathlib.Path)
    parser.add_argument("--model", type=pathlib.Path)
    parser.add_argument("--results", nargs="+", metavar=("DIR", "FAMILY"))
    choice = parser.add_mutually_exclusive_group()
    choice.add_argument("--whole", action="store_true", help="the run timed every family")
    choice.add_argument("--pattern", help="the run timed only the cases that match this")
    args = parser.parse_args()
    page = {"conditions": None, "peers": [], "bars": [], "table": {}, "notes": {}, "model": None,
            "families": None}
    if (args.docs / "performance.md").exists():
        page = from_page(args.docs)
    if args.model:
        model = json.loads(args.model.read_text())
        page = {**page, "model": model, "families": modelled(model)}
    measured = {}
    if args.results:
        results, families = pathlib.Path(args.results[0]), args.results[1:]
        measured = ratios(results, families)
    if measured:
        printed = [line for family in measured
                   if (results / f"{family}.txt").exists()
                   for line in (results / f"{family}.txt").read_text().splitlines()]
        peers = {line[len("peer: "):] for line in printed if line.startswith("peer: ")}
        backend = "native AVX-512" if results.parent.name == "release" else results.parent.name
        page = add_run(page, measured, peers, conditions_now(backend, printed, results.parent),
                       args.whole, args.pattern)
    write(args.docs, page, bool(measured))


if __name__ == "__main__":
    main()

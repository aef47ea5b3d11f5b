#!/usr/bin/env python3
"""Writes docs/performance.md and its charts from what scripts/bench left.

    performance.py RESULTS DOCS [MODEL]

RESULTS holds a FAMILY.json for each family that ran, and FAMILY.txt, its printed table, in which
the program names its peers on lines that start with "peer: ". A ratio is the peer's time over
ours: above 1 is faster. RESULTS is "-" where nothing was timed on the native backend. MODEL is
the file that `scripts/model --json` wrote: the static model of the inner loops, ours and the
peers', which the page shows in either case.
"""
import json
import math
import os
import pathlib
import platform
import re
import sys
from datetime import date


def processor():
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown processor"


def ratios(results):
    """{family: [(case, peer, ratio)]}, in the order of the runs."""
    table = {}
    for path in sorted(results.glob("*.json")):
        rows = []
        for run in json.loads(path.read_text()).get("benchmarks", []):
            for key, value in run.items():
                if key.startswith("to ") and isinstance(value, (int, float)) and value > 0:
                    case = re.sub(r"(/iterations:\d+)?(/manual_time)?$", "", run["name"])
                    rows.append((case, key[3:], float(value)))
        if rows:
            table[path.stem] = rows
    return table


def geometric_mean(values):
    return math.exp(sum(map(math.log, values)) / len(values))


def summary(table):
    """[(family, peer, geometric mean, cases)], one bar of the chart each."""
    bars = []
    for family, rows in table.items():
        peers = {}
        for _, peer, ratio in rows:
            peers.setdefault(peer, []).append(ratio)
        for peer, values in peers.items():
            bars.append((family, peer, geometric_mean(values), len(values)))
    return bars


def chart(bars):
    """A horizontal bar for each family and peer, on a logarithmic axis from 1/100 to 10."""
    low, high = math.log10(0.01), math.log10(10)
    left, width, height, top = 260, 480, 22, 30
    scale = lambda r: left + (math.log10(min(max(r, 0.01), 10)) - low) / (high - low) * width
    one = scale(1)
    total = top + height * len(bars) + 30
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 80}" height="{total}" '
        'font-family="sans-serif" font-size="12">',
        f'<text x="{left}" y="18">speed relative to the peer (geometric mean, log scale)</text>',
    ]
    for i, (family, peer, mean, _) in enumerate(bars):
        y = top + i * height
        x0, x1 = sorted((one, scale(mean)))
        colour = "#3a7d44" if mean >= 1 else "#b5543c"
        out.append(f'<text x="{left - 8}" y="{y + 15}" text-anchor="end">{family} to {peer}</text>')
        out.append(f'<rect x="{x0:.1f}" y="{y + 4}" width="{max(x1 - x0, 1):.1f}" height="{height - 8}" '
                   f'fill="{colour}"/>')
        out.append(f'<text x="{max(x1, one) + 6:.1f}" y="{y + 15}">{mean:.2f}</text>')
    axis = top + height * len(bars)
    for tick in (0.01, 0.1, 1, 10):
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


def model_chart(families):
    """Bars of the share of the FMA peak: each kernel that a peer has too, side by side with the
    peers', then the median of each family's kernels."""
    colours = {"this library": "#3a7d44", "OpenBLAS": "#4a6fa5", "BLIS": "#c28a2c"}
    groups = [(kernel, columns) for kernels in families.values()
              for kernel, columns in kernels.items() if len(columns) > 1]
    groups += [(f"{family}: median of {len(kernels)}",
                {"this library": {"share": median(c["this library"]["share"]
                                                  for c in kernels.values()
                                                  if "this library" in c)}})
               for family, kernels in families.items()
               if any("this library" in c for c in kernels.values())]
    left, width, bar, top = 300, 400, 12, 46
    rows = sum(len(columns) for _, columns in groups) + len(groups)
    total = top + bar * rows + 30
    scale = lambda share: left + min(max(share, 0), 1.1) / 1.1 * width
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 60}" height="{total}" '
        'font-family="sans-serif" font-size="11">',
        f'<text x="{left}" y="16">share of the FMA peak under the model (1 = two FMAs a cycle)</text>',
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
        "`scripts/model --ymm-loads`, the 0.93 of the main GEMM tiles becomes 1.00, as the peers' "
        "do), and it counts an FMA with a broadcast operand as two micro-ops against the "
        "four-wide dispatch, which the processor fuses into one. The share is "
        "of the FMA peak, two 512-bit FMAs a cycle, by the arithmetic the loop holds; for the "
        "sparse kernels, the normalizations and LRN, which are bound by memory or by division, it "
        "says little. The generated kernels are those that the convolution, batch normalization "
        "and LRN layers of the benchmarks' shapes generate; `bench/code_dump` writes them.",
        "",
        "![Modelled share of the FMA peak](performance-model.svg)",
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


def report(table, bars, peers, backend, model=None, families=None):
    if not table:
        lines = [
            "# Performance",
            "",
            f"Written by `scripts/bench` on {date.today().isoformat()}, on {processor()}, which has "
            "no AVX-512: nothing was timed, since the portable backend's speed is not the "
            "library's. The figures below are those of the static model alone; on a processor with "
            "AVX-512, `scripts/bench` adds the timed ratios against OpenBLAS, BLIS and FFTW.",
            "",
        ]
        return "\n".join(lines + model_report(model, families)) + "\n"
    lines = [
        "# Performance",
        "",
        f"Measured by `scripts/bench` on {date.today().isoformat()}, on {processor()}, with the "
        f"{backend} backend, one thread unless a case says otherwise; {load_report()}. "
        "A ratio is the peer's time over ours: "
        "above 1 the library is faster. `scripts/bench` rewrites this page and its chart.",
        "",
        "Peers:",
        "",
    ]
    lines += [f"- {peer}" for peer in peers] or ["- none named"]
    lines += ["", "![Ratios by family](performance.svg)", "", "| family | to | cases | geometric mean |",
              "|---|---|---:|---:|"]
    lines += [f"| {f} | {p} | {n} | {m:.2f} |" for f, p, m, n in bars]
    if model:
        lines += [""] + model_report(model, families)
    lines += ["", "## The timed cases"]
    for family, rows in table.items():
        lines += ["", f"### {family}", "", "| case | to | ratio |", "|---|---|---:|"]
        lines += [f"| `{case}` | {peer} | {ratio:.2f} |" for case, peer, ratio in rows]
    return "\n".join(lines) + "\n"


def load_report():
    """The load averages over 1, 5 and 15 minutes as the timing began, if scripts/bench said, and
    as the page is written."""
    now = " ".join(f"{x:.1f}" for x in os.getloadavg())
    before = os.environ.get("QEL_LOAD_BEFORE", "").split()
    if len(before) == 3:
        began = " ".join(f"{float(x):.1f}" for x in before)
        return (f"the load averages over 1, 5 and 15 minutes were {began} as the timing began "
                f"and {now} when the page was written")
    return f"the load averages over 1, 5 and 15 minutes were {now} when the page was written"


def main():
    results, docs = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    model = json.loads(pathlib.Path(sys.argv[3]).read_text()) if len(sys.argv) > 3 else None
    timed = sys.argv[1] != "-"
    table = ratios(results) if timed else {}
    printed = (line for path in results.glob("*.txt") for line in path.read_text().splitlines()) \
        if timed else ()
    peers = sorted({line[len("peer: "):] for line in printed if line.startswith("peer: ")})
    backend = "native AVX-512" if results.parent.name == "release" else results.parent.name
    families = modelled(model) if model else None
    if model:
        (docs / "performance-model.svg").write_text(model_chart(families))
    bars = summary(table)
    if table:
        (docs / "performance.svg").write_text(chart(bars))
    elif (docs / "performance.svg").exists():
        (docs / "performance.svg").unlink()  # No chart of timings that were not taken here.
    (docs / "performance.md").write_text(report(table, bars, peers, backend, model, families))


if __name__ == "__main__":
    main()

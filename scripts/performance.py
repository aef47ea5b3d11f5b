#!/usr/bin/env python3
"""Writes docs/performance.md and its chart from the results that scripts/bench left.

    performance.py RESULTS DOCS

RESULTS holds a FAMILY.json for each family that ran, and FAMILY.txt, its printed table, in which
the program names its peers on lines that start with "peer: ". A ratio is the peer's time over
ours: above 1 is faster.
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


def report(table, bars, peers, backend):
    lines = [
        "# Performance",
        "",
        f"Measured by `scripts/bench` on {date.today().isoformat()}, on {processor()}, with the "
        f"{backend} backend, one thread unless a case says otherwise; the load average was "
        f"{os.getloadavg()[0]:.1f} when the page was written. A ratio is the peer's time over ours: "
        "above 1 the library is faster. `scripts/bench` rewrites this page and its chart.",
        "",
        "Peers:",
        "",
    ]
    lines += [f"- {peer}" for peer in peers] or ["- none named"]
    lines += ["", "![Ratios by family](performance.svg)", "", "| family | to | cases | geometric mean |",
              "|---|---|---:|---:|"]
    lines += [f"| {f} | {p} | {n} | {m:.2f} |" for f, p, m, n in bars]
    for family, rows in table.items():
        lines += ["", f"## {family}", "", "| case | to | ratio |", "|---|---|---:|"]
        lines += [f"| `{case}` | {peer} | {ratio:.2f} |" for case, peer, ratio in rows]
    return "\n".join(lines) + "\n"


def main():
    results, docs = map(pathlib.Path, sys.argv[1:3])
    table = ratios(results)
    printed = (line for path in results.glob("*.txt") for line in path.read_text().splitlines())
    peers = sorted({line[len("peer: "):] for line in printed if line.startswith("peer: ")})
    backend = "native AVX-512" if results.parent.name == "release" else results.parent.name
    bars = summary(table)
    (docs / "performance.svg").write_text(chart(bars))
    (docs / "performance.md").write_text(report(table, bars, peers, backend))


if __name__ == "__main__":
    main()

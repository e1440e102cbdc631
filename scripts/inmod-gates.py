#!/usr/bin/env python3
"""Our module engine beside openmpt123 over whole corpus folders, four files at a time.

  scripts/inmod-gates.py [--bin build/native/bin/inmod_diff] [--rows FILE] FOLDER...

Runs inmod_diff on every file of the folders and prints the acceptance figures: files the
reference refuses are left out of the gates (ours must refuse or play them cleanly); a file
we refuse that the reference plays misses every gate. "Real songs" are the files whose
reference render lasts 30 s or more. --rows keeps every file's row for a closer look."""
import argparse
import os
import statistics
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ap = argparse.ArgumentParser()
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ap.add_argument("--bin", default=os.path.join(root, "build/native/bin/inmod_diff"))
ap.add_argument("--rows")
ap.add_argument("--jobs", type=int, default=4)
# An older inmod_diff prints no reference length: take it from a rows file of a newer run.
ap.add_argument("--ref-from")
ap.add_argument("folders", nargs="+")
a = ap.parse_args()

files = sorted(os.path.join(d, f) for d in a.folders for f in os.listdir(d)
               if os.path.isfile(os.path.join(d, f)) and not f.endswith(".md"))


known_ref = {}
if a.ref_from:
    for line in open(a.ref_from):
        path, row = line.rstrip("\n").split("\t", 1)
        if "not loaded" in row:
            known_ref[path] = float(row.split("(reference: ")[1].split(" ms")[0])
        else:
            known_ref[path] = float(row.split()[7])


def run(path):
    out = subprocess.run([a.bin, path], capture_output=True, text=True).stdout.splitlines()
    row = out[1] if len(out) > 1 else ""
    if "not loaded" in row:
        ref_ms = float(row.split("(reference: ")[1].split(" ms")[0]) if "(reference: " in row else known_ref[path]
        return dict(file=path, loaded=False, ref_ms=ref_ms, row=row)
    f = row.split()
    ref_ms = float(f[7]) if len(f) > 7 else known_ref[path]
    return dict(file=path, loaded=True, lr=float(f[1]), len_ms=float(f[2]), dlen=float(f[3]),
                snr=float(f[4]), loud=float(f[5]), lvl=float(f[6]), ref_ms=ref_ms, row=row)


with ThreadPoolExecutor(a.jobs) as ex:
    rows = list(ex.map(run, files))
if a.rows:
    with open(a.rows, "w") as out:
        for r in rows:
            out.write(r["file"] + "\t" + r["row"] + "\n")

gated = [r for r in rows if r["ref_ms"] > 0]
left_out = [r for r in rows if r["ref_ms"] <= 0]


def figures(label, rs):
    n = len(rs)
    if not n:
        return
    refused = [r for r in rs if not r["loaded"]]
    length = sum(1 for r in rs if r["loaded"] and abs(r["dlen"]) <= 20)
    loud = sum(1 for r in rs if r["loaded"] and r["loud"] >= 90)
    snr = [r["snr"] for r in rs if r["loaded"]]
    print(f"{label}: {n} files; refused {len(refused)}; length within 20 ms {length}/{n} "
          f"({100 * length / n:.1f} %); loudness >= 90 % of windows {loud}/{n} ({100 * loud / n:.1f} %); "
          f"median SNR {statistics.median(snr) if snr else 0:.1f} dB")
    for r in refused:
        print("  refused, reference plays it:", r["file"], "-", r["row"].split(":", 1)[-1].strip())


figures("all files the reference plays", gated)
figures("real songs (reference >= 30 s)", [r for r in gated if r["ref_ms"] >= 30000])
played = sum(1 for r in left_out if r["loaded"])
print(f"reference refuses {len(left_out)} files: we refuse {len(left_out) - played}, play {played}")

#!/usr/bin/env python3
"""Source-based coverage of the driver over the host tests and the fuzz inputs.

Run by the coverage build's target coverage-report (cmake/coverage.cmake). It
runs the host tests through CTest (all but the QEMU rig's, label e2e) and each
fuzz target once over its seeds, its committed corpus and its regression inputs
(-runs=0), every process
writing its own raw profile, merges them and writes into the output folder:

  html/          the driver's sources with line, region and branch counts
  report.txt     line, region and branch coverage per file (llvm-cov report)
  uncovered.txt  every driver line that nothing reached, as file:line ranges
  summary.txt    line and branch coverage per folder and in all (also printed)

The driver's folders are those its sources live in; hw/cpu_host.cpp is left
out, as it is the host tests' back end of the port and memory primitives (the
image has hw/cpu_firmware.cpp in its place, which the host never builds).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

DRIVER_FOLDERS = ("driver", "core", "display", "boot", "hw", "s3")
HOST_ONLY_FILES = (r"hw/cpu_host\.cpp$",)


def run(command, **kwargs):
    shown = [str(part) for part in command[:3]] + (["..."] if len(command) > 3 else [])
    print("+", " ".join(shown), flush=True)
    return subprocess.run([str(part) for part in command], check=True, **kwargs)


def run_tests(build, profiles):
    env = dict(os.environ, LLVM_PROFILE_FILE=str(profiles / "test-%p-%m.profraw"))
    run(["ctest", "--test-dir", build, "-LE", "e2e", "-j", "4", "--output-on-failure"], env=env)


def run_fuzz_targets(fuzz_targets, seeds, committed, work, profiles):
    for entry in fuzz_targets:
        name, binary = entry.split("=", 1)
        # libFuzzer keeps what it adds in its first corpus folder: an empty one
        # of its own, so that the seeds stay as the build wrote them.
        scratch = work / name
        scratch.mkdir(parents=True)
        corpora = [scratch, seeds / name]
        corpora += [folder / name for folder in committed if (folder / name).is_dir()]
        env = dict(os.environ, LLVM_PROFILE_FILE=str(profiles / f"fuzz-{name}-%p-%m.profraw"))
        run([binary, "-runs=0", f"-artifact_prefix={scratch}/", *corpora], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def llvm_cov_arguments(args, profile):
    objects = [obj for obj in args.object if Path(obj).exists()]
    arguments = [f"-instr-profile={profile}", objects[0]]
    for obj in objects[1:]:
        arguments += ["-object", obj]
    for pattern in HOST_ONLY_FILES:
        arguments.append(f"-ignore-filename-regex={pattern}")
    arguments += [str(args.source / folder) for folder in DRIVER_FOLDERS]
    return arguments


def folder_of(source, filename):
    return Path(filename).resolve().relative_to(source).parts[0]


def summary_table(source, export):
    totals = {folder: [0, 0, 0, 0] for folder in DRIVER_FOLDERS}
    for entry in export["data"][0]["files"]:
        summary = entry["summary"]
        counts = totals[folder_of(source, entry["filename"])]
        counts[0] += summary["lines"]["covered"]
        counts[1] += summary["lines"]["count"]
        counts[2] += summary["branches"]["covered"]
        counts[3] += summary["branches"]["count"]
    rows = [(f"{folder}/", *totals[folder]) for folder in DRIVER_FOLDERS]
    rows.append(("all", *(sum(column) for column in zip(*totals.values()))))

    def percent(covered, count):
        return f"{100.0 * covered / count:5.1f} %" if count else "    -  "

    lines = [f"{'folder':<10} {'lines':>15} {'':>7}   {'branches':>13} {'':>7}"]
    for name, line_hit, line_count, branch_hit, branch_count in rows:
        lines.append(f"{name:<10} {line_hit:>7} / {line_count:<5} {percent(line_hit, line_count)}   "
                     f"{branch_hit:>5} / {branch_count:<5} {percent(branch_hit, branch_count)}")
    return "\n".join(lines) + "\n"


def ranges_text(entries):
    return "".join(f"{name}:{first}" + (f"-{last}" if last != first else "") + (f"  {note}" if note else "") + "\n"
                   for name, first, last, note in sorted(entries))


def uncovered_report(source, lcov, export):
    """The runs of instrumented lines with a count of 0, the functions never
    entered and the branch directions never taken, as file:line entries."""
    lines, functions, branches = [], [], []
    for entry in export["data"][0]["files"]:
        filename = str(Path(entry["filename"]).resolve().relative_to(source))
        # Each branch: first line and column, last line and column, the
        # counts of its true and its false direction, then file IDs and kind.
        for line, column, _, _, true_count, false_count, *_ in entry["branches"]:
            for direction, count in (("true", true_count), ("false", false_count)):
                if count == 0:
                    branches.append((filename, line, line, f"column {column}: never {direction}"))
    filename, counts, starts, entered = None, {}, {}, {}
    for record in lcov.splitlines():
        if record.startswith("SF:"):
            filename = str(Path(record[3:]).resolve().relative_to(source))
            counts, starts, entered = {}, {}, {}
        elif record.startswith("DA:"):
            line, count = (int(field) for field in record[3:].split(",")[:2])
            counts[line] = max(counts.get(line, 0), count)
        elif record.startswith("FN:"):
            line, name = record[3:].split(",", 1)
            starts[name] = int(line)
        elif record.startswith("FNDA:"):
            count, name = record[5:].split(",", 1)
            entered[name] = entered.get(name, 0) + int(count)
        elif record == "end_of_record":
            run_start = run_end = None
            for line in sorted(counts) + [None]:
                if line is not None and counts[line] == 0:
                    run_start = line if run_start is None else run_start
                    run_end = line
                elif run_start is not None:
                    lines.append((filename, run_start, run_end, ""))
                    run_start = None
            for name, line in starts.items():
                if entered.get(name, 0) == 0:
                    functions.append((filename, line, line, name))
    if functions:
        names = [entry[3] for entry in functions]
        demangled = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
        if demangled.returncode == 0:
            functions = [(*entry[:3], name) for entry, name in zip(functions, demangled.stdout.splitlines())]
    return ("Lines no test or input reaches:\n" + ranges_text(lines) +
            "\nFunctions never entered:\n" + ranges_text(functions) +
            "\nBranch directions never taken:\n" + ranges_text(branches))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--output", type=Path, required=True)
    parser.add_argument("--llvm-profdata", default="llvm-profdata")
    parser.add_argument("--llvm-cov", default="llvm-cov")
    parser.add_argument("--seeds", type=Path, required=True)
    parser.add_argument("--corpus", type=Path, required=True, help="the committed corpus, a folder per target")
    parser.add_argument("--regressions", type=Path, required=True)
    parser.add_argument("--fuzz", action="append", default=[], help="name=binary of a fuzz target")
    parser.add_argument("--object", action="append", default=[], help="an instrumented executable")
    args = parser.parse_args()
    args.source = args.source.resolve()

    shutil.rmtree(args.output, ignore_errors=True)
    profiles = args.output / "profiles"
    profiles.mkdir(parents=True)
    run_tests(args.build, profiles)
    run_fuzz_targets(args.fuzz, args.seeds, [args.corpus, args.regressions], args.output / "fuzz-work", profiles)

    profile = args.output / "coverage.profdata"
    run([args.llvm_profdata, "merge", "-sparse", "-o", profile, *sorted(profiles.glob("*.profraw"))])
    shutil.rmtree(profiles)

    cov = llvm_cov_arguments(args, profile)
    run([args.llvm_cov, "show", "-format=html", f"-output-dir={args.output / 'html'}", "-show-branches=count",
         "-show-line-counts-or-regions", *cov])
    report = run([args.llvm_cov, "report", "-show-branch-summary", *cov], capture_output=True, text=True).stdout
    (args.output / "report.txt").write_text(report)
    lcov = run([args.llvm_cov, "export", "-format=lcov", *cov], capture_output=True, text=True).stdout
    export = json.loads(run([args.llvm_cov, "export", *cov], capture_output=True, text=True).stdout)
    (args.output / "uncovered.txt").write_text(uncovered_report(args.source, lcov, export))
    table = summary_table(args.source, export)
    (args.output / "summary.txt").write_text(table)

    print(f"\nDriver coverage over the host tests and the fuzz inputs ({args.output}):\n")
    print(table, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())

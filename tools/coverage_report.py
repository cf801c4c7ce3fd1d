#!/usr/bin/env python3
"""Source-based coverage of the driver over the host tests and the fuzz inputs.

Run by the coverage build's target coverage-report (cmake/coverage.cmake). It
runs the host tests through CTest (all but the QEMU rig's, label e2e) and each
fuzz target, of the release and of the debug build, once over its seeds, its
committed corpus and its regression inputs (-runs=0), every process writing its
own raw profile.

The host has the driver twice: the release library (the log's empty back end)
and the debug one (the debug UART's back end), which define the same functions.
Read together, llvm-cov would take one program's counts for the other's
functions. So each raw profile goes with the program that wrote it (by the
binary ID both carry), and the report is made twice, each from its own
programs and their profiles only:

  <output>/        the driver's folders over the release library's programs
  <output>/debug/  the sources only the debug library compiles (its back end of
                   the log) over the debug library's programs

Each holds:

  html/          the sources with line, region and branch counts
  report.txt     line, region and branch coverage per file (llvm-cov report)
  uncovered.txt  every line that nothing reached, as file:line ranges
  summary.txt    line and branch coverage per folder and in all (also printed)

The driver's folders are those its sources live in; hw/cpu_host.cpp is left
out, as it is the host tests' back end of the port and memory primitives (the
image has hw/cpu_firmware.cpp in its place, which the host never builds).
A function that llvm-cov finds counted under another hash than its own stops
the script: its counts would be those of another function of the same name.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

DRIVER_FOLDERS = ("driver", "core", "display", "boot", "hw", "s3")
HOST_ONLY_FILES = (r"hw/cpu_host\.cpp$",)


def run(command, **kwargs):
    shown = [str(part) for part in command[:3]] + (["..."] if len(command) > 3 else [])
    print("+", " ".join(shown), flush=True)
    return subprocess.run([str(part) for part in command], check=True, **kwargs)


MISMATCH_WARNING = re.compile(r"warning: (\d+) functions have mismatched data")
COLOUR = re.compile(r"\x1b\[[0-9;]*m")
HASH_MISMATCH = re.compile(r"hash-mismatch: No profile record found for '(.*)' with hash = 0x([0-9a-fA-F]+)$")


def unused_copies(args, objects, profile):
    """How many functions llvm-cov takes for mismatched over these programs
    and their profile, all of them copies that a program compiled but does
    not use: they have no counters (hash 0), and llvm-cov counts them as
    mismatched as soon as another program runs the function, whose copy has
    the counts. A function that the profile holds under another hash than its
    own (two functions of one name among the programs) ends the run: its
    figures would be another's."""
    # The listing of -dump goes to stderr, llvm-cov's own debug output to stdout.
    listing = run([args.llvm_cov, "report", "-dump", *llvm_cov_arguments(objects, profile, [])],
                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace").stderr
    unused, mismatched = 0, []
    for line in listing.splitlines():
        listed = HASH_MISMATCH.search(line)
        if listed and int(listed.group(2), 16) == 0:
            unused += 1
        elif listed:
            mismatched.append(listed.group(1))
    if mismatched:
        sys.exit(f"coverage_report: {len(mismatched)} functions counted under another hash than their own "
                 f"({', '.join(mismatched[:5])}): counts of one program read for another's code")
    return unused


def llvm_cov(args, unused, command, *arguments):
    """llvm-cov's output; a warning of more mismatched functions than the
    unused copies ends the run."""
    result = run([args.llvm_cov, command, *arguments], capture_output=True, text=True)
    stderr = COLOUR.sub("", result.stderr)
    warning = MISMATCH_WARNING.search(stderr)
    if (int(warning.group(1)) if warning else 0) != unused:
        sys.exit(f"coverage_report: llvm-cov {command}: {warning.group(0) if warning else 'no mismatched data'}, "
                 f"where {unused} unused copies of functions were listed")
    sys.stderr.write("".join(f"{line}\n" for line in stderr.splitlines()
                             if line.strip() and not MISMATCH_WARNING.search(line)))
    return result.stdout


def run_tests(build, profiles):
    env = dict(os.environ, LLVM_PROFILE_FILE=str(profiles / "test-%p-%m.profraw"))
    run(["ctest", "--test-dir", build, "-LE", "e2e", "-j", "4", "--output-on-failure"], env=env)


def run_fuzz_targets(fuzz_targets, seeds, committed, work, profiles):
    for entry in fuzz_targets:
        name, binary = entry.split("=", 1)
        program = Path(binary).name
        # libFuzzer keeps what it adds in its first corpus folder: an empty one
        # of its own, so that the seeds stay as the build wrote them.
        scratch = work / program
        scratch.mkdir(parents=True)
        corpora = [scratch, seeds / name]
        corpora += [folder / name for folder in committed if (folder / name).is_dir()]
        env = dict(os.environ, LLVM_PROFILE_FILE=str(profiles / f"fuzz-{program}-%p-%m.profraw"))
        run([binary, "-runs=0", f"-artifact_prefix={scratch}/", *corpora], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def build_id(args, binary):
    notes = run([args.llvm_readelf, "--notes", binary], capture_output=True, text=True).stdout
    ids = [line.split(":", 1)[1].strip() for line in notes.splitlines() if line.strip().startswith("Build ID:")]
    if len(ids) != 1:
        sys.exit(f"coverage_report: {binary} has no build ID to match its profiles by")
    return ids[0]


def profile_binary_ids(args, raw):
    shown = subprocess.run([args.llvm_profdata, "show", "--binary-ids", raw], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    return [line.strip() for line in shown[shown.index("Binary IDs: ") + 1:] if line.strip()]


def programs_and_profiles(args, raws):
    """For each set of programs (release, debug): those of them that ran, and
    their raw profiles. A program that never ran is left out of the report: it
    adds no count, and llvm-cov would take its functions for mismatched ones
    where the others ran functions of the same name (main). A profile that no
    program of either set wrote is a fault of the build, not left out."""
    owner = {build_id(args, binary): (name, binary) for name, objects in (("release", args.object),
                                                                         ("debug", args.debug_object))
             for binary in objects}
    groups = {"release": ([], []), "debug": ([], [])}
    with ThreadPoolExecutor(max_workers=8) as pool:
        for raw, ids in zip(raws, pool.map(lambda raw: profile_binary_ids(args, raw), raws)):
            if len(ids) != 1 or ids[0] not in owner:
                sys.exit(f"coverage_report: {raw.name} comes from no program of the report (binary IDs {ids})")
            name, binary = owner[ids[0]]
            ran, profiles = groups[name]
            if binary not in ran:
                ran.append(binary)
            profiles.append(raw)
    for name, objects in (("release", args.object), ("debug", args.debug_object)):
        idle = [Path(binary).name for binary in objects if binary not in groups[name][0]]
        print(f"{name} programs that ran no test nor input: {', '.join(idle) or 'none'}")
    return groups


def merge_profiles(args, raws, profile):
    listing = profile.with_suffix(".inputs")
    listing.write_text("".join(f"{raw}\n" for raw in raws))
    run([args.llvm_profdata, "merge", "-sparse", f"--input-files={listing}", "-o", profile])
    listing.unlink()


def llvm_cov_arguments(objects, profile, sources):
    arguments = [f"-instr-profile={profile}", objects[0]]
    for obj in objects[1:]:
        arguments += ["-object", obj]
    for pattern in HOST_ONLY_FILES:
        arguments.append(f"-ignore-filename-regex={pattern}")
    return arguments + [str(source) for source in sources]


def folder_of(source, filename):
    return Path(filename).resolve().relative_to(source).parts[0]


def mapped_files(source, export):
    return {str(Path(entry["filename"]).resolve().relative_to(source)) for entry in export["data"][0]["files"]}


def summary_table(source, export):
    """Line and branch figures per driver folder the report holds files of."""
    totals = {}
    for entry in export["data"][0]["files"]:
        summary = entry["summary"]
        counts = totals.setdefault(folder_of(source, entry["filename"]), [0, 0, 0, 0])
        counts[0] += summary["lines"]["covered"]
        counts[1] += summary["lines"]["count"]
        counts[2] += summary["branches"]["covered"]
        counts[3] += summary["branches"]["count"]
    rows = [(f"{folder}/", *totals[folder]) for folder in DRIVER_FOLDERS if folder in totals]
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



def write_report(args, objects, profile, sources, output):
    """The report of the given sources over the given programs and their
    merged profile, into output; its summary table and llvm-cov's export."""
    unused = unused_copies(args, objects, profile)
    cov = llvm_cov_arguments(objects, profile, sources)
    output.mkdir(parents=True, exist_ok=True)
    llvm_cov(args, unused, "show", "-format=html", f"-output-dir={output / 'html'}", "-show-branches=count",
             "-show-line-counts-or-regions", *cov)
    (output / "report.txt").write_text(llvm_cov(args, unused, "report", "-show-branch-summary", *cov))
    lcov = llvm_cov(args, unused, "export", "-format=lcov", *cov)
    export = json.loads(llvm_cov(args, unused, "export", *cov))
    (output / "uncovered.txt").write_text(uncovered_report(args.source, lcov, export))
    table = summary_table(args.source, export)
    (output / "summary.txt").write_text(table)
    print(f"  ({unused} unused copies of functions that other programs run, which llvm-cov takes for mismatched)")
    return table, export


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--output", type=Path, required=True)
    parser.add_argument("--llvm-profdata", default="llvm-profdata")
    parser.add_argument("--llvm-cov", default="llvm-cov")
    parser.add_argument("--llvm-readelf", default="llvm-readelf")
    parser.add_argument("--seeds", type=Path, required=True)
    parser.add_argument("--corpus", type=Path, required=True, help="the committed corpus, a folder per target")
    parser.add_argument("--regressions", type=Path, required=True)
    parser.add_argument("--fuzz", action="append", default=[], help="name=binary of a fuzz target, either build")
    parser.add_argument("--object", action="append", default=[], help="a program of the release driver library")
    parser.add_argument("--debug-object", action="append", default=[], help="a program of the debug driver library")
    args = parser.parse_args()
    args.source = args.source.resolve()

    shutil.rmtree(args.output, ignore_errors=True)
    profiles = args.output / "profiles"
    profiles.mkdir(parents=True)
    run_tests(args.build, profiles)
    run_fuzz_targets(args.fuzz, args.seeds, [args.corpus, args.regressions], args.output / "fuzz-work", profiles)
    groups = programs_and_profiles(args, sorted(profiles.glob("*.profraw")))
    (release_programs, release_raws), (debug_programs, debug_raws) = groups["release"], groups["debug"]
    release_profile, debug_profile = args.output / "release.profdata", args.output / "debug.profdata"
    merge_profiles(args, release_raws, release_profile)
    merge_profiles(args, debug_raws, debug_profile)
    shutil.rmtree(profiles)

    driver_folders = [args.source / folder for folder in DRIVER_FOLDERS]
    release_table, release_export = write_report(args, release_programs, release_profile, driver_folders,
                                                 args.output)
    # What only the debug library compiles: the driver files its programs map
    # and the release programs do not.
    debug_files = mapped_files(args.source, json.loads(llvm_cov(
        args, unused_copies(args, debug_programs, debug_profile), "export", "-summary-only",
        *llvm_cov_arguments(debug_programs, debug_profile, driver_folders))))
    debug_only = sorted(debug_files - mapped_files(args.source, release_export))
    if not debug_only:
        sys.exit("coverage_report: the debug programs map no driver source that the release programs do not")
    debug_table, _ = write_report(args, debug_programs, debug_profile, [args.source / name for name in debug_only],
                                  args.output / "debug")

    print(f"\nDriver coverage over the host tests and the fuzz inputs ({args.output}):\n")
    print(release_table, end="")
    print(f"\nThe debug library's own sources ({', '.join(debug_only)}) over its programs ({args.output / 'debug'}):\n")
    print(debug_table, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The summary at the end of a test run (scripts/run-tests.sh): each pass's
counts, the name of every test that failed in any pass, and one closing line,
"Summary: N passed, N failed, N skipped", the whole run's. Under the name
of each test that failed, what it printed where it failed (its failed
expectations, or the end of its output), so that a run's last lines are
enough to tell why. Exits 1 when any test failed, or a pass failed outside
its tests (a build, ctest itself).

Reads the file of passes run-tests.sh writes, one line each, tab-separated:
name, kind, results, status, note. Kind "junit": results is ctest's JUnit
file; "lines": a file of lines "passed NAME" or "failed NAME"; "none": no
results, the note says what failed.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

# ctest's reason for a case that did not run because it skipped itself (a
# gtest case that called GTEST_SKIP); any other (a missing program, a failed
# fixture) ctest counts as a failure.
SKIPPED_ITSELF = "SKIP_REGULAR_EXPRESSION_MATCHED"


# A failed expectation of GoogleTest starts "file.cpp:123: Failure"; the
# lines after it say what was expected and what was seen.
FAILURE_START = re.compile(r"^.*:\d+: Failure$")
# The most lines shown for one failed test.
SHOWN_LINES = 40


def failure_excerpt(output):
    """The lines of a failed test's output that say why: each failed
    expectation up to GoogleTest's next line of its own (those begin with
    "["), or, with none, the output's last lines."""
    lines = output.splitlines()
    shown = []
    inside = False
    for line in lines:
        if FAILURE_START.match(line):
            inside = True
        elif line.startswith("["):
            inside = False
        if inside:
            shown.append(line)
    if not shown:
        shown = lines[-SHOWN_LINES // 2:]
    if len(shown) > SHOWN_LINES:
        shown = shown[:SHOWN_LINES] + [f"… and {len(shown) - SHOWN_LINES} lines more"]
    return shown


def junit_cases(path):
    """(name, outcome, output) of each case in ctest's JUnit file."""
    cases = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        status = case.get("status")
        if status == "run":
            outcome = "passed"
        elif status == "disabled":
            outcome = "skipped"
        elif status == "notrun":
            skipped = case.find("skipped")
            reason = skipped.get("message") if skipped is not None else ""
            outcome = "skipped" if reason == SKIPPED_ITSELF else "failed"
        else:
            outcome = "failed"
        output = case.findtext("system-out") or ""
        cases.append((case.get("name"), outcome, output))
    return cases


def line_cases(path):
    cases = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            outcome, _, name = line.strip().partition(" ")
            if name:
                cases.append((name, outcome, ""))
    return cases


def main(passes_file):
    # The passes in their order, those of one name (the decimal comma's two
    # runs of ctest) together.
    passes = {}
    try:
        with open(passes_file, encoding="utf-8") as records:
            lines = [line.rstrip("\n").split("\t") for line in records if line.strip()]
    except FileNotFoundError:
        lines = []
    for name, kind, results, status, note in lines:
        counts = passes.setdefault(name, {"passed": 0, "failed": 0, "skipped": 0, "failures": []})
        cases = []
        problem = note
        try:
            if kind == "junit":
                cases = junit_cases(results)
            elif kind == "lines":
                cases = line_cases(results)
        except (OSError, ElementTree.ParseError) as error:
            problem = f"its results could not be read ({error})"
        for case, outcome, output in cases:
            counts[outcome if outcome in counts else "failed"] += 1
            if outcome not in ("passed", "skipped"):
                counts["failures"].append((case, failure_excerpt(output)))
        # A pass that ended badly with no case failed: what failed around them.
        if not problem and int(status or 0) != 0 and not any(outcome == "failed" for _, outcome, _ in cases):
            problem = f"it ended with status {status} with no test failed"
        if problem:
            counts["failed"] += 1
            counts["failures"].append((f"({problem})", []))

    print()
    print("== The test run")
    if not passes:
        print("No pass of tests ran.")
    for name, counts in passes.items():
        print(f"{name} pass — {counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped")
    failures = [(name, case) for name, counts in passes.items() for case in counts["failures"]]
    if failures:
        print("Failed:")
        for name, (case, excerpt) in failures:
            print(f"  {name} pass: {case}")
            for line in excerpt:
                print(f"    | {line}")
    total = {key: sum(counts[key] for counts in passes.values()) for key in ("passed", "failed", "skipped")}
    print(f"Summary: {total['passed']} passed, {total['failed']} failed, {total['skipped']} skipped")
    return 1 if total["failed"] or not passes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

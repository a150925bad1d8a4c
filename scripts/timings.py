#!/usr/bin/env python3
"""Where the time of a build and its test run went: the ten slowest tests of the last ctest run
(its JUnit file) and the ten slowest compile steps of the build folder (ninja's log).

    scripts/timings.py BUILD_FOLDER [--count N]
"""
import argparse
import os
import xml.etree.ElementTree as ET


def slowest_tests(path, count):
    if not os.path.exists(path):
        return None
    cases = [(float(case.get("time", 0)), case.get("name"), case.get("status", ""))
             for case in ET.parse(path).getroot().iter("testcase")]
    return len(cases), sum(t for t, _, _ in cases), sorted(cases, reverse=True)[:count]


def slowest_steps(path, count):
    """Ninja's log holds every step it ran, newest last; a step built again replaces its entry."""
    if not os.path.exists(path):
        return None
    steps = {}
    with open(path) as log:
        for line in log:
            if line.startswith("#"):
                continue
            start, end, _, output, _ = line.rstrip("\n").split("\t")
            if output.endswith((".o", ".obj", ".gch", ".pch")):
                steps[output] = (int(end) - int(start)) / 1000
    ranked = sorted(((seconds, output) for output, seconds in steps.items()), reverse=True)
    return len(steps), sum(steps.values()), ranked[:count]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--count", type=int, default=10)
    args = parser.parse_args()
    tests = slowest_tests(os.path.join(args.build, "test-results.xml"), args.count)
    if tests:
        number, total, ranked = tests
        print(f"timings: {number} tests, {total:.0f} s in all; the slowest:")
        for seconds, name, status in ranked:
            print(f"  {seconds:7.1f} s  {name}" + (f"  ({status})" if status not in ("", "run") else ""))
    steps = slowest_steps(os.path.join(args.build, ".ninja_log"), args.count)
    if steps:
        number, total, ranked = steps
        print(f"timings: {number} compile steps, {total:.0f} s of compiler time; the slowest:")
        for seconds, output in ranked:
            print(f"  {seconds:7.1f} s  {output}")


if __name__ == "__main__":
    main()

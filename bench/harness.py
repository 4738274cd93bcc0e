"""Timing helpers shared by the benchmark scripts.

Machines here are shared and noisy, so every figure is the best of several
repeats and is printed next to references measured in the same run."""
import pathlib
import sys
import timeit

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The host application's stand-in components, which mindlock imports (the
# package ships none), and the tests' helpers the benchmarks share: the
# substitute platform and the table of public calls.
sys.path.append(str(ROOT / "host_defaults"))
sys.path.append(str(ROOT / "tests" / "python"))


def per_call_ns(fn, *, repeat=5):
    """Best time of one call of fn(), in nanoseconds."""
    timer = timeit.Timer(fn)
    number, _ = timer.autorange()
    best = min(timer.repeat(repeat=repeat, number=number))
    return best / number * 1e9


def noop():
    pass


def report(title, rows, reference_name, reference_ns):
    """rows: (name, ns per call, target ratio or None); ratios are against the reference."""
    print(f"\n{title}")
    print(f"  {'reference: ' + reference_name:<58} {reference_ns:10.1f} ns")
    for name, ns, target in rows:
        ratio = ns / reference_ns
        verdict = "" if target is None else ("  ok" if ratio <= target else f"  OVER target {target:g}x")
        print(f"  {name:<58} {ns:10.1f} ns  {ratio:6.2f}x{verdict}")

"""Timing helper shared by the benchmarks' Pillow scripts."""
import time


def best_of(repeats, fn):
    """The best of repeats runs of fn, in seconds."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best

"""The in-process benchmarks (Google Benchmark) and the machine's limits."""

import json
import os
import subprocess
import sys

# The benchmarks of the module's own work, of the PNG encoder and of the machine's limits; the
# sibling filters' benchmarks (Ghostscript rendering and the like) are left to scripts/bench.sh.
BENCHES = ("save_bench", "load_bench", "sizes_bench", "limits_bench", "png_bench")


def run_benchmarks(build, work):
    """The benchmarks above, median of three repetitions each: {name: record}."""
    results = {}
    bin_dir = os.path.join(build, "bin")
    env = dict(os.environ, TMPDIR=work)
    for name in BENCHES:
        if not os.path.exists(os.path.join(bin_dir, name)):
            print("compare: %s not built, skipped" % name, file=sys.stderr)
            continue
        argv = [os.path.join(bin_dir, name), "--benchmark_format=json",
                "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"]
        proc = subprocess.run(argv, capture_output=True, text=True, env=env)
        if proc.returncode != 0:
            print("compare: %s failed: %s" % (name, proc.stderr[-300:]), file=sys.stderr)
            continue
        for b in json.loads(proc.stdout)["benchmarks"]:
            if b.get("aggregate_name") != "median":
                continue
            b["binary"] = name
            results[b["run_name"]] = b
    return results


def bench_rate(results, name):
    b = results.get(name)
    if b is None or "bytes_per_second" not in b:
        return None
    return b["bytes_per_second"] / 1e6


def limits_for(results, width, height):
    key = "/width:%d/height:%d/real_time" % (width, height)
    return {
        "memcpy": bench_rate(results, "BM_memcpyBandwidth" + key),
        "encode": bench_rate(results, "BM_plainHexEncodeLoop" + key),
        "encode_file": bench_rate(results, "BM_plainHexEncodeToFile" + key),
        "decode": bench_rate(results, "BM_plainHexDecodeLoop" + key),
        "decode_file": bench_rate(results, "BM_plainHexDecodeFromFile" + key),
    }

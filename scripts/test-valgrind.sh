#!/usr/bin/env bash
# Builds the test suite into build-valgrind/ (or $VALGRIND_BUILD_DIR) and runs every test under
# valgrind's memcheck: any invalid access, use of an uninitialised value, or definitely lost
# block fails the test. Suppressions for the libraries the sibling filters run on are in
# tests/sanitizers/valgrind.supp. Child processes that a test starts run without valgrind.
#
#   scripts/test-valgrind.sh [CTEST_REGEX]     only the tests whose names match
#   VALGRIND_JOBS=N                            tests at once (default: the number of CPUs)
#
# Slow (each test starts its own valgrind); not part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VALGRIND_BUILD_DIR:-build-valgrind}
BUILD_DIR=$build_dir scripts/build.sh -DEPS_WERROR=ON
regex=${1:-}

# Left out: a test that counts the process's own read system calls, to which valgrind's own
# reads add.
exclude='^KernelTest\.ByteReadsWithAStepBackAfterEachStayInTheBuffer$'
ctest --test-dir "$build_dir" --show-only=json-v1 ${regex:+-R "$regex"} -E "$exclude" \
  >"$build_dir/tests.json"
python3 - "$build_dir" "$PWD/tests/sanitizers/valgrind.supp" "${VALGRIND_JOBS:-$(nproc)}" <<'PYTHON'
import concurrent.futures
import json
import os
import subprocess
import sys

build_dir, suppressions, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(os.path.join(build_dir, "tests.json")) as listing:
    tests = json.load(listing)["tests"]
logs = os.path.join(build_dir, "valgrind")
os.makedirs(logs, exist_ok=True)
valgrind = ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
            "--errors-for-leak-kinds=definite", "--show-leak-kinds=definite",
            "--track-origins=yes", "--suppressions=" + suppressions, "--quiet"]


def run(numbered):
    number, test = numbered
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    environment = dict(os.environ)
    for setting in properties.get("ENVIRONMENT", []):
        name, _, value = setting.partition("=")
        environment[name] = value
    plain = "".join(c if c.isalnum() else "_" for c in test["name"])[:100]
    log = os.path.join(logs, f"{number:04d}-{plain}.log")
    # Under valgrind a test runs some 30 times slower than its own time limit allows for.
    timeout = 30 * float(properties.get("TIMEOUT", 300))
    try:
        with open(log, "w") as out:
            status = subprocess.run(valgrind + ["--log-fd=2"] + test["command"], stdout=out,
                                    stderr=subprocess.STDOUT, env=environment, timeout=timeout,
                                    cwd=properties.get("WORKING_DIRECTORY")).returncode
    except subprocess.TimeoutExpired:
        status = "timeout"
    return test["name"], status, log


failed = []
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for name, status, log in pool.map(run, enumerate(tests)):
        if status != 0:
            failed.append(name)
            print(f"valgrind: FAILED ({status}) {name}: see {log}", flush=True)
print(f"valgrind: {len(tests) - len(failed)} of {len(tests)} tests clean")
sys.exit(1 if failed else 0)
PYTHON

#!/usr/bin/env bash
# The full test run: installs what is missing, builds warnings-clean, starts
# the test database servers and runs every test, then repeats the unit tests
# under AddressSanitizer+UBSan, the thread tests under ThreadSanitizer, and
# runs each fuzz target.  Prints a summary; exits non-zero if any step failed.
#
# Knobs (environment): TALVIK_FUZZ_SECONDS (30 per fuzz target),
# TALVIK_TEST_TIMEOUT (default time limit of one test, 600 s),
# TALVIK_RUN_DIR, TALVIK_MARIADB_PORT, TALVIK_POSTGRES_PORT (scripts/db/env.sh),
# CMAKE_BUILD_PARALLEL_LEVEL (build and test jobs, default: the number of cores).
set -uo pipefail
exec </dev/null

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo" || exit 1

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
fuzz_seconds=${TALVIK_FUZZ_SECONDS:-30}
test_timeout=${TALVIK_TEST_TIMEOUT:-600}

results=()
failed=0
started_all=$SECONDS

banner() { printf '\n==== %s ====\n' "$*"; }

# step <name> <command...>: runs one step, records its outcome and time.
step() {
  local name=$1 t0=$SECONDS rc
  shift
  banner "$name"
  "$@"
  rc=$?
  if ((rc == 0)); then
    results+=("PASS  $(printf '%4ds' $((SECONDS - t0)))  $name")
  else
    results+=("FAIL  $(printf '%4ds' $((SECONDS - t0)))  $name (exit $rc)")
    failed=1
  fi
  return "$rc"
}

skip() {
  results+=("SKIP         $1 ($2)")
  failed=1
}

summary() {
  banner "summary"
  printf '%s\n' "${results[@]}"
  printf 'total time: %ds\n' $((SECONDS - started_all))
  if ((failed)); then
    printf 'RESULT: FAILED\n'
  else
    printf 'RESULT: PASSED\n'
  fi
}

# Sanitizer run-times of gcc 12 / clang 14 cannot map their shadow memory
# when the kernel randomises mmap addresses with more than 28 bits; running
# without address randomisation avoids that where the kernel allows it.
norand=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  norand=(setarch "$(uname -m)" -R)
fi

# Lists the targets of a configured build whose names match a pattern.
targets_matching() {
  ninja -C "$1" -t targets all 2>/dev/null | sed -n -E "s/^($2): phony\$/\1/p" | sort -u
}

# Configures a build and builds only the targets matching a pattern; fails
# when no target matches.
build_targets() {
  local dir=$1 pattern=$2
  shift 2
  TALVIK_CONFIGURE_ONLY=1 bash scripts/build.sh "$dir" "$@" || return
  local targets
  mapfile -t targets < <(targets_matching "$dir" "$pattern")
  if ((${#targets[@]} == 0)); then
    echo "no targets match $pattern" >&2
    return 1
  fi
  "${norand[@]}" cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
}

# A selection that holds no test fails the step (CTest's own default
# outside script mode is to succeed).
ctest_run() {
  ctest --output-on-failure --no-tests=error --timeout "$test_timeout" "$@"
}

# The same without address randomisation, for sanitizer builds.
ctest_run_sanitized() {
  "${norand[@]}" ctest --output-on-failure --no-tests=error --timeout "$test_timeout" "$@"
}

build_fuzzers() {
  CC=clang CXX=clang++ build_targets build-fuzz 'fuzz_[A-Za-z0-9_]+' -DTALVIK_WERROR=OFF \
    -DTALVIK_BUILD_FUZZERS=ON -DTALVIK_SANITIZE="address;undefined"
}

step "install dependencies" bash scripts/install-deps.sh || { summary; exit 1; }

# shellcheck source=db/env.sh
source scripts/db/env.sh
trap 'bash scripts/db/stop.sh >/dev/null 2>&1 || true' EXIT
trap 'exit 130' INT TERM

# The main build is RelWithDebInfo without its -DNDEBUG, so that the
# assertions are checked in the database tests, the soak and the valgrind
# run, which only this build runs (the sanitizer builds are Debug builds and
# check them anyway).  No build of its own, so no time is added.
# It is configured for the /usr prefix, as the Debian packages are, so that
# the package test packs this build instead of compiling one of its own.
main_build_flags=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g"
  "-DCMAKE_INSTALL_PREFIX=/usr")
if step "build (gcc, -Werror, everything)" bash scripts/build.sh build -DTALVIK_BUILD_BENCHMARKS=ON \
  "${main_build_flags[@]}"; then
  step "start database servers" bash scripts/db/start.sh
  step "tests (all but database)" ctest_run --test-dir build -j "$jobs" -LE "database|faults"
  # One at a time: some of these kill and restart the database servers.
  step "database tests" ctest_run --test-dir build -j 1 -L database
  # About two minutes: firings from four threads while the servers are
  # killed and started again ten times each.
  step "soak with server faults (short)" bash scripts/soak.sh short build
  step "valgrind over the demo's run --once" bash scripts/valgrind.sh build
else
  skip "tests (all but database)" "build failed"
  skip "database tests" "build failed"
  skip "soak with server faults (short)" "build failed"
  skip "valgrind over the demo's run --once" "build failed"
fi

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Sanitizer builds are compiled at -O1 with line tables only: several times
# faster to build than the optimised build with full debug information, which
# keeps a run on a two-core machine well inside its time, and still enough
# for the sanitizers' reports to name files and lines.
sanitizer_build_type=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1")

# The integration tests run here too: they load the sanitized plug-in, so a
# leak or overrun behind the entry points shows up as well; so does the
# reference host, whose tests run it as a program (refhost_tests), and the
# fault injection (its shim and program).
if step "build (address+undefined sanitizers, unit, integration and fault tests)" \
  build_targets build-asan \
    'unit_[A-Za-z0-9_]+|integration_tests|talvik|talvik-host|refhost_tests|fault_injection_tests|talvik_odbc_fault_shim' \
    -DTALVIK_WERROR=OFF -DTALVIK_SANITIZE="address;undefined" "${sanitizer_build_type[@]}"; then
  step "unit and integration tests under address+undefined sanitizers" \
    ctest_run_sanitized --test-dir build-asan -j "$jobs" -L 'unit|integration'
  # Every ODBC call of a firing and of a connect failed in turn (the shim is
  # loaded before the driver manager); a few minutes, on the test servers.
  step "ODBC fault injection under address+undefined sanitizers" \
    ctest_run_sanitized --test-dir build-asan -j 1 -L faults
else
  skip "unit and integration tests under address+undefined sanitizers" "build failed"
  skip "ODBC fault injection under address+undefined sanitizers" "build failed"
fi

# The thread tests carry the label "threads" (tests/CMakeLists.txt says
# which); the target thread_tests builds the programs that hold them.
export TSAN_OPTIONS=second_deadlock_stack=1
if step "build (thread sanitizer, thread tests)" \
  build_targets build-tsan 'thread_tests' -DTALVIK_WERROR=OFF -DTALVIK_SANITIZE=thread \
    "${sanitizer_build_type[@]}"; then
  step "thread tests under thread sanitizer" ctest_run_sanitized --test-dir build-tsan -j "$jobs" -L threads
else
  skip "thread tests under thread sanitizer" "build failed"
fi

if step "build (clang, fuzz targets)" build_fuzzers; then
  # One target per core at a time: each still gets its full time, and a
  # two-core machine spends half as long here.
  step "fuzz targets, ${fuzz_seconds}s each" env TALVIK_FUZZ_JOBS="${TALVIK_FUZZ_JOBS:-$jobs}" \
    bash scripts/fuzz.sh "$fuzz_seconds" build-fuzz
else
  skip "fuzz targets" "build failed"
fi

step "stop database servers" bash scripts/db/stop.sh
summary
exit "$failed"

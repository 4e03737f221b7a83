"""tools/mutate --generate: the faults the operators make (faults.py), each run against the unit
tests that cover its line.

Three steps, all in build-mutate/ (a scratch copy of the tree; ccache keeps the rebuilds short):

1. The coverage map (build-mutate/coverage/): the tree built once with -fsanitize-coverage=trace-pc
   (trace_pc.c records every basic block a process runs, children and attach.exe included), each
   unit test run alone, its blocks turned into lines through the debug line table. The map also
   keeps each test's own time; it is built again only when the tree changed.
2. The faults: every operator over every line of the files (or, with --base, the lines changed
   since that commit), less those judged equivalent in NAME.equivalent beside the code; --sample
   takes a seeded part of them, chosen by a hash of what each fault changes, so that a fault in
   the sample stays in it while others come and go.
3. The run: WORKERS scratch builds without instrumentation (build-mutate/gen/wN/), each taking
   the next fault: put it in, rebuild, run the tests that cover its line with a timeout of ten
   times their own time (a hang is caught), put it back. A fault that does not compile is
   counted apart; one that no test covers is a survivor without a run (only its object is
   built, to see that it compiles).
"""
import array
import bisect
import fcntl
import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import faults as fault_ops  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
SCRATCH = ROOT / "build-mutate"
COVERAGE = SCRATCH / "coverage"
RUNTIME_SOURCE = pathlib.Path(__file__).resolve().parent / "trace_pc.c"
UNIT = "tests/unit_tests"
PROGRAMS = {"unit_tests": "tests/unit_tests", "attach.exe": "attach.exe"}
COVERAGE_FORMAT = "4"  # counted up when the map is made another way, so a stored one is made again
TABLE_BYTES = (1 << 20) * 8  # SLOTS in trace_pc.c
TIMEOUT_FACTOR = 10
SANITIZED_FACTOR = 4  # the sanitizers' build runs a test about this much slower
TIMEOUT_FLOOR = 3.0  # seconds: what starting the test program costs, before its first test
TEST_TIMEOUT_FLOOR = 1.0  # seconds: the least time a test is given

# The areas whose generated faults must be caught (and whose changed lines the CI sample draws
# from): attach.exe, the outbound and its spool, the queue, the access rules, opening beneath a
# directory, attach.ini, the nodelist's diffs and CRC, the text service.
AREAS = ["src/attach/attach_main.cpp", "src/attach/privilege.cpp", "src/attach/queue_commands.cpp",
         "src/outbound/outbound.cpp", "src/outbound/queue.cpp", "src/outbound/access.cpp", "src/outbound/beneath.cpp",
         "src/outbound/attach_ini.cpp", "src/nodelist/nodelist.cpp", "src/base/unicode_text.cpp"]


def say(*args):
    print(*args, flush=True)


def fail(message):
    """The run could not be made (a build, a file that cannot be read): exit status 2, apart from
    1, which says that faults survived."""
    print(f"tools/mutate: {message}", file=sys.stderr, flush=True)
    sys.exit(2)


def lock(path, wait):
    """An flock on path, held as long as the process lives; None when another run holds it."""
    path.parent.mkdir(parents=True, exist_ok=True)
    handle = open(path, "w")
    try:
        fcntl.flock(handle, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
    except BlockingIOError:
        handle.close()
        return None
    return handle


# --- the scratch trees -------------------------------------------------------------------------

def tree_files():
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                         check=True, capture_output=True).stdout.decode().split("\0")
    return [n for n in out if n and (ROOT / n).is_file()]


def sync_tree(target_root, names):
    """Copies the files that differ, with a fresh time stamp (see the hand lists' sync)."""
    for name in names:
        source, target = ROOT / name, target_root / name
        data = source.read_bytes()
        if target.exists() and target.read_bytes() == data:
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
        shutil.copymode(source, target)


def tree_hash(names):
    """What the tests and their verdicts depend on: the tree but the tools, the packaging and the
    documents (a change to this tool or to a README keeps the coverage map and the verdicts)."""
    h = hashlib.sha256()
    for name in sorted(names):
        if name.startswith(("tools/", "debian/", ".ci/")) or name.endswith((".md", ".equivalent", ".mutations")):
            continue
        h.update(name.encode() + b"\0" + (ROOT / name).read_bytes() + b"\0")
    h.update(RUNTIME_SOURCE.read_bytes() + COVERAGE_FORMAT.encode())
    return h.hexdigest()


def launcher():
    return ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"] if shutil.which("ccache") else []


def configure(tree, build, cxx_flags, linker_flags="", options=()):
    args = ["cmake", "-S", str(tree), "-B", str(build), "-G", "Ninja", "-DZELKOR_TESTS=ON", "-DZELKOR_BENCH=OFF",
            "-DCMAKE_BUILD_TYPE=Debug", f"-DCMAKE_CXX_FLAGS_DEBUG={cxx_flags}",
            f"-DCMAKE_EXE_LINKER_FLAGS={linker_flags}", *options] + launcher()
    run = subprocess.run(args, capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"cmake failed in {build}:\n{run.stdout[-2000:]}{run.stderr[-2000:]}")


def build(build_dir, jobs, target="unit_tests"):
    return subprocess.run(["ninja", "-C", str(build_dir), f"-j{jobs}", target], capture_output=True, text=True)


def list_tests(binary, cwd):
    out = subprocess.run([str(binary), "--gtest_list_tests"], capture_output=True, text=True, cwd=cwd,
                         check=True).stdout
    tests, suite = [], None
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split()[0]
        else:
            tests.append(suite + line.split()[0])
    return tests


# --- the coverage map --------------------------------------------------------------------------

def line_table(binary, strip_prefix, build_dir):
    """Address -> (file, line) rows of the debug line table for the files under src/ (the table names
    them as the compiler was given them: relative to the build directory)."""
    out = subprocess.run(["objdump", "--dwarf=decodedline", str(binary)], capture_output=True, text=True,
                         check=True).stdout
    rows, current = [], None
    for line in out.splitlines():
        if not line or line.startswith("File name") or line.startswith("Contents of"):
            continue
        if line.endswith(":") and " " not in line.strip()[:-1].replace("CU: ", "", 1):
            name = os.path.normpath(os.path.join(build_dir, line[:-1].replace("CU: ", "", 1)))
            current = None
            if name.startswith(strip_prefix):
                current = name[len(strip_prefix):]
            continue
        parts = line.split()
        if len(parts) < 3 or not parts[2].startswith("0x"):
            continue
        address = int(parts[2], 16)
        if parts[1] == "-" or current is None or not current.startswith("src/"):
            rows.append((address, None))
        else:
            rows.append((address, (current, int(parts[1]))))
    rows.sort(key=lambda r: r[0])
    return rows


def block_lines(binary, strip_prefix, build_dir):
    """Return address of each trace call -> the source lines of its basic block."""
    dis = subprocess.run(["objdump", "-d", "--no-show-raw-insn", str(binary)], capture_output=True, text=True,
                         check=True).stdout
    calls = []
    pattern = re.compile(r"^\s*([0-9a-f]+):\s+call\s+[0-9a-f]+ <__sanitizer_cov_trace_pc>")
    for line in dis.splitlines():
        m = pattern.match(line)
        if m:
            calls.append(int(m.group(1), 16))
    calls.sort()
    rows = line_table(binary, strip_prefix, build_dir)
    addresses = [r[0] for r in rows]
    blocks = {}
    for n, call in enumerate(calls):
        end = calls[n + 1] if n + 1 < len(calls) else call + 64
        lines = set()
        # the row in force at the call, and every row that starts before the next block does
        k = max(bisect.bisect_right(addresses, call) - 1, 0)
        while k < len(rows) and rows[k][0] < end:
            if rows[k][1] is not None:
                lines.add(rows[k][1])
            k += 1
        if lines:
            blocks[call + 5] = lines  # the address the call returns to, as recorded
    code = {r[1] for r in rows if r[1] is not None}
    return blocks, code


def make_spares(directory, count):
    """Tables made ahead (sparse files of a table's size) for a process whose file size is
    limited, which cannot make its own (trace_pc.c)."""
    for n in range(count):
        with open(directory / f"spare.{n}", "wb") as f:
            f.truncate(TABLE_BYTES)
        os.chmod(directory / f"spare.{n}", 0o666)


def read_table(path):
    data = array.array("Q")
    raw = path.read_bytes()
    data.frombytes(raw[:len(raw) // 8 * 8])
    found = set(data)
    found.discard(0)
    return found


def program_of(file_name):
    base = file_name.split(".")[0] if not file_name.startswith("attach.exe") else "attach.exe"
    if file_name.startswith("unit_tests"):
        return "unit_tests"
    if "attach" in file_name:
        return "attach.exe"
    return base


def coverage_map(names, jobs):
    """{file: {line: [test index]}}, the tests and their times; from the cache when the tree is the same."""
    COVERAGE.mkdir(parents=True, exist_ok=True)
    held = lock(COVERAGE / ".lock", wait=True)  # noqa: F841 (one run builds the map at a time)
    key = tree_hash(names)
    cache = COVERAGE / "map.json"
    if cache.exists():
        stored = json.loads(cache.read_text())
        if stored.get("key") == key:
            say(f"coverage map: from {cache.relative_to(ROOT)} (the tree is unchanged)")
            return stored
    started = time.time()
    tree, build_dir = COVERAGE / "tree", COVERAGE / "build"
    sync_tree(tree, names)
    runs, orphans = COVERAGE / "runs", COVERAGE / "orphans"
    for d in (runs, orphans):
        shutil.rmtree(d, ignore_errors=True)
        if d.exists():  # a stopped run's tests may still write there: out of the way, then gone
            aside = d.with_name(f"{d.name}.stale-{os.getpid()}")
            d.rename(aside)
            shutil.rmtree(aside, ignore_errors=True)
        d.mkdir(parents=True)
        # attach.exe writes here as the users the tests run it as; not sticky, so that one whose
        # file size is limited may rename a spare the runner (root) made.
        os.chmod(d, 0o777)
    make_spares(orphans, 64)
    # Named by its source, so that a changed runtime changes the link line and is linked in.
    runtime = COVERAGE / f"trace_pc-{hashlib.sha256(RUNTIME_SOURCE.read_bytes()).hexdigest()[:12]}.o"
    subprocess.run(["gcc", "-O2", "-fno-pie", "-c", str(RUNTIME_SOURCE), "-o", str(runtime),
                    f'-DCOVERAGE_FALLBACK_DIR="{orphans}"'], check=True)
    configure(tree, build_dir, "-O0 -g -fsanitize-coverage=trace-pc -fno-pie", f"-no-pie {runtime}")
    result = build(build_dir, jobs)
    if result.returncode != 0:
        fail("the unchanged tree does not build with coverage:\n" + result.stdout[-3000:])
    tests = list_tests(build_dir / UNIT, build_dir)
    say(f"coverage map: running {len(tests)} unit tests one by one")
    times, passed, skipped, sessions = [0.0] * len(tests), [False] * len(tests), [False] * len(tests), {}
    said = COVERAGE / "said"  # what each test printed: whether it skipped
    shutil.rmtree(said, ignore_errors=True)
    said.mkdir()

    def one(n):
        out = runs / str(n)
        out.mkdir()
        os.chmod(out, 0o777)  # as the orphans' directory
        make_spares(out, 4)
        env = dict(os.environ, ZELKOR_COVERAGE_DIR=str(out))
        t0 = time.time()
        with open(said / str(n), "wb") as printed:
            proc = subprocess.Popen([str(build_dir / UNIT), f"--gtest_filter={tests[n]}"], cwd=build_dir, env=env,
                                    stdout=printed, stderr=subprocess.DEVNULL, start_new_session=True)
        sessions[proc.pid] = n
        try:
            rc = proc.wait(timeout=600)
        except subprocess.TimeoutExpired:
            rc = -1
        finally:
            kill_session(proc.pid)
            proc.wait()
        times[n] = time.time() - t0
        passed[n] = rc == 0
        skipped[n] = b"[  SKIPPED ]" in (said / str(n)).read_bytes()

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(one, range(len(tests))))
    for n in range(len(tests)):  # a test that failed beside the others gets a second run alone
        if not passed[n]:
            shutil.rmtree(runs / str(n))
            one(n)
    strip = str(tree) + "/"
    blocks, code = {}, {}
    for name, rel in PROGRAMS.items():
        blocks[name], with_code = block_lines(build_dir / rel, strip, build_dir)
        for file, line in with_code:
            code.setdefault(file, set()).add(line)
    lines = {}

    def add(n, program, pcs):
        table = blocks.get(program, {})
        for pc in pcs:
            for file, line in table.get(pc, ()):
                lines.setdefault(file, {}).setdefault(line, set()).add(n)

    owners = dict(sessions)  # process id -> test: the tests themselves and what they forked
    for n in range(len(tests)):
        for f in (runs / str(n)).iterdir():
            if f.name.startswith("fork."):
                owners[int(f.name[5:])] = n
            elif f.name.startswith("spare."):
                f.unlink()
    for n in range(len(tests)):
        for f in (runs / str(n)).iterdir():
            if not f.name.startswith("fork."):
                add(n, program_of(f.name), read_table(f))
    everyone = set(range(len(tests)))
    for f in orphans.iterdir():
        if f.name.startswith("spare."):
            continue
        m = re.search(r"\.(\d+)\.p(\d+)\.s(\d+)$", f.name)
        owner = next((owners[int(g)] for g in m.groups() if int(g) in owners), None) if m else None
        pcs = read_table(f)
        if owner is None:  # a process that left its test's session: every test may have run it
            for n in everyone:
                add(n, program_of(f.name), pcs)
        else:
            add(owner, program_of(f.name), pcs)
    failing = [tests[n] for n in range(len(tests)) if not passed[n]]
    stored = {"key": key, "tests": tests, "times": times, "failing": failing,
              "skipped": [tests[n] for n in range(len(tests)) if skipped[n]],
              "code": {file: sorted(ns) for file, ns in code.items()},
              "lines": {file: {str(line): sorted(ns) for line, ns in by_line.items()} for file, by_line in lines.items()}}
    cache.write_text(json.dumps(stored))
    shutil.rmtree(runs, ignore_errors=True)
    shutil.rmtree(orphans, ignore_errors=True)
    say(f"coverage map: {len(tests)} tests, {len(failing)} failing alone, {len(stored['skipped'])} skipped, "
        f"{time.time() - started:.0f} s")
    for name in failing:
        say(f"  fails when run alone (left out of every fault's tests): {name}")
    for name in stored["skipped"]:
        say(f"  skips here (what it needs is not on this machine): {name}")
    return stored


# --- equivalents -------------------------------------------------------------------------------

class Equivalent:
    def __init__(self, path, number, file, function, op):
        self.path, self.number, self.file, self.function, self.op = path, number, file, function, op
        self.before = self.after = self.why = None
        self.used = False

    def key(self):
        return (self.function, self.op, self.before, self.after)


def equivalents_path(source):
    return source.with_suffix(".equivalent")


def read_equivalents(path, default_file):
    """NAME.equivalent: entries of
           in FUNCTION, OPERATOR:
           - the line as the code has it
           + the line as the fault makes it
           why: the reason it cannot change what the program does
       (whitespace squashed; `file: NAME.h` switches to another file beside it)."""
    entries, file, current = [], default_file, None
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        m = re.fullmatch(r"in (.+), (\w+):", line)
        if line.startswith("file:"):
            file = str((path.parent / line[5:].strip()).relative_to(ROOT))
        elif m:
            current = Equivalent(path, number, file, m.group(1), m.group(2))
            entries.append(current)
        elif line.startswith("- ") and current and current.before is None:
            current.before = fault_ops.squash(line[2:])
        elif line.startswith("+") and current and current.after is None:
            current.after = fault_ops.squash(line[1:])
        elif line.startswith("why:") and current:
            current.why = line[4:].strip()
        else:
            fail(f"{path.relative_to(ROOT)}:{number}: cannot read: {raw}")
    for e in entries:
        if e.before is None or e.after is None or not e.why:
            fail(f"{path.relative_to(ROOT)}:{e.number}: an entry needs its '-', '+' and 'why:' lines")
    return entries


# --- which lines ---------------------------------------------------------------------------------

def release_base():
    """The last release's commit: the last line of tools/releases (the releases sysops have, each
    with the commit it was made from, as tools/check-package builds them), else its tag (the version
    before the present one in debian/changelog, tagged VERSION or vVERSION) where there is one, else
    the parent of the commit that set project()'s version to the present one."""
    text = (ROOT / "CMakeLists.txt").read_text()
    m = re.search(r"project\(zelkor VERSION (\S+)", text)
    if not m:
        fail("CMakeLists.txt: no project(zelkor VERSION ...) line")
    releases = ROOT / "tools" / "releases"
    if releases.exists():
        lines = [l.split() for l in releases.read_text().splitlines() if l.strip() and not l.startswith("#")]
        if lines and len(lines[-1]) == 2 and subprocess.run(
                ["git", "rev-parse", "--verify", "-q", lines[-1][1] + "^{commit}"], cwd=ROOT,
                capture_output=True).returncode == 0:
            return lines[-1][1], m.group(1)
    versions = re.findall(r"^zelkor \(([^)]+)\)", (ROOT / "debian" / "changelog").read_text(), re.M)
    if len(versions) > 1:
        for tag in (versions[1], "v" + versions[1]):
            if subprocess.run(["git", "rev-parse", "--verify", "-q", f"refs/tags/{tag}^{{commit}}"], cwd=ROOT,
                              capture_output=True).returncode == 0:
                return tag, m.group(1)
    commits = subprocess.run(["git", "log", "--format=%H", "-S", f"project(zelkor VERSION {m.group(1)} ", "--",
                              "CMakeLists.txt"], cwd=ROOT, capture_output=True, text=True, check=True).stdout.split()
    base = commits[-1] + "^" if commits else None
    if base and subprocess.run(["git", "rev-parse", "--verify", "-q", base + "{commit}"], cwd=ROOT,
                               capture_output=True).returncode != 0:
        base = None
    return base, m.group(1)


_renames = {}


def renamed_since(base):
    """The files moved since base: each one's path now, to its path then (git's rename detection)."""
    if base not in _renames:
        run = subprocess.run(["git", "diff", "-M", "--name-status", "-z", base], cwd=ROOT, capture_output=True)
        if run.returncode != 0:
            fail(f"git diff {base}: {run.stderr.decode(errors='replace').strip()}")
        fields, moved = run.stdout.decode(errors="surrogateescape").split("\0"), {}
        at = 0
        while at < len(fields) and fields[at]:
            status = fields[at]
            if status.startswith(("R", "C")):
                moved[fields[at + 2]] = fields[at + 1]
                at += 3
            else:
                at += 2
        _renames[base] = moved
    return _renames[base]


def path_then(base, file):
    """Where file was at base: the same path, the path git's rename detection finds, or (a file
    changed too much for that) the one file of the same name under src/ then; None for a new one."""
    def known(path):
        return subprocess.run(["git", "cat-file", "-e", f"{base}:{path}"], cwd=ROOT,
                              capture_output=True).returncode == 0
    if known(file):
        return file
    moved = renamed_since(base).get(file)
    if moved and known(moved):
        return moved
    listed = subprocess.run(["git", "ls-tree", "-r", "--name-only", base, "src/"], cwd=ROOT, capture_output=True,
                            text=True).stdout.split()
    same = [path for path in listed if pathlib.PurePosixPath(path).name == pathlib.PurePosixPath(file).name]
    return same[0] if len(same) == 1 else None


def changed_lines(base, file):
    # A file moved keeps its history: only the lines changed since base count, not the move.
    then = path_then(base, file)
    if then is None:
        return None  # new since then: every line
    old = subprocess.run(["git", "show", f"{base}:{then}"], cwd=ROOT, capture_output=True, check=True).stdout
    with tempfile.NamedTemporaryFile(suffix=pathlib.PurePosixPath(file).suffix) as was:
        was.write(old)
        was.flush()
        run = subprocess.run(["git", "diff", "--no-index", "-U0", "--no-color", was.name, str(ROOT / file)], cwd=ROOT,
                             capture_output=True, text=True)
    if run.returncode not in (0, 1):
        fail(f"git diff {base}:{then} {file}: {run.stderr.strip()}")
    lines = set()
    for m in re.finditer(r"^@@ -\S+ \+(\d+)(?:,(\d+))? @@", run.stdout, re.M):
        start, count = int(m.group(1)), int(m.group(2) or "1")
        lines.update(range(start, start + count))
    return lines


# --- the run -------------------------------------------------------------------------------------

class Worker:
    def __init__(self, directory, held, names, jobs, sanitize=False):
        self.dir, self.held = directory, held
        self.tree, self.build = self.dir / "tree", self.dir / "build"
        sync_tree(self.tree, names)
        # lld links the test program in a fraction of ld's time, and every fault is linked.
        configure(self.tree, self.build, "-O1" if sanitize else "-O0", "-fuse-ld=lld" if shutil.which("ld.lld") else "",
                  [f"-DZELKOR_SANITIZE={'ON' if sanitize else 'OFF'}"])
        result = build(self.build, jobs)
        if result.returncode != 0:
            fail(f"the unchanged tree does not build in {self.build}:\n" + result.stdout[-3000:])
        self.objects = {}

    def object_of(self, file):
        if not self.objects:
            out = subprocess.run(["ninja", "-C", str(self.build), "-t", "targets", "all"], capture_output=True,
                                 text=True).stdout
            for line in out.splitlines():
                target = line.split(":")[0]
                m = re.search(r"\.dir/(.*)\.o$", target)
                if m and "zelkor_core" in target or (m and "attach.dir" in target):
                    self.objects.setdefault(m.group(1), target)
        return self.objects.get(file)

    def run(self, fault, tests, timeouts, unit_filter):
        source = self.tree / fault.file
        original = source.read_text()
        source.write_text(fault.apply(original))
        try:
            if not tests:
                target = self.object_of(fault.file) or "unit_tests"
                return "survived" if build(self.build, 1, target).returncode == 0 else "broken"
            if build(self.build, 1).returncode != 0:
                return "broken"
            # The first failing test is enough: the rest are not run. Each test has ten times its
            # own time, counted from the line gtest writes when it starts it.
            proc = subprocess.Popen([str(self.build / UNIT), "--gtest_fail_fast", f"--gtest_filter={unit_filter}"],
                                    cwd=self.build, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    start_new_session=True)
            try:
                return "survived" if watch(proc, timeouts) == 0 else "caught"
            finally:
                kill_session(proc.pid)
                proc.stdout.close()
                proc.wait()
        finally:
            source.write_text(original)


def sanitized(chosen, results, timeouts, tests, verdicts, earlier, jobs):
    """The survivors that tests run, once more under AddressSanitizer and UndefinedBehaviorSanitizer
    (as the test command's second build runs them): a fault that reads or writes past its memory,
    or overflows, often changes no result the tests look at, and the sanitizer then catches it."""
    again = [f for f in chosen if results[id(f)] == "survived" and f.covered]
    if not again:
        return
    say(f"the {len(again)} survivors that tests run, again under the sanitizers")
    worker = None
    for f in again:
        key = "sanitized " + json.dumps([f.file, f.function, f.op, f.before, f.after, f.occurrence])
        if key in earlier:
            verdict = earlier[key][0]
        else:
            if worker is None:
                directory = SCRATCH / "gen" / "sanitized"
                worker = Worker(directory, lock(directory / ".lock", wait=True), tree_files(), jobs, sanitize=True)
            started = time.time()
            slower = {name: SANITIZED_FACTOR * t for name, t in timeouts.items()}
            verdict = worker.run(f, f.covering, slower, ":".join(tests[n] for n in f.covering))
            with open(verdicts, "a") as out:
                out.write(json.dumps({"key": key, "verdict": verdict, "seconds": round(time.time() - started, 2)}) + "\n")
        if verdict == "caught":
            results[id(f)] = "caught"
            say(f"  {f.file}:{f.line}: caught under the sanitizers: {f.describe()}")
    if worker is not None:
        build(worker.build, jobs)


def watch(proc, timeouts):
    """The test program's exit status, or None when a test ran past its time (a hang: caught)."""
    deadline = time.time() + TIMEOUT_FLOOR
    pending = b""
    fd = proc.stdout.fileno()
    while True:
        left = deadline - time.time()
        if left <= 0:
            return None
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            try:
                return proc.wait(timeout=max(deadline - time.time(), 0.1))
            except subprocess.TimeoutExpired:
                return None
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for line in lines:
            if line.startswith(b"[ RUN      ] "):
                name = line[13:].decode(errors="replace").strip()
                deadline = time.time() + timeouts.get(name, TIMEOUT_FLOOR)


def kill_session(sid):
    """Ends what a test left running (a fault can make attach.exe spin): every process of the test's
    session, the children that changed their process group or user too."""
    for _ in range(20):
        found = False
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                stat = (pathlib.Path("/proc") / entry / "stat").read_text()
            except OSError:
                continue
            fields = stat[stat.rfind(")") + 2:].split()
            if len(fields) > 3 and int(fields[3]) == sid and fields[0] != "Z":
                found = True
                try:
                    os.kill(int(entry), 9)
                except OSError:
                    pass
        if not found:
            return
        time.sleep(0.05)


def generate_all(files):
    out = {}
    for file in files:
        path = ROOT / file
        out[file] = fault_ops.generate(file, path.read_text())
    return out


def sample_key(seed, fault, occurrence):
    h = hashlib.sha256(f"{seed}\0{fault.file}\0{'|'.join(fault.key())}\0{occurrence}".encode())
    return h.hexdigest()


def main(args):
    started = time.time()
    files = [str(pathlib.Path(f).resolve().relative_to(ROOT)) for f in args.files] or AREAS
    base = args.base
    if args.since_release:
        base, version = release_base()
        if base is None:  # a clone without the history (shallow): every line is new to it
            say(f"no history back to the release before {version} here: every line counts as changed")
        else:
            say(f"lines changed since the release before {version} ({base})")
    generated = generate_all(files)
    stale, chosen, equivalent_count = [], [], {}
    for file, faults in generated.items():
        equivalent_count[file] = 0
        eq_path = equivalents_path(ROOT / file)
        entries = read_equivalents(eq_path, file) if eq_path.exists() else []
        by_key = {}
        for e in entries:
            if e.file == file:
                by_key.setdefault(e.key(), []).append(e)
        lines = changed_lines(base, file) if base else None
        seen_keys = {}
        for fault in faults:
            match = by_key.get(fault.key())
            if match:
                for e in match:
                    e.used = True
                fault.equivalent = match[0].why
            else:
                fault.equivalent = None
            occurrence = seen_keys.get(fault.key(), 0)
            seen_keys[fault.key()] = occurrence + 1
            fault.occurrence = occurrence
            fault.touched = range(fault.line, fault.end_line + 1)
            if lines is not None and not any(n in lines for n in fault.touched):
                continue
            if fault.equivalent:
                equivalent_count[file] += 1
                continue
            chosen.append(fault)
        stale += [e for e in entries if e.file == file and not e.used]
    if args.sample and len(chosen) > args.sample:
        chosen.sort(key=lambda f: sample_key(args.seed, f, f.occurrence))
        chosen = chosen[:args.sample]
        say(f"sample: {len(chosen)} faults (seed {args.seed})")
        for file in equivalent_count:
            equivalent_count[file] = 0  # the sample draws among the faults not judged equivalent
    chosen.sort(key=lambda f: (f.file, f.start, f.op, f.new))
    if args.list:
        for f in chosen:
            say(f"{f.file}:{f.line}: {f.describe()}  [in {f.function}]")
        say(f"{len(chosen)} faults, {sum(equivalent_count.values())} judged equivalent left out")
        for e in stale:
            say(f"STALE {e.path.relative_to(ROOT)}:{e.number}: in {e.function}, {e.op}: '{e.before}' is no fault "
                f"the operators make any more")
        return 1 if stale else 0

    SCRATCH.mkdir(exist_ok=True)
    os.environ.setdefault("CCACHE_BASEDIR", str(SCRATCH))
    names = tree_files()
    cov = coverage_map(names, args.jobs)
    tests, times, failing = cov["tests"], cov["times"], set(cov["failing"])
    line_tests = cov["lines"]
    # Ten times a test's own time (as it ran alone, in the slower build with coverage), and at
    # least a second: a fault that makes it run longer has made it hang.
    timeouts = {name: max(TEST_TIMEOUT_FLOOR, TIMEOUT_FACTOR * seconds) for name, seconds in zip(tests, times)}
    say(f"building {args.jobs} scratch copies for the faults")
    workers, n = [], 0
    while len(workers) < args.jobs:  # scratch copies that no other run is using
        directory = SCRATCH / "gen" / f"w{n}"
        held = lock(directory / ".lock", wait=False)
        if held is not None:
            workers.append(Worker(directory, held, names, args.jobs))
        n += 1
    # Tests that fail on the unchanged build of the workers are no evidence either.
    baseline = subprocess.run([str(workers[0].build / UNIT)], cwd=workers[0].build, capture_output=True, text=True)
    for m in re.finditer(r"^\[  FAILED  \] (\S+)", baseline.stdout, re.M):
        failing.add(m.group(1))
    free = list(workers)
    guard = threading.Lock()
    results = {}
    done = [0]

    def run(fault):
        covering = set()
        by_line = line_tests.get(fault.file, {})
        touched = list(fault.touched)
        if not any(by_line.get(str(n)) for n in touched):
            # A line no test is counted on: a declaration, a brace, a constant, code run while the
            # program is compiled (constexpr), or a function's first line; the tests of the next line
            # that some test runs judge it. (A fault in code that truly never runs still survives.)
            touched = [next((n for n in range(fault.line, fault.line + 40) if by_line.get(str(n))), fault.line)]
        for n in touched:
            covering.update(by_line.get(str(n), ()))
        covering = sorted(n for n in covering if tests[n] not in failing)
        fault.covered = bool(covering)
        fault.covering = covering
        key = json.dumps([fault.file, fault.function, fault.op, fault.before, fault.after, fault.occurrence])
        if key in earlier:  # the same fault in the same tree: its verdict stands
            verdict, seconds = earlier[key]
            with guard:
                done[0] += 1
        else:
            with guard:
                worker = free.pop()
            started_fault = time.time()
            try:
                verdict = worker.run(fault, covering, timeouts, ":".join(tests[n] for n in covering))
            finally:
                with guard:
                    free.append(worker)
                    done[0] += 1
            seconds = time.time() - started_fault
            with guard:
                with open(verdicts, "a") as out:
                    out.write(json.dumps({"key": key, "verdict": verdict, "seconds": round(seconds, 2)}) + "\n")
        results[id(fault)] = verdict
        fault_seconds[id(fault)] = seconds
        if args.verbose or verdict == "survived":
            say(f"  [{done[0]}/{len(chosen)}] {fault.file}:{fault.line}: {verdict}: {fault.describe()}")
        return verdict

    # Verdicts are kept per tree (build-mutate/gen/verdicts-KEY.jsonl), so a run stopped half way
    # goes on where it was, and a fault that two runs share (the sample, the whole) runs once.
    verdicts = SCRATCH / "gen" / f"verdicts-{cov['key'][:16]}.jsonl"
    earlier = {}
    if verdicts.exists() and not args.fresh:
        for line in verdicts.read_text().splitlines():
            try:
                row = json.loads(line)
                earlier[row["key"]] = (row["verdict"], row["seconds"])
            except (ValueError, KeyError):
                continue
    fault_seconds = {}
    say(f"running {len(chosen)} faults on {args.jobs} workers" +
        (f" ({sum(1 for _ in earlier)} verdicts of this tree kept from before)" if earlier else ""))
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        list(pool.map(run, chosen))
    for w in workers:  # leave each build as its tree is
        build(w.build, args.jobs)
    if not args.no_sanitizer:
        sanitized(chosen, results, timeouts, tests, verdicts, earlier, args.jobs)

    # The table.
    survivors = []
    say("")
    say(f"{'file':34} {'generated':>9} {'broken':>7} {'equiv.':>7} {'caught':>7} {'survived':>8} "
        f"{'(uncovered)':>11} {'caught %':>8}")
    totals = [0] * 6
    report = {"files": {}, "survivors": [], "seconds": 0}
    for file in files:
        mine = [f for f in chosen if f.file == file]
        broken = sum(1 for f in mine if results[id(f)] == "broken")
        caught = sum(1 for f in mine if results[id(f)] == "caught")
        surv = [f for f in mine if results[id(f)] == "survived"]
        uncovered = sum(1 for f in surv if not f.covered)
        eq = equivalent_count[file]
        counted = caught + len(surv)
        ratio = 100.0 * caught / counted if counted else 100.0
        say(f"{file:34} {len(mine) + eq:9} {broken:7} {eq:7} {caught:7} {len(surv):8} {uncovered:11} {ratio:7.0f} %")
        for i, v in enumerate((len(mine) + eq, broken, eq, caught, len(surv), uncovered)):
            totals[i] += v
        survivors += surv
        report["files"][file] = {"generated": len(mine) + eq, "broken": broken, "equivalent": eq, "caught": caught,
                                 "survived": len(surv), "uncovered": uncovered}
    counted = totals[3] + totals[4]
    ratio = 100.0 * totals[3] / counted if counted else 100.0
    say(f"{'overall':34} {totals[0]:9} {totals[1]:7} {totals[2]:7} {totals[3]:7} {totals[4]:8} {totals[5]:11} "
        f"{ratio:7.0f} %")
    if survivors:
        say("")
        say("survivors (a row that catches it, or an entry in NAME.equivalent beside the code with the reason):")
    for f in survivors:
        note = "" if f.covered else "  (no test runs this line)"
        say(f"{f.file}:{f.line}: {f.describe()}  [in {f.function}]{note}")
        report["survivors"].append({"file": f.file, "line": f.line, "op": f.op, "function": f.function,
                                    "before": f.before, "after": f.after, "covered": f.covered})
    for e in stale:
        say(f"STALE {e.path.relative_to(ROOT)}:{e.number}: in {e.function}, {e.op}: '{e.before}' is no fault "
            f"the operators make any more")
    report["seconds"] = round(time.time() - started)
    report["fault_seconds"] = round(sum(fault_seconds.values()))
    (SCRATCH / "generated.json").write_text(json.dumps(report, indent=1))
    say(f"{len(chosen)} faults in {time.time() - started:.0f} s; the faults alone took {sum(fault_seconds.values()):.0f} s "
        f"of one worker (build-mutate/generated.json)")
    # A line no test runs is a missing test, unless tests skipped here: then it may be one of
    # theirs, and only a machine with what they need can tell (said, not failed).
    skipped_here = cov.get("skipped", [])
    blocking = [f for f in survivors if f.covered or not skipped_here]
    if len(blocking) < len(survivors):
        say(f"{len(survivors) - len(blocking)} survivors on lines no test runs here, where {len(skipped_here)} tests "
            f"skipped: not counted against the run")
    return 1 if blocking or stale else 0


def add_arguments(parser):
    parser.add_argument("files", nargs="*", help="the source files (default: the areas in AREAS)")
    parser.add_argument("--base", help="only the lines changed since this commit")
    parser.add_argument("--since-release", action="store_true", help="only the lines changed since the last release")
    parser.add_argument("--sample", type=int, default=0, help="run a seeded sample of this many faults")
    parser.add_argument("--seed", default="0", help="the sample's seed")
    parser.add_argument("-j", "--jobs", type=int, default=3, help="scratch builds run side by side (default 3)")
    parser.add_argument("--list", action="store_true", help="list the faults and run none")
    parser.add_argument("--fresh", action="store_true", help="run every fault again, whatever an earlier run said")
    parser.add_argument("-v", "--verbose", action="store_true", help="say every fault's verdict")
    parser.add_argument("--no-sanitizer", action="store_true",
                        help="do not run the survivors again under AddressSanitizer and UndefinedBehaviorSanitizer")

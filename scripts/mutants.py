#!/usr/bin/python3
"""Mutation testing of the C++ lines a change touched; scripts/mutants.sh runs it.

Each mutant is one small fault planted in a copy of the tree: a comparison
flipped or moved by one, && and || swapped, a condition negated, a constant
changed, a call's status taken as success without the call, a call statement
dropped, a returned value replaced by the type's empty value. A mutant is
built with the dev preset in a scratch worktree and the tests of its folder's
area run; one they all pass gets the whole suite. A mutant some test fails is
killed; one every test passes has survived: no test notices that fault.

Only Python's own library is used.
"""

import argparse
import os
import queue
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field

SOURCE_SUFFIXES = (".cpp", ".h")
# Folders that hold no product code: the tests themselves, the benchmarks and
# the generators of the assets.
NOT_PRODUCT = ("tests/", "bench/", "assets/")
EQUIVALENT_LIST = "scripts/mutants-equivalent.txt"
# How many of a file's mutants a scratch tree takes at a time.
FILE_PART = 8

KEYWORDS = {
    "if", "while", "for", "switch", "return", "sizeof", "alignof", "decltype", "static_cast",
    "reinterpret_cast", "const_cast", "dynamic_cast", "catch", "throw", "new", "delete",
    "noexcept", "static_assert", "co_return", "co_await", "requires", "operator", "emit",
    "case", "default", "do", "else", "typeid", "alignas", "explicit", "template",
}


# ---------------------------------------------------------------------------
# Reading C++ source: the text with comments, strings and character literals
# blanked out, so that the operators never match inside them.


def blank_out(text):
    """Returns text of the same length with comments, string and character
    literals and preprocessor lines replaced by spaces (newlines kept)."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            j = i
            while j < n:
                if text[j] == "\n" and text[j - 1] != "\\":
                    break
                j += 1
            blank(i, j)
            i = j
            continue
        line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
            continue
        m = re.compile(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(').match(text, i)
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', m.end())
            j = n if end < 0 else end + len(m.group(1)) + 2
            blank(i, j)
            i = j
            continue
        if c.isdigit() and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] in "_.")):
            # A number, whose digit separators are not character literals.
            m = re.compile(r"[0-9a-zA-Z_.']+").match(text, i)
            i = m.end()
            continue
        if c.isalpha() or c == "_":
            m = re.compile(r"\w+").match(text, i)
            i = m.end()
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            blank(i, j)
            i = j
            continue
        i += 1
    return "".join(out)


def matching(code, open_at):
    """The index of the bracket closing the one at open_at, or -1."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for k in range(open_at, len(code)):
        ch = code[k]
        if ch in pairs:
            stack.append(pairs[ch])
        elif ch in ")]}":
            if not stack or stack.pop() != ch:
                return -1
            if not stack:
                return k
    return -1


def depth0(code):
    """code with whatever sits inside brackets blanked."""
    out, depth = [], 0
    for ch in code:
        if ch in "([{":
            depth += 1
            out.append(ch if depth == 1 else " ")
        elif ch in ")]}":
            out.append(ch if depth == 1 else " ")
            depth -= 1
        else:
            out.append(ch if depth == 0 else " ")
    return "".join(out)


def declares(cond):
    """Whether a condition declares a variable (if (auto x = f())), which
    cannot be negated as it stands."""
    flat = depth0(cond)
    return re.search(r"(?<![=!<>])=(?!=)", flat) is not None


BOUNDARY = re.compile(r"&&|\|\||;|,|\?|(?<!:):(?!:)|(?<![=!<>])=(?!=)|\breturn\b")


def operand_start(code, at):
    """Where the left operand of the operator at `at` begins."""
    depth, k = 0, at - 1
    while k >= 0:
        ch = code[k]
        if ch in ")]}":
            depth += 1
        elif ch in "([{":
            if depth == 0:
                return k + 1
            depth -= 1
        elif depth == 0:
            for j in range(max(0, k - 6), k + 1):
                m = BOUNDARY.match(code, j)
                if m and m.end() == k + 1:
                    return k + 1
        k -= 1
    return 0


def scan_forward(code, at, stops):
    """The first index from `at` on, outside brackets, where stops(k) holds,
    or where the bracket around `at` closes; len(code) when neither comes."""
    depth, k = 0, at
    while k < len(code):
        ch = code[k]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            if depth == 0:
                return k
            depth -= 1
        elif depth == 0 and stops(k):
            return k
        k += 1
    return len(code)


def operand_end(code, at):
    """Where the right operand of the operator ending at `at` ends."""

    def boundary(k):
        m = BOUNDARY.match(code, k)
        return m is not None and not (m.group(0) == "return" and code[k - 1].isalnum())

    return scan_forward(code, at, boundary)


@dataclass
class Mutant:
    path: str
    start: int  # offsets into the file's text
    end: int
    replacement: str
    line: int = 0
    was: str = ""
    now: str = ""
    before: str = ""  # the line above, which tells apart lines that read alike
    state: str = "pending"
    note: str = ""

    def key(self):
        return (self.path, self.before, self.was, self.now)

    def describe(self):
        return f"{self.path}:{self.line}: {self.was}  =>  {self.now}"


RELATIONAL = {
    "==": ["!="],
    "!=": ["=="],
    "<": ["<=", ">="],
    "<=": ["<", ">"],
    ">": [">=", "<="],
    ">=": [">", "<"],
}

CALL_CHAIN = re.compile(r"(?:::)?[A-Za-z_]\w*(?:(?:::|\.|->)[A-Za-z_~]\w*)*\s*\(")
NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F']+|\d[\d']*(?:\.\d+)?)([uUlLzZ]*|ms|us|ns|s|min|h)(?![\w.'])")


def call_at(code, m):
    """For a match of CALL_CHAIN, the end of the call (after its closing
    parenthesis) when it is a call of a function, else -1."""
    name = m.group(0).rstrip("( \t").split("::")[-1].split(".")[-1].split("->")[-1]
    if name in KEYWORDS or re.fullmatch(r"[A-Z0-9_]+", name):
        return -1
    close = matching(code, m.end() - 1)
    if close < 0:
        return -1
    after = code[close + 1:close + 3]
    if after[:1] in (".", "[", "(") or after == "->":
        return -1  # the call is part of a longer expression
    return close + 1


def find_mutants(path, text):
    code = blank_out(text)
    found = []

    def add(start, end, replacement):
        found.append(Mutant(path, start, end, replacement))

    for m in re.finditer(r"(?<= )(==|!=|<=|>=|<|>)(?= )", code):
        for other in RELATIONAL[m.group(1)]:
            add(m.start(), m.end(), other)
    for m in re.finditer(r"(?<= )(&&|\|\|)(?= )", code):
        # The two operands in parentheses, so that a mixed && || keeps its
        # grouping without a warning.
        left, right = operand_start(code, m.start()), operand_end(code, m.end())
        swapped = "||" if m.group(1) == "&&" else "&&"
        inner = text[left:m.start()].strip() + " " + swapped + " " + text[m.end():right].strip()
        lead = len(text[left:m.start()]) - len(text[left:m.start()].lstrip())
        trail = len(text[m.end():right]) - len(text[m.end():right].rstrip())
        if code[left - 1:left] == "(" and code[right:right + 1] == ")":
            add(left + lead, right - trail, inner)
        else:
            add(left + lead, right - trail, "(" + inner + ")")
    for m in re.finditer(r"\b(if|while)\s*\(", code):
        if code[m.start() - 9:m.start()].rstrip().endswith("constexpr"):
            continue
        if re.match(r"\s*constexpr", code[m.end():]):
            continue
        close = matching(code, m.end() - 1)
        if close < 0:
            continue
        inner_start = m.end()
        cond = code[inner_start:close]
        if not cond.strip() or ";" in cond or declares(cond):
            continue
        if len(re.findall(r"(?<= )(==|!=|<=|>=|<|>|&&|\|\|)(?= )", depth0(cond))) == 1 and not re.search(
                r"(?<= )(&&|\|\|)(?= )", cond):
            continue  # one comparison: its flip is the same mutant
        plain = re.fullmatch(r"!\s*([\w:.>-]+(\(.*\))?)", cond.strip())
        if plain and matching(cond.strip(), len(cond.strip()) - 1) != 0:
            # if (!x) becomes if (x)
            lead = len(cond) - len(cond.lstrip())
            add(inner_start + lead, inner_start + lead + 1, "")
        else:
            add(inner_start, close, "!(" + text[inner_start:close] + ")")
    for m in re.finditer(r"\b(true|false)\b", code):
        add(m.start(), m.end(), "false" if m.group(1) == "true" else "true")
    for m in NUMBER.finditer(code):
        digits, suffix = m.group(1), m.group(2)
        before = code[:m.start()].rstrip()[-1:]
        after = code[m.end():].lstrip()[:1]
        if before == "<" or after == ">" or before == "[" and after == "]":
            continue  # template arguments and array sizes: types, not values
        raw = digits.replace("'", "")
        try:
            if raw.lower().startswith("0x"):
                value = int(raw, 16)
                new = "0x{:X}".format(value + 1)
            elif raw.lower().startswith("0b"):
                new = "0b{:b}".format(int(raw[2:], 2) + 1)
            elif len(raw) > 1 and raw.startswith("0") and "." not in raw:
                new = "0{:o}".format(int(raw, 8) + 1)
            elif "." in raw:
                new = repr(float(raw) + 1.0)
            else:
                value = int(raw, 10)
                new = str({0: 1, 1: 0}.get(value, value + 1))
        except ValueError:
            continue
        add(m.start(1), m.end(1), new)
    for m in CALL_CHAIN.finditer(code):
        end = call_at(code, m)
        if end < 0:
            continue
        start = m.start()
        before = code[:start].rstrip()
        tail = code[end:]
        if before.endswith("!") and not before.endswith("!="):
            # if (!Save(...)): the call dropped, its failure never seen
            bang = len(before) - 1
            add(bang, end, "false")
            continue
        status = re.match(r"\s*(==|!=)\s*([\w:]+)(?=\s*[)&|;])", tail)
        if status:
            add(start, end, text[end + status.start(2):end + status.end(2)])
            continue
        if re.match(r"\s*<\s*0\b", tail):
            add(start, end, "0")
            continue
        line_start = code.rfind("\n", 0, start) + 1
        if code[line_start:start].strip() in ("", "emit") and re.match(r"\s*;", tail):
            semi = end + tail.index(";")
            lead = line_start + len(code[line_start:start]) - len(code[line_start:start].lstrip())
            add(lead, semi + 1, "{}")
    for m in re.finditer(r"\breturn\b(\s+)", code):
        start = m.end()
        k = scan_forward(code, start, lambda k: code[k] == ";")
        if k >= len(code) or code[k] != ";":
            continue
        expr = code[start:k].strip()
        if not expr or re.fullmatch(r"true|false|-?[\d.]+[uUlL]*|nullptr", expr):
            continue
        if re.fullmatch(r"\{\s*\}|std::nullopt|(?:std::|Q)[\w:]*(?:<[\w:, ]*>)?\(\s*\)", expr):
            continue  # an empty value already: {} is the same one
        add(start, k, "{}")

    lines_at = [0]
    for k, ch in enumerate(text):
        if ch == "\n":
            lines_at.append(k + 1)
    unique = {}
    for mu in found:
        if text[mu.start:mu.end] == mu.replacement:
            continue
        lo = 0
        hi = len(lines_at) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if lines_at[mid] <= mu.start:
                lo = mid
            else:
                hi = mid - 1
        mu.line = lo + 1
        line_end = text.find("\n", mu.start)
        line_end = len(text) if line_end < 0 else line_end
        mutated = text[:mu.start] + mu.replacement + text[mu.end:]
        new_end = mutated.find("\n", mu.start + len(mu.replacement))
        new_end = len(mutated) if new_end < 0 else new_end
        mu.was = text[lines_at[lo]:line_end].strip()
        above = [row.strip() for row in text[:lines_at[lo]].split("\n") if row.strip()]
        mu.before = above[-1] if above else ""
        mu.now = mutated[lines_at[lo]:new_end].strip()
        unique.setdefault((mu.start, mu.end, mu.replacement), mu)
    return list(unique.values())


# ---------------------------------------------------------------------------
# Which lines, in which files


def git(*args, cwd=None, check=True):
    result = subprocess.run(["git", *args], cwd=cwd, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise SystemExit(f"mutants: git {' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def is_product(path):
    return path.endswith(SOURCE_SUFFIXES) and not path.startswith(NOT_PRODUCT)


def changed_lines(root, base, commit):
    """{path: set of line numbers} that commit added or changed since base."""
    diff = git("diff", "-U0", "--no-renames", "--no-color", base, commit, "--", "*.cpp", "*.h", cwd=root)
    lines, path = {}, None
    for row in diff.splitlines():
        if row.startswith("+++ "):
            path = row[6:] if row.startswith("+++ b/") else None
        elif row.startswith("@@") and path:
            m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", row)
            first, count = int(m.group(1)), int(m.group(2) or "1")
            lines.setdefault(path, set()).update(range(first, first + count))
    return {p: s for p, s in lines.items() if s and is_product(p)}


def all_lines(root, commit, paths):
    files = git("ls-tree", "-r", "--name-only", commit, "--", *paths, cwd=root).split()
    return {p: None for p in files if is_product(p)}


def load_equivalent(path):
    """The list of mutants known to change nothing a test could see: lines of
    file<TAB>the line above<TAB>line as it was<TAB>line as the mutant has it<TAB>why."""
    known = set()
    if not os.path.exists(path):
        return known
    with open(path, encoding="utf-8") as f:
        for row in f:
            if not row.strip() or row.startswith("#"):
                continue
            parts = row.rstrip("\n").split("\t")
            if len(parts) >= 4:
                known.add(tuple(part.strip() for part in parts[:4]))
    return known


def survivors_in(log):
    """{(path, line, was, now)} of the mutants an earlier run's output lists
    as survived, from its progress lines and its list of survivors."""
    found = set()
    pattern = re.compile(r"^(?:\[\d+/\d+\] survived\s+|  )(\S+):(\d+): (.*?)  =>  (.*)$")
    with open(log, encoding="utf-8", errors="replace") as f:
        for row in f:
            m = pattern.match(row.rstrip("\n"))
            if m:
                found.add((m.group(1), int(m.group(2)), m.group(3), m.group(4)))
    return found


def matching_survivors(mutants, rerun):
    """The mutants that are the listed survivors: the same change of the same
    line, found where the line is now, the nearest one where code above it
    moved it and it reads alike elsewhere."""
    by_change = {}
    for mu in mutants:
        by_change.setdefault((mu.path, mu.was, mu.now), []).append(mu)
    chosen = []
    for (path, line, was, now) in sorted(rerun):
        candidates = [mu for mu in by_change.get((path, was, now), []) if mu not in chosen]
        if candidates:
            chosen.append(min(candidates, key=lambda mu: abs(mu.line - line)))
    return chosen


def test_areas(root):
    """{source folder: test label} from the test areas of cmake/VarnelTest.cmake;
    the tests of a source folder sit in the same folder under tests/."""
    areas = {}
    try:
        with open(os.path.join(root, "cmake", "VarnelTest.cmake"), encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return areas
    block = re.search(r"set\(VARNEL_TEST_AREAS(.*?)\)", text, re.S)
    for folder, label in re.findall(r'"([\w/]+)=(\w+)"', block.group(1) if block else ""):
        areas[folder] = label
    areas["shared"] = areas.get("shared", "store")
    return areas


def label_for(path, areas):
    folder = os.path.dirname(path)
    while folder:
        if folder in areas:
            return areas[folder]
        folder = os.path.dirname(folder)
    return None


# ---------------------------------------------------------------------------
# Running


class Stop(Exception):
    pass


@dataclass
class Scratch:
    tree: str
    running: list = field(default_factory=list)


class Runner:
    def __init__(self, args, root, commit, scratch_dir, jobs):
        self.args = args
        self.root = root
        self.commit = commit
        self.scratch_dir = scratch_dir
        self.trees = []
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.deadline = time.monotonic() + args.minutes * 60 - 30
        cores = os.cpu_count() or 2
        self.build_jobs = str(max(2, cores // jobs))
        self.exclude = None
        self.suite_time = 60.0
        self.done = 0
        self.total = 0

    def left(self):
        return self.deadline - time.monotonic()

    def run(self, scratch, argv, cwd, limit=None):
        """Runs argv in its own process group; returns its status, or raises
        Stop when the time is up or the run was interrupted."""
        if self.stop.is_set():
            raise Stop()
        budget = self.left() if limit is None else min(limit, self.left())
        if budget <= 0:
            raise Stop()
        with open(os.devnull, "w") as devnull:
            proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL, start_new_session=True, text=True,
                                    errors="replace")
        with self.lock:
            scratch.running.append(proc)
        try:
            out, _ = proc.communicate(timeout=budget)
            status = proc.returncode
        except subprocess.TimeoutExpired:
            self.kill(proc)
            proc.communicate()
            if self.left() <= 0 or self.stop.is_set():
                raise Stop()
            return "timeout", ""
        finally:
            with self.lock:
                scratch.running.remove(proc)
        if self.stop.is_set():
            raise Stop()
        return status, out

    @staticmethod
    def kill(proc):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def kill_all(self):
        self.stop.set()
        with self.lock:
            for scratch in self.trees:
                for proc in scratch.running:
                    self.kill(proc)

    def set_up(self, index):
        tree = os.path.join(self.scratch_dir, f"tree-{index}")
        scratch = Scratch(tree)
        with self.lock:
            self.trees.append(scratch)
        git("worktree", "add", "--detach", "--quiet", tree, self.commit, cwd=self.root)
        # Warnings stay warnings here: a mutant that leaves a parameter
        # unused is still a fault for the tests to find.
        status, out = self.run(scratch, ["cmake", "--preset", "dev", "-DVARNEL_WERROR=OFF"], tree)
        if status != 0:
            raise SystemExit(f"mutants: the scratch tree does not configure:\n{out[-3000:]}")
        status, out = self.build(scratch)
        if status != 0:
            raise SystemExit(f"mutants: the unchanged tree does not build:\n{out[-3000:]}")
        return scratch

    def build(self, scratch):
        return self.run(scratch, ["cmake", "--build", "--preset", "dev", "-j", self.build_jobs], scratch.tree)

    def ctest(self, scratch, label=None):
        argv = ["ctest", "--test-dir", "build/dev", "-j", self.build_jobs, "--stop-on-failure",
                "--no-tests=ignore", "-Q"]
        if label:
            argv += ["-L", f"^{label}$"]
        if self.exclude:
            argv += ["-E", self.exclude]
        status, _ = self.run(scratch, argv, scratch.tree, limit=max(90.0, 3 * self.suite_time))
        return status

    def baseline(self, scratch):
        """The whole suite on the unchanged tree: its time bounds a mutant's
        run (a mutant that hangs is killed by it), and a test that fails
        already is left out of every run."""
        began = time.monotonic()
        argv = ["ctest", "--test-dir", "build/dev", "-j", self.build_jobs, "-Q"]
        status, out = self.run(scratch, argv, scratch.tree)
        self.suite_time = time.monotonic() - began
        if status != 0:
            failed_log = os.path.join(scratch.tree, "build", "dev", "Testing", "Temporary", "LastTestsFailed.log")
            names = []
            if os.path.exists(failed_log):
                with open(failed_log, encoding="utf-8", errors="replace") as f:
                    names = [row.strip().split(":", 1)[1] for row in f if ":" in row]
            if names:
                self.exclude = "^(" + "|".join(re.escape(n) for n in names) + ")$"
                print(f"note: {len(names)} test(s) fail on the unchanged tree and are left out: "
                      + ", ".join(names), flush=True)

    def work(self, scratch, files, areas, report):
        """Runs the mutants of the files this tree takes from the queue."""
        while not self.stop.is_set():
            try:
                path, mutants = files.get_nowait()
            except queue.Empty:
                return
            target = os.path.join(scratch.tree, path)
            with open(target, encoding="utf-8", newline="") as f:
                original = f.read()
            try:
                for mu in mutants:
                    with open(target, "w", encoding="utf-8", newline="") as f:
                        f.write(original[:mu.start] + mu.replacement + original[mu.end:])
                    status, _ = self.build(scratch)
                    if status != 0:
                        mu.state = "not built"
                    else:
                        label = label_for(path, areas)
                        if label and self.ctest(scratch, label) != 0:
                            mu.state, mu.note = "killed", f"by the tests labelled {label}"
                        elif self.ctest(scratch) != 0:
                            mu.state, mu.note = "killed", "by the whole suite"
                        else:
                            mu.state = "survived"
                    report(mu)
            except Stop:
                return
            finally:
                with open(target, "w", encoding="utf-8", newline="") as f:
                    f.write(original)

    def clean_up(self):
        for scratch in self.trees:
            if os.path.isdir(scratch.tree):
                git("worktree", "remove", "--force", scratch.tree, cwd=self.root, check=False)
        shutil.rmtree(self.scratch_dir, ignore_errors=True)


def built_files(tree):
    """The sources and headers the dev build compiles, from ninja's record of
    each object's inputs."""
    build = os.path.join(tree, "build", "dev")
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True).stdout
    files = set()
    for row in out.splitlines():
        if row.startswith("    "):
            full = os.path.normpath(os.path.join(build, row.strip()))
            if full.startswith(tree + os.sep):
                files.add(os.path.relpath(full, tree))
    return files


def main():
    parser = argparse.ArgumentParser(
        prog="scripts/mutants.sh",
        description="Plants one small fault at a time in the C++ lines a change touched, "
        "builds each in a scratch worktree and runs the tests; prints the faults no test notices.")
    parser.add_argument("--base", help="mutate the lines changed since this revision "
                        "(default: the merge base with main, or HEAD~1 on main itself)")
    parser.add_argument("--paths", nargs="+", metavar="PATH",
                        help="mutate every line of the C++ files under these folders or files instead")
    parser.add_argument("--minutes", type=float, default=30, help="stop within this many minutes (default 30)")
    parser.add_argument("--jobs", type=int, default=2, help="scratch trees building and testing at once (default 2)")
    parser.add_argument("--max", type=int, default=0, help="run at most this many mutants, a seeded sample")
    parser.add_argument("--seed", type=int, default=1, help="seed of the sample and the order (default 1)")
    parser.add_argument("--rerun", metavar="LOG",
                        help="run again only the mutants that this script's earlier output (saved in LOG) "
                        "lists as survived, e.g. after tests were added for them")
    parser.add_argument("--list", action="store_true", help="only list the mutants, build nothing")
    parser.add_argument("--scratch", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.jobs < 1 or args.minutes <= 0:
        parser.error("--jobs and --minutes must be positive")

    root = git("rev-parse", "--show-toplevel").strip()
    commit = git("rev-parse", "HEAD", cwd=root).strip()
    if git("status", "--porcelain", "--untracked-files=no", cwd=root).strip():
        print("note: uncommitted changes are not mutated; the scratch trees hold HEAD", flush=True)

    rerun = None
    if args.rerun:
        rerun = survivors_in(args.rerun)
        targets = {path: None for (path, _line, _was, _now) in rerun}
        print(f"running again the {len(rerun)} survivors listed in {args.rerun}", flush=True)
    elif args.paths:
        targets = all_lines(root, commit, args.paths)
        print(f"mutating every line of the C++ files under {' '.join(args.paths)}", flush=True)
    else:
        base = args.base
        if not base:
            main_rev = next((r for r in ("main", "origin/main")
                             if git("rev-parse", "--verify", "-q", r, cwd=root, check=False).strip()), None)
            base = git("merge-base", commit, main_rev, cwd=root, check=False).strip() if main_rev else ""
            if not base or base == commit:
                why = "HEAD is on main" if base else "no main to start from"
                base = "HEAD~1"
                print(f"note: {why}; mutating the last commit (since HEAD~1)", flush=True)
        resolved = git("rev-parse", "--verify", "-q", base + "^{commit}", cwd=root, check=False).strip()
        if not resolved:
            print(f"note: no revision {base}; nothing to mutate")
            print("mutants: 0 killed, 0 survived")
            return 0
        targets = changed_lines(root, resolved, commit)
        print(f"mutating the C++ lines changed since {base} ({resolved[:10]})", flush=True)

    areas = test_areas(root)
    equivalent = load_equivalent(os.path.join(root, EQUIVALENT_LIST))
    mutants = []
    for path in sorted(targets):
        if re.search(r"_win32\.(cpp|h)$", path):
            continue  # not built on this system
        text = git("show", f"{commit}:{path}", cwd=root)
        wanted = targets[path]
        mutants += [mu for mu in find_mutants(path, text) if wanted is None or mu.line in wanted]
    if rerun is not None:
        mutants = matching_survivors(mutants, rerun)
        missing = len(rerun) - len(mutants)
        if missing:
            print(f"note: {missing} of the listed survivors are not made any more (their code or their kind of mutant changed)",
                  flush=True)
    # The sample is drawn before the equivalent ones are set apart, so that a
    # longer list of them leaves the same sample.
    rng = random.Random(args.seed)
    if args.max and len(mutants) > args.max:
        print(f"sampled {args.max} of {len(mutants)} mutants (seed {args.seed})", flush=True)
        chosen = set(id(mu) for mu in rng.sample(mutants, args.max))
        mutants = [mu for mu in mutants if id(mu) in chosen]
    for mu in mutants:
        if mu.key() in equivalent:
            mu.state = "equivalent"
    runnable = [mu for mu in mutants if mu.state == "pending"]
    equivalents = sum(mu.state == "equivalent" for mu in mutants)

    if args.list:
        for mu in runnable:
            print(mu.describe())
        print(f"mutants: {len(runnable)} to run, {equivalents} equivalent")
        return 0
    if not runnable:
        print(f"mutants: 0 killed, 0 survived, {equivalents} equivalent")
        return 0

    scratch_dir = args.scratch or tempfile.mkdtemp(prefix="varnel-mutants-")
    os.makedirs(scratch_dir, exist_ok=True)
    began = time.monotonic()
    # Files in a seeded order, each file's mutants together in parts: a
    # file is put back after the last mutant of a part, rather than rebuilt
    # after each.
    by_file = {}
    for mu in runnable:
        by_file.setdefault(mu.path, []).append(mu)
    order = sorted(by_file)
    rng.shuffle(order)
    files = queue.Queue()
    jobs = min(args.jobs, len(order))
    runner = Runner(args, root, commit, scratch_dir, jobs)
    interrupted = []

    def on_signal(signum, _frame):
        interrupted.append(signum)
        runner.kill_all()

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, on_signal)
    print(f"{len(runnable)} mutants in {len(order)} file(s), {jobs} scratch tree(s) under {scratch_dir}", flush=True)

    def report(mu):
        with runner.lock:
            runner.done += 1
            print(f"[{runner.done}/{len(runnable)}] {mu.state:9} {mu.describe()}", flush=True)

    try:
        threads, trees, errors = [], [], []

        def set_up(index):
            try:
                trees.append(runner.set_up(index))
            except Stop:
                pass
            except SystemExit as error:
                errors.append(str(error))
                runner.kill_all()

        for index in range(jobs):
            threads.append(threading.Thread(target=set_up, args=(index,)))
            threads[-1].start()
        for thread in threads:
            while thread.is_alive():
                thread.join(0.5)
        if errors and not interrupted:
            print(errors[0], file=sys.stderr)
            return 1
        if trees and not runner.stop.is_set():
            print(f"scratch trees built in {time.monotonic() - began:.0f} s", flush=True)
            compiled = built_files(trees[0].tree)
            skipped = []
            for path in order:
                kept = list(by_file[path])
                if path not in compiled:
                    skipped.append(path)
                    for mu in kept:
                        mu.state = "not compiled here"
                    continue
                rng.shuffle(kept)
                # In parts, so that the trees share a large file's mutants
                # rather than one tree taking them all at the end.
                for part in range(0, len(kept), FILE_PART):
                    files.put((path, kept[part:part + FILE_PART]))
            if skipped:
                print("note: the dev build compiles none of " + ", ".join(skipped) + "; their mutants are left out",
                      flush=True)
            try:
                runner.baseline(trees[0])
            except Stop:
                pass
        threads = [threading.Thread(target=runner.work, args=(t, files, areas, report)) for t in trees]
        for thread in threads:
            thread.start()
        for thread in threads:
            while thread.is_alive():
                thread.join(0.5)
    finally:
        runner.kill_all()
        runner.clean_up()

    killed = [mu for mu in mutants if mu.state == "killed"]
    survived = [mu for mu in mutants if mu.state == "survived"]
    not_built = [mu for mu in mutants if mu.state == "not built"]
    not_run = [mu for mu in mutants if mu.state == "pending"]
    if survived:
        print("survivors (no test fails with this change):")
        for mu in sorted(survived, key=lambda m: (m.path, m.line)):
            print(f"  {mu.describe()}")
    if not_run:
        why = "interrupted" if interrupted else f"stopped at the limit of {args.minutes:g} minutes"
        print(f"{why}: {len(not_run)} mutants not run")
    if killed or survived:
        score = 100.0 * len(killed) / (len(killed) + len(survived))
        print(f"score: {score:.0f}% of the built, non-equivalent mutants killed; "
              f"{len(not_built)} did not build; {time.monotonic() - began:.0f} s")
    print(f"mutants: {len(killed)} killed, {len(survived)} survived, {equivalents} equivalent, "
          f"{len(not_built)} not built")
    return 130 if interrupted else 0


if __name__ == "__main__":
    sys.exit(main())

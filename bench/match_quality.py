#!/usr/bin/env python3
"""Edited copies for the match-quality benchmark, and the tally of the client's answers.

  match_quality.py make LIBRARY_ROOTS... --filler DIR --out DIR --samples N --seed S
      Writes, per edit kind, N files that each hold a 30-line excerpt from the middle of a
      random file under the roots, edited, between lines of code taken from the filler tree;
      out/expected.json names for each the indexed files (relative to their root) and lines
      that hold the excerpt.
  match_quality.py recall EXPECTED ANSWERS
      Counts, per edit kind, the samples whose answer names an expected file with at least six
      matched lines inside the excerpt.
  match_quality.py tally ANSWERS
      Counts the files by their best answer: full, partial, none, not-sent (files the client
      does not fingerprint: fewer than six hashed lines, one byte, ...), refused (an error, or
      "none" with the client's reason for a failed request), and the partial match objects.
"""
import json
import os
import random
import re
import sys

EXCERPT = 30
SENSITIVITY = 6  # the client's default
# The client's reasons for files it does not fingerprint or send.
NOT_SENT = {"file below threshold", "skipping binary file", "file <=1 byte", "skipping symlink",
            "skipping special file", "file does not exist"}
KINDS = ("reindented", "comments", "renamed", "crlf")
KEYWORDS = set("""alignas alignof auto bool break case catch char class const constexpr continue
decltype default delete do double else enum explicit extern false float for friend goto if
inline int long mutable namespace new noexcept nullptr operator private protected public return
short signed sizeof static struct switch template this throw true try typedef typename union
unsigned using virtual void volatile while include define endif ifdef ifndef std size_t""".split())


def text_files(root):
    for directory, _, names in sorted(os.walk(root)):
        for name in sorted(names):
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not os.path.islink(path):
                yield path


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace").split("\n")


def reindent(lines, rng):
    width = rng.choice((1, 3, 8))
    out = []
    for line in lines:
        stripped = line.lstrip(" \t")
        depth = len(line) - len(stripped)
        out.append(("\t" * (depth // 4) if width == 8 else " " * (depth // 4 * width)) + stripped
                   if depth else line)
    return out


def change_comments(lines, rng):
    out = []
    word = rng.choice(("see the notes", "kept for callers", "checked above", "fast path"))
    for line in lines:
        at = line.find("//")
        stripped = line.lstrip()
        if at >= 0:
            out.append(line[:at] + "// " + word)
        elif stripped.startswith("*") and not stripped.startswith("*/"):
            out.append(line[: len(line) - len(stripped)] + "* " + word)
        else:
            out.append(line)
    return out


def rename(lines, rng):
    words = [w for w in re.findall(r"\b[A-Za-z_][A-Za-z0-9_]{3,}\b", "\n".join(lines))
             if w not in KEYWORDS]
    if not words:
        return lines
    victim = rng.choice(words)
    pattern = re.compile(r"\b" + re.escape(victim) + r"\b")
    return [pattern.sub(victim + "_x", line) for line in lines]


def make(args):
    roots, filler, out, samples, seed = [], None, None, 20, 13
    i = 0
    while i < len(args):
        if args[i] == "--filler":
            filler, i = args[i + 1], i + 2
        elif args[i] == "--out":
            out, i = args[i + 1], i + 2
        elif args[i] == "--samples":
            samples, i = int(args[i + 1]), i + 2
        elif args[i] == "--seed":
            seed, i = int(args[i + 1]), i + 2
        else:
            roots.append(args[i])
            i += 1
    rng = random.Random(seed)
    indexed = {}  # path relative to its root -> lines
    for root in roots:
        for path in text_files(root):
            indexed[(root, os.path.relpath(path, root))] = read_lines(path)
    sources = [key for key, lines in sorted(indexed.items()) if len(lines) >= 4 * EXCERPT]
    fillers = [lines for lines in (read_lines(p) for p in text_files(filler)) if len(lines) > 100]
    expected = {}
    os.makedirs(out, exist_ok=True)
    for kind in KINDS:
        for n in range(samples):
            key = rng.choice(sources)
            lines = indexed[key]
            start = rng.randrange(len(lines) // 4, 3 * len(lines) // 4 - EXCERPT)
            excerpt = lines[start:start + EXCERPT]
            holders = []
            block = "\n".join(excerpt)
            for (root, rel), other in indexed.items():
                text = "\n".join(other)
                at = text.find(block)
                if at >= 0:
                    first = text.count("\n", 0, at) + 1
                    holders.append({"file": rel, "first": first, "last": first + EXCERPT - 1})
            edited = {"reindented": reindent, "comments": change_comments, "renamed": rename,
                      "crlf": lambda l, r: l}[kind](excerpt, rng)
            before, after = rng.choice(fillers), rng.choice(fillers)
            b0 = rng.randrange(0, len(before) - 40)
            a0 = rng.randrange(0, len(after) - 40)
            body = before[b0:b0 + 40] + edited + after[a0:a0 + 40]
            newline = "\r\n" if kind == "crlf" else "\n"
            name = f"{kind}_{n:02d}.cpp"
            with open(os.path.join(out, name), "wb") as f:
                f.write((newline.join(body) + newline).encode("utf-8", "surrogateescape"))
            expected[name] = {"kind": kind, "source": key[1], "holders": holders}
    with open(os.path.join(out, "expected.json"), "w") as f:
        json.dump(expected, f, indent=1)


def answers(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line:
                yield json.loads(line)


def line_numbers(ranges):
    for part in ranges.split(","):
        if "-" in part:
            a, b = part.split("-")
            yield from range(int(a), int(b) + 1)
        elif part:
            yield int(part)


def recall(expected_path, answers_path):
    with open(expected_path) as f:
        expected = json.load(f)
    found = {}
    for answer in answers(answers_path):
        name = os.path.basename(answer.get("filename", ""))
        want = expected.get(name)
        if not want or answer.get("match") != "partial":
            continue
        for holder in want["holders"]:
            if answer.get("file") != holder["file"]:
                continue
            # Lines the excerpt repeats elsewhere in the file are marked there too; what counts
            # is that the excerpt's own lines are marked, at least as many as a match needs.
            lines = line_numbers(answer.get("lines", ""))
            inside = sum(holder["first"] <= x <= holder["last"] for x in lines)
            if inside >= SENSITIVITY:
                found[name] = True
    for kind in KINDS:
        names = [n for n, w in expected.items() if w["kind"] == kind]
        hits = sum(1 for n in names if found.get(n))
        missed = [expected[n]["source"] for n in names if not found.get(n)]
        print(f"recall {kind:<11} {hits}/{len(names)}" + (f"  missed: {', '.join(missed)}"
                                                         if missed else ""))


def tally(answers_path):
    # A file with several matches answers several objects; it counts once, by its best.
    best = {}
    rank = {"full": 3, "partial": 2, "none": 1}
    partial = []
    for answer in answers(answers_path):
        name = answer.get("filename", "")
        kind = answer.get("match")
        # The client reports files it does not send as "none" with a reason, and a request the
        # server refused or failed the same way with another reason.
        reason = answer.get("reason")
        if reason in NOT_SENT:
            kind = "not-sent"
        elif kind not in rank or reason is not None:
            kind = "refused"
        if rank.get(kind, 0) >= rank.get(best.get(name), 0):
            best[name] = kind
        if kind == "partial":
            partial.append(f"{name} -> {answer.get('file')} {answer.get('lines')}")
    counts = {"files": len(best)}
    for kind in ("full", "partial", "none", "not-sent", "refused"):
        counts[kind] = sum(1 for k in best.values() if k == kind)
    counts["partial-objects"] = len(partial)
    print(" ".join(f"{k} {v}" for k, v in counts.items()))
    for line in partial[:20]:
        print("  partial:", line)


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "make":
        make(sys.argv[2:])
    elif command == "recall":
        recall(sys.argv[2], sys.argv[3])
    elif command == "tally":
        tally(sys.argv[2])
    else:
        sys.exit(__doc__)

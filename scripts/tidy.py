#!/usr/bin/env python3
"""Runs clang-tidy over Tavrel's sources and tests, skipping every file that passed before.

A file is known by the hash of what the compiler sees of it (its preprocessed text, headers and
all), of the compile flags, of .clang-tidy and of clang-tidy's version: any change to one of them
checks it again. Hashes of files that passed are kept in a folder outside the clone
(TAVREL_TIDY_CACHE, else $XDG_CACHE_HOME/tavrel/clang-tidy), so a fresh clone on the same machine
checks only what differs. Prints every finding and exits 1 when there is one.
Usage: scripts/tidy.py BUILD_DIR [JOBS]
"""

import hashlib
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def cache_folder():
    explicit = os.environ.get("TAVREL_TIDY_CACHE")
    if explicit:
        return Path(explicit)
    base = os.environ.get("XDG_CACHE_HOME") or str(Path.home() / ".cache")
    return Path(base) / "tavrel" / "clang-tidy"


def own_sources(build):
    entries = json.loads((build / "compile_commands.json").read_text())
    folders = (ROOT / "src", ROOT / "tests")
    return [e for e in entries
            if e["file"].endswith(".cpp") and any(Path(e["file"]).is_relative_to(f) for f in folders)]


def preprocessed(entry):
    # The compile command itself, told to stop after the preprocessor and to leave out line
    # markers, which name the folder of this clone.
    words = shlex.split(entry["command"])
    kept = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word == "-o":
            skip = True
        elif word != "-c":
            kept.append(word)
    result = subprocess.run(kept + ["-E", "-P"], cwd=entry["directory"], capture_output=True, check=False)
    return result.stdout if result.returncode == 0 else None


def key(entry, setting):
    text = preprocessed(entry)
    if text is None:
        return None
    digest = hashlib.sha256(setting)
    digest.update(str(Path(entry["file"]).relative_to(ROOT)).encode())
    digest.update(entry["command"].replace(str(ROOT), "").encode())
    # __FILE__ in assertions names the clone's folder: another clone of the same text is the same.
    digest.update(text.replace(str(ROOT).encode(), b""))
    return digest.hexdigest()


def check(entry, build, cache, setting):
    name = key(entry, setting)
    if name and (cache / name).exists():
        return True, ""
    result = subprocess.run(["clang-tidy", "--quiet", "-p", str(build), entry["file"]],
                            capture_output=True, text=True, check=False)
    findings = "\n".join(line for line in result.stdout.splitlines() if "warning:" in line or "error:" in line)
    if result.returncode == 0 and not findings:
        if name:
            (cache / name).touch()
        return True, ""
    return False, findings or result.stderr


def main():
    build = Path(sys.argv[1]).resolve()
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 1
    cache = cache_folder()
    cache.mkdir(parents=True, exist_ok=True)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout
    setting = version + (ROOT / ".clang-tidy").read_bytes()
    sources = own_sources(build)
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        outcomes = list(pool.map(lambda e: check(e, build, cache, setting), sources))
    failed = [findings for passed, findings in outcomes if not passed]
    for findings in failed:
        print(findings, file=sys.stderr)
    print(f"{len(sources)} files, {len(failed)} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Every environment variable a program reads is named by its --help and by the README.

Finds the variables read in the sources each program is built from (the libraries it
links or loads, its own folder and the tools' shared folder; test and fuzz folders left
out), then runs the program's --help and looks for each name there and in README.md. A read is
getenv("NAME"), getenv(MACRO) with #define MACRO "NAME", or getenv(parameter) inside a
function, whose calls with "NAME" are then the reads; a read the scan cannot resolve is
a failure of its own, so that no variable slips past it.

Usage: help-names-every-variable.py <source root> <korvane-sim> <ostrel>
"""

import pathlib
import re
import subprocess
import sys

# What each program is built from, as folders of the source root.
PROGRAM_SOURCES = {
    "korvane-sim": ["hal", "src/main/native", "ostrel/include", "ostrel/src", "tools/korvane-sim",
                    "tools/cli"],
    "ostrel": ["ostrel/include", "ostrel/src", "tools/ostrel", "tools/cli"],
}
SKIPPED_FOLDERS = {"tests", "fuzz"}
SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp"}

READ = re.compile(r"\b(?:secure_)?getenv\s*\(")
LITERAL = re.compile(r'^"([^"\\]*)"$')
MACRO_NAME = re.compile(r"^[A-Z_][A-Z0-9_]*$")
PARAMETER = re.compile(r"^[a-z_][A-Za-z0-9_]*$")
DEFINE = re.compile(r'^\s*#\s*define\s+([A-Z_][A-Z0-9_]*)\s+"([^"\\]*)"', re.M)
FUNCTION = re.compile(r"\b([A-Za-z_]\w*)\s*\(([^;{}()]*)\)\s*(?:const\s*)?(?:noexcept\s*)?\{")
OTHER_READS = re.compile(r"\b(?:environ|getenv_s|_wgetenv)\b")


def source_files(root, folders):
    for folder in folders:
        for path in sorted((root / folder).rglob("*")):
            relative = path.relative_to(root / folder).parts
            if path.suffix in SUFFIXES and path.is_file() and not SKIPPED_FOLDERS & set(relative):
                yield path


def strip_comments(text):
    """The text with // and /* */ comments blanked, string literals kept."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\])*"', re.S)
    return pattern.sub(lambda m: m.group(0) if m.group(0).startswith('"') else " ", text)


def argument_of(text, open_paren):
    """The text between the parenthesis at `open_paren` and the one that closes it."""
    depth = 0
    for i in range(open_paren, len(text)):
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        if depth == 0:
            return text[open_paren + 1:i].strip()
    return text[open_paren + 1:].strip()


def body_end(text, open_brace):
    depth = 0
    for i in range(open_brace, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def enclosing_function(text, position, parameter):
    """The function whose parameter `parameter` the read at `position` passes on, if any."""
    found = None
    for match in FUNCTION.finditer(text, 0, position):
        if not re.search(rf"\b{parameter}\b", match.group(2)):
            continue
        if body_end(text, match.end() - 1) > position:
            found = match.group(1)
    return found


def read_variables(root, folders):
    """The names read in `folders` and the reads that could not be resolved."""
    files = {path: strip_comments(path.read_text(encoding="utf-8", errors="replace"))
             for path in source_files(root, folders)}
    # Macros may come from any header of the tree (a library's public header, say).
    macros = {}
    for path in root.rglob("*.h"):
        if "build" not in path.relative_to(root).parts[:1]:
            macros.update(DEFINE.findall(path.read_text(encoding="utf-8", errors="replace")))
    names, unresolved, wrappers = set(), [], set()
    for path, text in files.items():
        for match in READ.finditer(text):
            argument = argument_of(text, match.end() - 1)
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path.relative_to(root)}:{line}"
            if literal := LITERAL.match(argument):
                names.add(literal.group(1))
            elif MACRO_NAME.match(argument) and argument in macros:
                names.add(macros[argument])
            elif PARAMETER.match(argument) and (wrapper := enclosing_function(
                    text, match.start(), argument)):
                wrappers.add(wrapper)
            else:
                unresolved.append(f"{where}: getenv({argument})")
        for match in OTHER_READS.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            unresolved.append(f"{path.relative_to(root)}:{line}: {match.group(0)}")
    for wrapper in wrappers:
        call = re.compile(rf'\b{wrapper}\s*\(\s*"([^"\\]*)"')
        for text in files.values():
            names.update(call.findall(text))
    return names, unresolved


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1])
        return 2
    root = pathlib.Path(argv[1]).resolve()
    programs = {"korvane-sim": argv[2], "ostrel": argv[3]}
    readme = (root / "README.md").read_text(encoding="utf-8")
    problems = []
    for program, folders in PROGRAM_SOURCES.items():
        names, unresolved = read_variables(root, folders)
        problems += [f"{program}: cannot tell which variable this reads: {u}" for u in unresolved]
        if not names:
            problems.append(f"{program}: found no variable read in {', '.join(folders)}")
        run = subprocess.run([programs[program], "--help"], capture_output=True, text=True,
                             timeout=60, check=False)
        if run.returncode != 0:
            problems.append(f"{program} --help exited with {run.returncode}: {run.stderr}")
            continue
        for name in sorted(names):
            named = re.compile(rf"(?<![A-Za-z0-9_]){re.escape(name)}(?![A-Za-z0-9_])")
            if not named.search(run.stdout):
                problems.append(f"{program} reads {name}, but its --help does not name it")
            if not named.search(readme):
                problems.append(f"{program} reads {name}, but README.md does not name it")
        print(f"{program} --help names {', '.join(sorted(names))}")
    for problem in problems:
        print(f"FAIL: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""The README covers what the programs offer: every exit code of ostrel (tools/ostrel/
ExitCodes.h) has a row in its table and a line in ostrel --help, every command of
ostrel --help and every ACTION a command takes is shown as "ostrel COMMAND [ACTION]",
and every option of korvane-sim --help is named.

Usage: readme-covers-the-tools.py <source root> <korvane-sim> <ostrel>
"""

import pathlib
import re
import subprocess
import sys


def help_of(program, *words):
    run = subprocess.run([program, *words, "--help"], capture_output=True, text=True, timeout=60,
                         check=False)
    if run.returncode != 0:
        raise SystemExit(f"FAIL: {program} {' '.join(words)} --help exited with "
                         f"{run.returncode}: {run.stderr}")
    return run.stdout


def section(text, title):
    """The indented lines under the heading line `title` of a --help."""
    lines = text.split("\n")
    start = lines.index(title) + 1 if title in lines else len(lines)
    out = []
    for line in lines[start:]:
        if line and not line.startswith(" "):
            break
        out.append(line)
    return out


def exit_code_problems(root, ostrel_help, readme):
    header = (root / "tools/ostrel/ExitCodes.h").read_text(encoding="utf-8")
    codes = set(re.findall(r"\bkExit\w+\s*=\s*(\d+)", header))
    table = readme[readme.index("Exit codes:"):] if "Exit codes:" in readme else ""
    rows = set(re.findall(r"^\| (\d+) \|", table[:table.find("\n\n", table.find("| Code"))],
                          re.M))
    problems = [f"exit code {c} of ExitCodes.h has no row in README.md's table"
                for c in sorted(codes - rows, key=int)]
    problems += [f"README.md's table has a row for {c}, which ExitCodes.h does not define"
                 for c in sorted(rows - codes, key=int)]
    problems += [f"exit code {c} is not on a line of ostrel --help"
                 for c in sorted(codes, key=int)
                 if not re.search(rf"^  {c} +\S", ostrel_help, re.M)]
    if not codes:
        problems.append("found no exit code in tools/ostrel/ExitCodes.h")
    return problems


def command_problems(ostrel, ostrel_help, readme):
    commands = [m.group(1) for line in section(ostrel_help, "Subcommands:")
                if (m := re.match(r"^  (\S+)\s", line))]
    problems = [] if commands else ["found no command in ostrel --help"]
    for command in commands:
        if not re.search(rf"\bostrel {re.escape(command)}\b", readme):
            problems.append(f"README.md never shows ostrel {command}")
        # A command that takes an ACTION names its actions in that argument's text.
        for line in section(help_of(ostrel, command), "Positionals:"):
            if m := re.match(r"^  ACTION\b.*?\s{2,}(.*)$", line):
                for action in re.findall(r"[a-z][a-z-]*", m.group(1).replace(" or ", ", ")):
                    if not re.search(rf"\bostrel {command} {action}\b", readme):
                        problems.append(f"README.md never shows ostrel {command} {action}")
    return problems


def option_problems(host_help, readme):
    options = [m.group(1) for line in section(host_help, "Options:")
               if (m := re.match(r"^  (?:-\w,)?(--[\w-]+)", line)) and m.group(1) != "--help"]
    problems = [] if options else ["found no option in korvane-sim --help"]
    problems += [f"README.md never names korvane-sim's {o}" for o in options
                 if not re.search(rf"(?<![\w-]){re.escape(o)}(?![\w-])", readme)]
    return problems


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1])
        return 2
    root = pathlib.Path(argv[1]).resolve()
    host, ostrel = argv[2], argv[3]
    readme = (root / "README.md").read_text(encoding="utf-8")
    ostrel_help = help_of(ostrel)
    problems = (exit_code_problems(root, ostrel_help, readme)
                + command_problems(ostrel, ostrel_help, readme)
                + option_problems(help_of(host), readme))
    for problem in problems:
        print(f"FAIL: {problem}")
    if not problems:
        print("README.md shows every exit code, command, action and host option")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

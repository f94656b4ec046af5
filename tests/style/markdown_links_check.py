#!/usr/bin/env python3
"""Usage: markdown_links_check.py SOURCE_DIR

Fails when a relative link or image in a tracked Markdown file points at nothing: a file or
folder that does not exist, or a #section that no heading of the target file makes. Links to
the web (http, https, mailto) are left alone. Skipped (77) outside a git checkout."""

import re
import subprocess
import sys
from pathlib import Path

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
CODE_SPAN = re.compile(r"`[^`]*`")


def prose_lines(text):
    """The lines outside fenced and indented code blocks, with inline code blanked."""
    fenced = False
    previous_blank = True
    for number, line in enumerate(text.splitlines(), start=1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        indented_code = line.startswith("    ") and previous_blank
        previous_blank = line.strip() == "" or indented_code
        if fenced or indented_code:
            continue
        yield number, line


def anchor_of(heading):
    """The anchor a heading gets on the usual Markdown hosts: lower case, punctuation dropped,
    spaces to hyphens."""
    text = heading.replace("`", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_in(path):
    anchors = set()
    seen = {}
    for _, line in prose_lines(path.read_text(encoding="utf-8")):
        match = HEADING.match(line)
        if not match:
            continue
        anchor = anchor_of(match.group(2))
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        anchors.add(anchor if count == 0 else f"{anchor}-{count}")
    return anchors


def broken_links(root, relative):
    source = root / relative
    for number, line in prose_lines(source.read_text(encoding="utf-8")):
        for target in LINK.findall(CODE_SPAN.sub("", line)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue
            path_part, _, anchor = target.partition("#")
            destination = (source.parent / path_part).resolve() if path_part else source
            if not destination.exists():
                yield f"{relative}:{number}: {target}: no such file"
            elif anchor and destination.suffix == ".md" and anchor not in anchors_in(destination):
                yield f"{relative}:{number}: {target}: no heading makes #{anchor}"


def main():
    root = Path(sys.argv[1]).resolve()
    listed = subprocess.run(["git", "-C", str(root), "ls-files", "*.md"], capture_output=True, text=True)
    if listed.returncode != 0:
        print("not a git checkout: link check skipped")
        return 77
    problems = [problem for relative in listed.stdout.split() if (root / relative).is_file()
                for problem in broken_links(root, relative)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

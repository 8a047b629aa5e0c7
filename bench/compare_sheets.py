#!/usr/bin/env python3
"""Compares two PDFs of the same report sheet by sheet, as pdftotext lays out their text.

    bench/compare_sheets.py WHOLE.pdf PARTS.pdf [...]   (pairs)

Prints, for each pair, the sheets of each and the first sheet whose lines of text differ ("same" when
none does; blank lines, which only show the space between lines, do not count), and whether the two
read the same text in the same order once the sheet breaks and the running header and footer are taken
out.
"""

import re
import subprocess
import sys


def sheets(pdf: str) -> list[list[str]]:
    """Each sheet's lines of text, blank ones left out."""
    text = subprocess.run(
        ["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True, text=True
    ).stdout
    pages = text.split("\f")
    if pages and pages[-1].strip() == "":
        pages.pop()
    return [[line for line in page.splitlines() if line.strip() != ""] for page in pages]


def running_text_out(pages: list[list[str]]) -> list[str]:
    """The words of the whole PDF without the running header and footer (the first and the last line
    of text of every sheet after the cover)."""
    words = []
    for number, lines in enumerate(pages):
        if number > 0:
            lines = lines[1:-1]
        for line in lines:
            words += line.split()
    return words


def main() -> int:
    pairs = sys.argv[1:]
    if len(pairs) == 0 or len(pairs) % 2 != 0:
        print(__doc__, file=sys.stderr)
        return 2
    for whole_pdf, parts_pdf in zip(pairs[::2], pairs[1::2]):
        whole = sheets(whole_pdf)
        parts = sheets(parts_pdf)
        first = next(
            (i + 1 for i, (a, b) in enumerate(zip(whole, parts)) if a != b),
            None if len(whole) == len(parts) else min(len(whole), len(parts)) + 1,
        )
        same_text = running_text_out(whole) == running_text_out(parts)
        print(
            f"{parts_pdf}: {len(parts)} sheets in parts, {len(whole)} whole; "
            f"first differing sheet {first if first is not None else 'none (same)'}; "
            f"text in order {'the same' if same_text else 'DIFFERS'}"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())

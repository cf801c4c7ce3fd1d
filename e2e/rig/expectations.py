"""How expected lines and values are written: numbers as the traces write
them, and lines with a part the firmware chooses."""

import re
from dataclasses import dataclass


def hx(value):
    """A number as the traces write it: upper-case hexadecimal, suffix h."""
    return f"{value:X}h"


@dataclass(frozen=True)
class Chosen:
    """An expected line or value with a part the firmware chooses: `text`
    shows it, `regex` matches it. An optional trace entry may be missing,
    as a poll that found what it waited for at once."""
    text: str
    regex: re.Pattern
    optional: bool = False

    def matches(self, actual):
        return isinstance(actual, str) and self.regex.fullmatch(actual) is not None


def with_page_below_4gib(before, after=""):
    """The address of a page the firmware allocated below 4 GiB, between two fixed texts."""
    return Chosen(f"{before}<page below 4 GiB>{after}",
                  re.compile(re.escape(before) + "[1-9A-F][0-9A-F]{0,4}000h" + re.escape(after)))

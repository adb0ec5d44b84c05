#!/usr/bin/env python3
"""Writes data/calendar-2017.txt: a plain-text calendar of 2017 in the layout of `cal 2017`
(weeks from Sunday, three months per row), lines without trailing blanks. It is the reference
text of the built-in --test-cal payload; scripts/calendar-payload.sh turns it into that payload."""
import calendar
import pathlib

text = calendar.TextCalendar(calendar.SUNDAY).formatyear(2017, 2, 1, 2, 3)
lines = [line.rstrip() for line in text.split("\n")]
out = "\n".join(lines).rstrip("\n") + "\n"
target = pathlib.Path(__file__).resolve().parent.parent / "data" / "calendar-2017.txt"
target.write_text(out, encoding="ascii")

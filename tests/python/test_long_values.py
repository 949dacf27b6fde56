"""Functions and operators over texts and lists longer than the pieces they
are worked through in (64 Ki bytes or elements, between which they look for
Ctrl-C) give what working on the whole gives: case mapping cut where no
final sigma changes, searches whose match straddles a window, counts and
copies across piece boundaries. Python's own string and list operations are
the oracle."""

import pytest

import vyn

PIECE = 1 << 16


@pytest.fixture(scope="module")
def g():
    return vyn.Graph()


def one(g, query, **params):
    (row,) = g.execute(query, params)
    return row["r"]


def _greek(n):
    words = ["ΟΔΟΣ", "ΣΑΣ", "Σ", "ΑΣ.", "ΑΣ'Α", "ΣΣΣ", "abc", "ÉΣ", "Σ\u0301Α", "ΑΣ\u0301", "42Σ", "ΆΣ,"]
    out, size = [], 0
    while size < n:
        out.append(words[len(out) % len(words)])
        size += len(out[-1]) + 1
    return " ".join(out)


CASE_TEXTS = {
    "greek words": lambda: _greek(3 * PIECE),
    "a run of sigmas": lambda: "Α" + "Σ" * (PIECE + 5) + " ΑΣ",
    "combining marks": lambda: ("Σ" + "\u0301" * 7 + "e") * (PIECE // 4),
    **{f"ascii then sigma at {k}": (lambda k=k: "a" * (PIECE - k) + "ΑΣ " + "Σ" * k + " ok") for k in (3, 2, 1, 0)},
    "ascii then sharp s": lambda: "x" * (PIECE - 1) + "ß" + "x" * 10,
    # No place to cut where the final-sigma context is settled: pieces are
    # mapped with stand-ins for their neighbouring letters.
    "capital sigmas alone": lambda: "Σ" * (2 * PIECE + 3),
    "runs of sigmas across pieces": lambda: ("ΑΣΣΣ" + "Σ" * 40 + " ") * (PIECE // 40),
    **{f"sigma run ending at {k}": (lambda k=k: "a" * (PIECE - k) + "Σ" * 8 + " Σ" + "Σ" * k + "\u0301 ok")
       for k in (-2, 0, 1, 2, 4)},
    # Case-ignorable runs longer than a piece between a sigma and its anchors.
    "ignorables after a sigma": lambda: "ΑΣ" + "\u0301" * (PIECE + 9) + " x",
    "ignorables then a letter after a sigma": lambda: "ΑΣ" + "'" * (2 * PIECE) + "Α",
    "ignorables before a sigma": lambda: "Α" + "." * (2 * PIECE + 1) + "Σ end",
    "digit then ignorables before a sigma": lambda: "1" + "\u0301" * (PIECE + 1) + "Σ" + "é" * PIECE,
}


@pytest.mark.parametrize("name", list(CASE_TEXTS))
def test_case_mapping_of_long_texts_is_that_of_the_whole(g, name):
    text = CASE_TEXTS[name]()
    assert one(g, "RETURN toLower($s) AS r", s=text) == text.lower()
    assert one(g, "RETURN toUpper($s) AS r", s=text) == text.upper()


SEARCHES = {
    # (text, needle): matches straddling the first window, needles longer
    # than a window, self-similar needles that a byte-by-byte search is slow on.
    **{f"straddling by {k}": (lambda k=k: ("a" * (PIECE + k) + "b" + "a" * 5, "a" * 40 + "b"))
       for k in (-41, -40, -1, 0, 1, 39)},
    "needle longer than a window": lambda: ("a" * (3 * PIECE) + "b", "a" * (PIECE + 7) + "b"),
    "long needle absent": lambda: ("a" * (3 * PIECE), "a" * (PIECE + 7) + "b"),
    "at the end": lambda: ("xy" * PIECE + "é", "yé"),
    "absent": lambda: ("xy" * PIECE, "é"),
}


@pytest.mark.parametrize("name", list(SEARCHES))
def test_searches_in_long_texts_find_what_python_finds(g, name):
    text, needle = SEARCHES[name]()
    assert one(g, "RETURN $s CONTAINS $t AS r", s=text, t=needle) == (needle in text)
    assert one(g, "RETURN $t IN [$s] OR $s CONTAINS $t AS r", s=text, t=needle) == (needle in text)
    assert one(g, "RETURN split($s, $t) AS r", s=text, t=needle) == text.split(needle)
    assert one(g, "RETURN replace($s, $t, '!') AS r", s=text, t=needle) == text.replace(needle, "!")


def test_character_positions_in_long_texts_count_across_pieces(g):
    text = ("aé€😀" * PIECE)[: 3 * PIECE + 5]
    at = 2 * PIECE + 3
    assert one(g, "RETURN size($s) AS r", s=text) == len(text)
    assert one(g, "RETURN substring($s, $at, 5) AS r", s=text, at=at) == text[at:at + 5]
    assert one(g, "RETURN left($s, $at) AS r", s=text, at=at) == text[:at]
    assert one(g, "RETURN right($s, $at) AS r", s=text, at=at) == text[-at:]
    assert one(g, "RETURN $s[$at..$at + 4] AS r", s=text, at=at) == text[at:at + 4]
    assert one(g, "RETURN reverse($s) AS r", s=text) == text[::-1]
    padded = " \u3000\t" * PIECE + text + "\u2003 " * PIECE
    assert one(g, "RETURN trim($s) AS r", s=padded) == text
    assert one(g, "RETURN replace($s, '', '-') AS r", s=text[:PIECE + 3]) == "-" + "-".join(text[:PIECE + 3]) + "-"


def test_long_lists_are_copied_and_compared_whole(g):
    n = 3 * PIECE + 7
    items = list(range(n))
    assert one(g, "RETURN tail(range(0, $n - 1)) AS r", n=n) == items[1:]
    assert one(g, "WITH range(0, $n - 1) AS l RETURN [tail(l), l] AS r", n=n) == [items[1:], items]
    assert one(g, "WITH range(0, $n - 1) AS l RETURN [reverse(l), l] AS r", n=n) == [items[::-1], items]
    assert one(g, "WITH range(0, $n - 1) AS l RETURN [l + l, l] AS r", n=n) == [items + items, items]
    assert one(g, "WITH range(0, $n - 1) AS l RETURN [-1 + l, l + [-1]] AS r", n=n) == [[-1] + items, items + [-1]]
    assert one(g, "WITH range(0, $n - 1) AS l RETURN l[5..-5] AS r", n=n) == items[5:-5]
    assert one(g, "WITH range(0, $n - 1) AS l RETURN [l = l[0..], l = l[1..] + [0], $n - 1 IN l, $n IN l] AS r",
               n=n) == [True, False, True, False]
    assert one(g, "RETURN [range(0, $n) = range(0, $n - 1) + [null], null IN range(0, $n)] AS r", n=n) == [None, None]


# The length of a match of a pattern without repetition is bounded: a long
# text is searched in windows. Anchors and word boundaries read the text
# around a window; matches straddle windows. Python's re agrees with RE2 on
# these ASCII patterns.
WINDOW = 1 << 18
REGEX_TEXTS = {
    "a match straddling a window": "x" * (WINDOW - 2) + "abcd" + "x" * (WINDOW + 100),
    "a match at the end": "x" * (3 * WINDOW + 5) + "abcd",
    "words": ("lorem ipsum dolor " * (WINDOW // 6))[: 3 * WINDOW + 1] + "\n" + "ab" * 100,
    "non-ascii": ("é€x" * WINDOW) + "abcd",
}
PATTERNS = ["abcd", "^x", "^ab", "^lorem", "abcd$", "x$", "b$", r"\bipsum\b", r"\Bpsum", r"r\b", "c.x", "xab(c|z)d",
            "a?b", "[^x]bc", "d\\nab", "(?i)ABCD", "m\\s+"]


@pytest.mark.parametrize("name", list(REGEX_TEXTS))
def test_regex_searches_in_long_texts_find_what_python_finds(g, name):
    import re

    text = REGEX_TEXTS[name]
    got = one(g, "RETURN [p IN $ps | $s =~ p] AS r", s=text, ps=PATTERNS)
    assert got == [re.search(p, text) is not None for p in PATTERNS]

"""UNWIND rows that are only counted, and Integer filters and arithmetic
decided by one flat program (with constant divisors worked through
multiplications): rows, their order and errors must be the plain plan's,
for Integers at the edges of the divisions, zero divisors, negative
operands, overflow, Null and non-Integer elements, Float mixing and
filters that fail on some row."""

import pytest

import plan_pairs
import vyn

SETUP = "CREATE (:P {u: 1, k: 4}), (:P {u: 2, k: 'x'}), (:P {u: 3}), (:P {u: -7, k: -14})"

EDGES = [0, 1, -1, 2, -2, 6, -6, 7, -7, 2**31 - 1, -2**31, 2**31, 2**32 - 1, -(2**32 - 1), 2**32, -2**32,
         2**63 - 1, -2**63, 123456789012, -98765432109]

QUERIES = [
    # Counted rows: RETURN count(*) right after the UNWIND, or after a WITH
    # whose WHERE the UNWIND tests.
    "UNWIND range(1, 40) AS a UNWIND range(1, a) AS b RETURN count(*) AS c",
    "UNWIND [1, null, 'x', []] AS a RETURN count(*) AS c",
    "UNWIND null AS a RETURN count(*) AS c",
    "UNWIND [] AS a RETURN count(*) AS c",
    "UNWIND range(10, 1) AS a RETURN count(*) AS c",
    "UNWIND 5 AS a RETURN count(*) AS c",
    "UNWIND range(1, 10, 0) AS a RETURN count(*) AS c",
    "UNWIND range(1, 5) AS a UNWIND range(1, 5) AS b",
    "MATCH (p:P) UNWIND range(1, p.u) AS i RETURN count(*) AS c",
    "UNWIND range(1, 9) AS a RETURN count(*) AS c, count(a) AS n",
    "UNWIND range(-20, 20) AS a UNWIND range(-7, 7) AS b WITH a, b WHERE a % b = 1 RETURN count(*) AS c",
    "UNWIND range(-20, 20) AS a UNWIND range(-7, 7) AS b WITH a, b WHERE a / b = -2 RETURN count(*) AS c",
    "UNWIND range(1, 60) AS a UNWIND range(1, 60) AS b WITH a, b WHERE a < b RETURN count(*) AS c",
    "UNWIND [1, 2, 'x', 4] AS a UNWIND range(1, 3) AS b WITH a, b WHERE (a + b) % 2 = 0 RETURN count(*) AS c",
    "UNWIND [1, null, 2.5, 4] AS a UNWIND range(1, 3) AS b WITH a, b WHERE (a + b) % 2 = 0 RETURN count(*) AS c",
    "UNWIND range(1, 5) AS a WITH a WHERE a % 2 = 1 RETURN count(*) AS c, sum(a) AS s",
    # Integer programs: constant divisors over the edges of the fast path,
    # divisors from rows, operands that are computations themselves.
    "UNWIND $edges AS a RETURN a, a / 7 AS q, a % 7 AS r, a / -7 AS nq, a % -7 AS nr",
    "UNWIND $edges AS a RETURN a, a / 2 AS q, a % 2 AS r, a / -2 AS nq, a % -2 AS nr",
    "UNWIND $edges AS a RETURN a, a / 4294967295 AS q, a % 4294967295 AS r, a / -4294967295 AS nq",
    "UNWIND $edges AS a RETURN a, a / 4294967296 AS q, a % 4294967296 AS r, a / 1 AS one, a % -1 AS m",
    "UNWIND $edges AS a RETURN a, a / 0 AS q, a % 0 AS r, (a + 1) % 641 AS s, (a * 3) / 1000000007 AS t",
    "UNWIND $edges AS a UNWIND $edges AS b WITH a, b WHERE a / b > 1 OR a % b = 0 RETURN a, b",
    "UNWIND $edges AS a UNWIND [-1, 1, 0, 7] AS b RETURN a, b, a / b AS q, a % b AS r, a * b AS p, a - b AS d",
    "UNWIND $edges AS a WITH a WHERE (a + 1) % 10 = (a - 1) % 10 + 2 RETURN a",
    "UNWIND range(1, 30) AS a WITH a WHERE a - (a * 2 - 1) > a / (a % 4 + 1) - 40 RETURN a",
    "UNWIND range(1, 30) AS a WITH a, a * 2 AS d WHERE d % 3 = a % 2 RETURN a, d",
    "UNWIND range(1, 12) AS a RETURN CASE WHEN a % 3 = 0 THEN 'three' WHEN a / 5 >= 1 THEN 'big' END AS k",
    # Overflow wraps as the plain plan's arithmetic does; Floats and
    # non-Integers take the general path.
    "UNWIND [9223372036854775807] AS x RETURN x + 1 AS y",
    "UNWIND [9223372036854775807, 1] AS x WITH x WHERE x * 2 < 0 RETURN x",
    "UNWIND [-9223372036854775808] AS x RETURN x / -1 AS q, x % -1 AS r, x - 1 AS d",
    "UNWIND range(1, 10) AS a WITH a WHERE a * 1.5 > 6 RETURN count(*) AS c",
    "UNWIND [1, 2.0, 3, 4.5] AS a WITH a WHERE a + 1 = 3 OR a % 2 = 1 RETURN a",
    "UNWIND [1, 2, 'x', 4] AS a WITH a WHERE a % 2 = 0 RETURN a",
    "UNWIND [1, null, 3] AS a WITH a WHERE a % 3 = 0 RETURN a",
    "UNWIND $maps AS m WITH m WHERE m.k % 2 = 0 RETURN m.k AS k",
    "UNWIND $maps AS m WITH m WHERE m.k % 2 = 0 RETURN count(*) AS c",
    "MATCH (p:P) WITH p WHERE p.k % 2 = 0 RETURN p.u AS u",
    "MATCH (p:P) WHERE p.u % 2 = 1 RETURN p.u AS u",
]

PARAMS = {"edges": EDGES, "maps": [{"k": 1}, {"k": 2}, {}, {"k": 4.0}, {"k": -6}, {"k": None}]}


@pytest.mark.parametrize("cls", plan_pairs.CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", QUERIES)
def test_unwind_counts_agree(cls, query):
    fast, plain = plan_pairs.both_plans(cls, SETUP, query, PARAMS)
    assert fast == plain


def test_known_answers():
    g = vyn.Graph()
    assert g.execute("UNWIND range(1, 2000) AS a UNWIND range(1, 2000) AS b RETURN count(*) AS c") == [{"c": 4000000}]
    assert g.execute("UNWIND range(1, 3000) AS x WITH x WHERE x % 3 = 0 RETURN sum(x) AS s") == [{"s": 1501500}]
    rows = g.execute("UNWIND [7, -7, 9, -9] AS a RETURN a / 2 AS q, a % 2 AS r, a / -2 AS nq, a % -2 AS nr")
    assert rows == [{"q": 3, "r": 1, "nq": -3, "nr": 1}, {"q": -3, "r": -1, "nq": 3, "nr": -1},
                    {"q": 4, "r": 1, "nq": -4, "nr": 1}, {"q": -4, "r": -1, "nq": 4, "nr": -1}]
    with pytest.raises(RuntimeError):
        g.execute("UNWIND 5 AS a RETURN count(*) AS c")

"""An UNWIND followed by a WITH ... WHERE that hands its rows on as they
are: the UNWIND tests the WHERE itself before handing a row on. Rows, their
order and errors must be the plain plan's, whatever the values unwound
(Integers and other kinds, Nulls, values the WHERE fails on) and however
the rows before the UNWIND are laid out."""

import pytest

import plan_pairs
import vyn

SETUP = "CREATE (:P {u: 1, k: 'x'}), (:P {u: 2}), (:P {u: 3, k: 'y', extra: true})"

QUERIES = [
    "UNWIND range(1, 50) AS a UNWIND range(1, 50) AS b WITH a, b WHERE (a + b) % 7 = 0 RETURN count(*) AS c",
    "UNWIND range(1, 20) AS a UNWIND range(1, 20) AS b WITH a, b WHERE a * b > 300 RETURN a, b",
    "UNWIND [1, 2.5, null, 4, 'x', 6] AS a WITH a WHERE a = 'x' OR a IS NULL RETURN a",
    "UNWIND [1, 2, 3, 'four', 5] AS a WITH a WHERE a > 1 RETURN a",
    "UNWIND [3, 1, 0, 2] AS a WITH a WHERE 6 / a > 1 RETURN a",
    "UNWIND [1, 2, 3] AS a WITH a WHERE a + $p > 3 RETURN collect(a) AS l",
    "UNWIND [1, 2, 3] AS a WITH a WHERE a < 3 WITH a WHERE a > 1 RETURN a",
    "UNWIND [[1, 2], [3], []] AS l UNWIND l AS a WITH l, a WHERE a % 2 = 1 RETURN l, a",
    "MATCH (p:P) UNWIND range(1, p.u) AS i WITH p, i WHERE i >= 2 RETURN p.u AS u, i",
    "MATCH (p:P) WITH p.k AS k, p.u AS u UNWIND range(1, u) AS i WITH k, u, i WHERE i = u RETURN k, i",
    "OPTIONAL MATCH (p:P {u: 9}) UNWIND [1, 2] AS i WITH p, i WHERE i > 1 RETURN p, i",
    "UNWIND range(1, 5) AS a WITH a WHERE a > 2 RETURN a LIMIT 2",
    "UNWIND range(1, 5) AS a WITH a WHERE a > 2 SET (CASE WHEN a > 3 THEN null END).x = 1 RETURN a",
    "UNWIND [9223372036854775807, 1] AS a WITH a WHERE a + 1 > 0 RETURN a",
    "UNWIND range(1, 30) AS a WITH a WHERE toString(a) STARTS WITH '2' RETURN a",
]


@pytest.mark.parametrize("cls", plan_pairs.CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", QUERIES)
def test_unwind_filters_agree(cls, query):
    fast, plain = plan_pairs.both_plans(cls, SETUP, query, {"p": 1})
    assert fast == plain


def test_known_rows():
    g = vyn.Graph()
    assert g.execute("UNWIND range(1, 2000) AS a UNWIND range(1, 2000) AS b WITH a, b WHERE (a + b) % 7 = 0 "
                     "RETURN count(*) AS c") == [{"c": 571429}]
    with pytest.raises(RuntimeError, match="Cannot compute|Type error|overflow"):
        g.execute("UNWIND [1, 2, 'x'] AS a WITH a WHERE a % 2 = 1 RETURN a")

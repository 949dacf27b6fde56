"""A five-minute tour of vyn: build a small social graph, query it, handle errors.

Run with `make demo`.
"""

import datetime as dt

import vyn

print(f"vyn {vyn.__version__}")


def show(title, rows):
    print(f"\n{title}")
    for row in rows:
        print("  ", row)


# A Graph is an in-memory property graph owned by this Python object.
g = vyn.Graph()

# 1. Write with openCypher. CREATE makes nodes and relationships in one go;
#    RETURN hands back one dict per row, keyed by the result columns.
rows = g.execute(
    "CREATE (a:Person {name: 'Alice', age: 30})-[:KNOWS {since: 2015}]->(b:Person {name: 'Bob', age: 25}) "
    "RETURN a.name AS from, b.name AS to"
)
show("CREATE ... RETURN", rows)

# 2. Parameters keep values out of the query text: $name refers to params["name"].
#    UNWIND turns a list parameter into rows, one CREATE per row.
people = [{"name": "Carol", "age": 35}, {"name": "Dave", "age": 41}, {"name": "Erin", "age": 28}]
g.execute("UNWIND $people AS p CREATE (:Person {name: p.name, age: p.age})", {"people": people})
print("\nafter UNWIND $people:", g)

# 3. Direct creation skips the query engine: one call per node, or many at once.
acme = g.create_node(["Company"], {"name": "Acme", "founded": 1999})
ids = g.bulk_create_nodes([(["Company"], {"name": "Globex"}), (["City"], {"name": "Springfield"})])
g.create_relationship(1, acme, "WORKS_AT", {"role": "engineer"})
g.bulk_create_relationships([(2, acme, "WORKS_AT", {"role": "analyst"}), (acme, ids[1], "LOCATED_IN", {})])
print("after direct creation:  ", g)

# 4. Aggregation: count, avg and collect over rows.
show(
    "aggregation over a list parameter",
    g.execute(
        "UNWIND $ages AS age RETURN count(age) AS people, avg(age) AS mean_age, collect(age) AS ages",
        {"ages": [p["age"] for p in people]},
    ),
)

# 5. Reading patterns back with MATCH.
try:
    show(
        "who knows whom",
        g.execute("MATCH (a:Person)-[k:KNOWS]->(b:Person) RETURN a.name AS who, b.name AS knows, k.since AS since"),
    )
    show(
        "people per company",
        g.execute("MATCH (p:Person)-[:WORKS_AT]->(c:Company) RETURN c.name AS company, count(p) AS staff"),
    )
except RuntimeError as e:
    print("\nMATCH is not available in this build:", e)

# 6. Values: nodes come back as dicts, temporal values as datetime objects.
(row,) = g.execute(
    "CREATE (e:Event {title: 'launch'}) RETURN e, date('2024-03-01') AS day, duration('PT90M') AS length"
)
show("a node, a date and a duration", [row])
assert row["day"] == dt.date(2024, 3, 1) and row["length"] == dt.timedelta(minutes=90)

# 7. The module function runs a query on a fresh, empty graph each time.
show("vyn.execute", vyn.execute("RETURN 1 + 1 AS two, $x AS echo", {"x": [1, "two", None]}))

# 8. Errors are ordinary Python exceptions.
for attempt in (
    lambda: g.execute("RETURN 1 +"),  # syntax error
    lambda: g.execute("RETURN $v", {"v": (1, 2)}),  # tuples are not values
    lambda: g.create_relationship(1, 999, "KNOWS"),  # no node 999
):
    try:
        attempt()
    except (RuntimeError, ValueError) as e:
        print(f"\n{type(e).__name__}: {e}")

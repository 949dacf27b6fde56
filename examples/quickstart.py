"""A short tour of vyn: build a small social graph and look at it.

Run with `make demo`.
"""

import vyn

print(f"vyn {vyn.__version__}")

# A Graph is an in-memory property graph owned by this Python object.
g = vyn.Graph()

# Nodes: a list of labels and a dict of properties; the new id comes back.
alice = g.create_node(["Person"], {"name": "Alice", "age": 30, "tags": ["admin", "ops"]})
bob = g.create_node(["Person"], {"name": "Bob", "age": 25})

# Many at once: one call, one id per item, in item order.
carol, dave, acme = g.bulk_create_nodes(
    [
        (["Person"], {"name": "Carol", "age": 35}),
        (["Person", "Manager"], {"name": "Dave", "age": 41}),
        (["Company"], {"name": "Acme", "founded": 1999}),
    ]
)

# Relationships: start id, end id, type, properties.
g.create_relationship(alice, bob, "KNOWS", {"since": 2015})
g.bulk_create_relationships(
    [
        (bob, carol, "KNOWS", {"since": 2020}),
        (carol, dave, "KNOWS", {}),
        (alice, acme, "WORKS_AT", {"role": "engineer"}),
        (dave, acme, "WORKS_AT", {"role": "manager"}),
    ]
)
print(g)  # Graph(nodes=5, relationships=5)

# Errors are ordinary Python exceptions.
try:
    g.create_relationship(alice, 999, "KNOWS")
except RuntimeError as e:
    print("refused:", e)  # Failed to create relationship: Node not found: 999
try:
    g.create_node(["Person"], {"born": (1990, 1, 1)})
except ValueError as e:
    print("refused:", e)  # Unsupported Python type for Cypher value: <class 'tuple'>

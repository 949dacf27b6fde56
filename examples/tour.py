"""The rest of vyn in a few minutes: graph algorithms, bulk creation, indexes
and a unique constraint, the other store classes, dump files and a durable
graph directory.

Run with `make demo` (after the query tour, examples/quickstart.py).
"""

import pathlib
import tempfile

import vyn


def section(title):
    print(f"\n== {title}")


def groups(result, names):
    """The member lists of a community result, by town name."""
    return sorted(sorted(names[i] for i in members) for members in result["communities"])


# A small road map: two clusters of towns, every town of a cluster linked to
# every other, joined by one long road between Dartford and Epsom, and an
# island ferry line that no road reaches. "weight" is the length in km; the
# algorithms of Graph read it as the relationship's weight.
ROADS = [
    ("Ashford", "Bexley", 4), ("Ashford", "Crayford", 9), ("Ashford", "Dartford", 12),
    ("Bexley", "Crayford", 3), ("Bexley", "Dartford", 6), ("Crayford", "Dartford", 2),
    ("Dartford", "Epsom", 25),
    ("Epsom", "Frimley", 5), ("Epsom", "Guildford", 7), ("Epsom", "Hindhead", 15),
    ("Frimley", "Guildford", 4), ("Frimley", "Hindhead", 9), ("Guildford", "Hindhead", 6),
    ("Ryde", "Cowes", 11),
]


def build(graph):
    """Fills any of the four classes with the road map (roads both ways); returns name -> node id."""
    graph.execute(
        "UNWIND $roads AS road "
        "MERGE (a:Town {name: road[0]}) MERGE (b:Town {name: road[1]}) "
        "CREATE (a)-[:ROAD {weight: road[2]}]->(b), (b)-[:ROAD {weight: road[2]}]->(a)",
        {"roads": [list(r) for r in ROADS]},
    )
    return {row["name"]: row["id"] for row in graph.execute("MATCH (t:Town) RETURN t.name AS name, id(t) AS id")}


g = vyn.Graph()
town = build(g)
name = {i: n for n, i in town.items()}
print(f"{g}: {g.node_count()} towns, {g.edge_count()} one-way roads")

# ---- 1. algorithms ------------------------------------------------------------
section("Algorithms (the methods take and return node ids)")

cost, path = g.dijkstra_path(town["Ashford"], town["Hindhead"])
print(f"shortest path   Ashford -> Hindhead: {' -> '.join(name[i] for i in path)}, {cost:g} km "
      "(Dijkstra over the roads' weights)")

rank = g.pagerank()
top = sorted(rank.items(), key=lambda kv: (-kv[1], name[kv[0]]))[:5]
print("PageRank top 5: " + ", ".join(f"{name[i]} {score:.3f}" for i, score in top)
      + " (where a random drive spends most time: the ends of the long road)")

communities = g.louvain_communities()
print(f"communities     {groups(communities, name)} (Louvain: towns linked more to each other than to the rest; "
      "it reads a weight as the strength of a link, so the 25 km road pulls Dartford to Epsom)")

components = g.connected_components()
print(f"components      {len(components)}: sizes {sorted(len(c) for c in components)} "
      "(what can be reached at all: the island is on its own)")

# ---- 2. bulk creation, an index and a unique constraint ----------------------------
section("Graph: bulk creation, an index and a unique constraint")
county = vyn.Graph()
names = sorted(town)
# Two calls for the whole map, without the query engine: the nodes as (labels,
# properties), then the relationships as (from id, to id, type, properties).
ids = dict(zip(names, county.bulk_create_nodes([(["Town"], {"name": n}) for n in names])))
county.bulk_create_relationships([(ids[a], ids[b], "ROAD", {"weight": km}) for a, b, km in ROADS])
print(f"two bulk calls: {county}")

# An index on (label, property) finds the start nodes of a MATCH by value; a
# unique constraint refuses a node that a query would create with a value
# already taken (bulk and direct creation are not checked).
county.execute("CREATE INDEX ON :Town(name)")
county.execute("CREATE CONSTRAINT ON (t:Town) ASSERT t.name IS UNIQUE")
(row,) = county.execute("MATCH (t:Town {name: 'Epsom'})-[:ROAD]->(n) RETURN count(n) AS roads")
print(f"Epsom, found through the index, has {row['roads']} roads out")
try:
    county.execute("CREATE (:Town {name: 'Epsom'})")
except RuntimeError as e:
    print(f"a second Epsom is refused: {e}")
county.execute("MERGE (t:Town {name: 'Epsom'}) SET t.county = 'Surrey'")
print(f"MERGE finds the one Epsom instead: {county.node_count()} towns still")

# ---- 3. the same graph in NetworKitGraph ------------------------------------------
section("NetworKitGraph: the same queries on an adjacency-list store")
nk = vyn.NetworKitGraph()
nk_town = build(nk)
nk_name = {i: n for n, i in nk_town.items()}
cost, path = nk.dijkstra_path(nk_town["Ashford"], nk_town["Hindhead"])
print(f"shortest path   {' -> '.join(nk_name[i] for i in path)}, {cost:g} hops")
print(f"communities     {groups(nk.louvain_communities(), nk_name)} (every road weighs 1 here)")
print("NetworKitGraph's algorithms read its own adjacency lists in place instead of copying the\n"
      "store for every call, so it suits running many algorithms over a large graph; in exchange\n"
      "every relationship weighs 1 (hops, not km) and it has no indexes, constraints or directory.")
same = nk.execute("MATCH (:Town {name: 'Epsom'})-[:ROAD]->(t) RETURN t.name AS t ORDER BY t")
print(f"queries answer alike: Epsom's neighbours {[r['t'] for r in same]}")

with tempfile.TemporaryDirectory() as tmp:
    tmp = pathlib.Path(tmp)

    # ---- 4. save and load ------------------------------------------------------------
    section("save and load: a whole graph in one JSON file")
    dump = tmp / "roads.json"
    g.save(str(dump))
    copy = vyn.Graph.load(str(dump))
    print(f"saved {dump.stat().st_size} bytes, loaded {copy}; any class loads any class's dump: "
          f"{vyn.NetworKitGraph.load(str(dump))}")

    # ---- 5. a durable directory --------------------------------------------------------
    section("Graph.open: a graph that lives in a directory")
    data = tmp / "data"
    db = vyn.Graph.open(str(data))
    db.execute("CREATE (:Town {name: 'Ashford'})-[:ROAD {weight: 4}]->(:Town {name: 'Bexley'})")
    db.execute("MATCH (t:Town {name: 'Bexley'}) SET t.population = 250000")
    print(f"two queries later: {sorted(p.name for p in data.iterdir())}, "
          f"the log holds {len((data / 'wal.ndjson').read_text().splitlines())} changes")
    del db  # the object is gone; every change is already in the log

    db = vyn.Graph.open(str(data))
    (row,) = db.execute("MATCH (a)-[:ROAD]->(b) RETURN a.name AS a, b.name AS b, b.population AS pop")
    print(f"reopened: {row}")
    nodes, rels = db.checkpoint()
    print(f"checkpoint: snapshot.json holds {nodes} nodes and {rels} relationship, "
          f"the log is empty again ({(data / 'wal.ndjson').stat().st_size} bytes)")
    del db

print("\nMore: the method list in python/vyn/_vyn.pyi, the query language in README.md.")

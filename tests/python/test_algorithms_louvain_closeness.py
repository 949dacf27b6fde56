"""Louvain and closeness on every graph class, against NetworkX.

Louvain optimises the directed modularity (Leicht and Newman), the one
NetworkX uses for a directed graph: the figure vyn reports is NetworkX's
modularity of the returned partition at the same resolution, and the
partition is about as good as the ones NetworkX's Louvain finds. Closeness
follows relationships forward from the node, so its oracle is NetworkX's
closeness on the reversed graph. The random graphs come from
test_algorithms_oracle.Pair: isolated nodes, self-loops, parallel
relationships, reused slots.
"""

import random

import pytest

import vyn
from test_algorithms_oracle import Pair

nx = pytest.importorskip("networkx")

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]


def by_name(cls):
    return cls.__name__


def build(cls, n, edges):
    g = cls()
    ids = [g.create_node([]) for _ in range(n)]
    for a, b in edges:
        g.create_relationship(ids[a], ids[b], "R")
    return g, ids


def partition(result):
    """The communities as sets, once the result's shape is checked."""
    assert list(result) == ["node_to_community", "communities", "modularity", "num_communities"]
    assert result["num_communities"] == len(result["communities"])
    for node, c in result["node_to_community"].items():
        assert node in result["communities"][c]
    assert sorted(n for c in result["communities"] for n in c) == sorted(result["node_to_community"])
    return [set(c) for c in result["communities"]]


def modularity(graph, parts, resolution=1.0):
    return nx.community.modularity(graph, parts, weight="weight", resolution=resolution)


def networkx_louvain(graph, resolution, seeds=3):
    """The mean modularity of NetworkX's Louvain over a few seeds."""
    found = [nx.community.louvain_communities(graph, weight="weight", resolution=resolution, seed=s)
             for s in range(seeds)]
    return sum(modularity(graph, parts, resolution) for parts in found) / seeds


@pytest.mark.parametrize("resolution", [0.5, 1.0, 2.0])
@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("cls", CLASSES, ids=by_name)
def test_louvain_agrees_with_networkx(cls, seed, resolution):
    pair = Pair(seed, weighted=seed % 2 == 1, cls=cls)
    result = pair.g.louvain_communities(resolution)
    parts = partition(result)
    assert set(result["node_to_community"]) == set(pair.ids)
    assert result["modularity"] == pytest.approx(modularity(pair.nx, parts, resolution), abs=1e-9)
    # Small random graphs have no clear communities: heuristics differ by a few hundredths there.
    assert result["modularity"] >= networkx_louvain(pair.nx, resolution) - 0.04
    assert pair.g.louvain_communities(resolution) == result


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("cls", CLASSES, ids=by_name)
def test_closeness_agrees_with_networkx(cls, seed):
    pair = Pair(seed, weighted=False, cls=cls)
    reverse = pair.nx.reverse()
    n = len(pair.ids)
    # n counts a NetworKitGraph's node slots: Pair leaves one free.
    slots = n + 1 if cls is vyn.NetworKitGraph else n
    assert pair.g.closeness_centrality(normalized=False) == pytest.approx(
        nx.closeness_centrality(reverse, wf_improved=False), abs=1e-12)
    scaled = {k: v * (n - 1) / (slots - 1) for k, v in nx.closeness_centrality(reverse).items()}
    assert pair.g.closeness_centrality() == pytest.approx(scaled, abs=1e-12)


@pytest.mark.parametrize("cls", CLASSES, ids=by_name)
def test_closeness_of_a_path(cls):
    g, (a, b, c) = build(cls, 3, [(0, 1), (1, 2)])
    assert g.closeness_centrality(normalized=False) == pytest.approx({a: 2 / 3, b: 1.0, c: 0.0})
    assert g.closeness_centrality() == pytest.approx({a: 2 / 3, b: 0.5, c: 0.0})


TRIANGLES = [(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3), (2, 3)]


@pytest.mark.parametrize("cls", CLASSES, ids=by_name)
def test_louvain_small_cases(cls):
    g, ids = build(cls, 6, TRIANGLES)
    result = g.louvain_communities()
    assert sorted(sorted(c) for c in partition(result)) == [ids[:3], ids[3:]]
    assert result["modularity"] == pytest.approx(18 / 49)
    # One relationship: one community or two, the modularity is 0 either way.
    g, ids = build(cls, 2, [(0, 1)])
    assert g.louvain_communities()["modularity"] == 0.0


def cliques(count, size):
    """`count` cliques of `size` nodes, each joined to the next by one relationship."""
    edges = [(c * size + a, c * size + b) for c in range(count) for a in range(size) for b in range(size) if a != b]
    edges += [(c * size, (c + 1) % count * size + 1) for c in range(count)]
    return edges, [set(range(c * size, (c + 1) * size)) for c in range(count)]


@pytest.mark.parametrize("cls", CLASSES, ids=by_name)
def test_louvain_finds_cliques(cls):
    edges, groups = cliques(20, 20)
    g, ids = build(cls, 400, edges)
    result = g.louvain_communities()
    index = {x: i for i, x in enumerate(ids)}
    assert sorted(sorted(index[x] for x in c) for c in partition(result)) == sorted(sorted(c) for c in groups)
    want = modularity(nx.DiGraph(edges), groups)
    assert want > 0.94
    assert result["modularity"] == pytest.approx(want, abs=1e-9)


def planted(cls, groups, size, degree, inside, seed):
    """Groups of nodes whose relationships stay inside their group with probability `inside`."""
    rng = random.Random(seed)
    n = groups * size
    edges = []
    for u in range(n):
        for _ in range(degree):
            v = u // size * size + rng.randrange(size) if rng.random() < inside else rng.randrange(n)
            if v != u:
                edges.append((u, v))
    g, ids = build(cls, n, edges)
    return g, [{ids[u] for u in range(k * size, (k + 1) * size)} for k in range(groups)], edges, ids


@pytest.mark.parametrize("cls", CLASSES, ids=by_name)
def test_louvain_resolution_splits_further(cls):
    g, groups, *_ = planted(cls, 10, 30, 6, 0.7, 1)
    counts = [g.louvain_communities(r)["num_communities"] for r in (0.1, 1.0, 10.0)]
    assert counts[0] < counts[1] == len(groups) < counts[2]
    # Resolution 0 rewards every link: the weakly connected components.
    assert g.louvain_communities(0.0)["num_communities"] == len(g.connected_components())


@pytest.mark.slow
@pytest.mark.parametrize("cls", CLASSES, ids=by_name)
def test_louvain_finds_a_planted_partition(cls):
    g, groups, edges, ids = planted(cls, 50, 200, 10, 0.7, 2)
    result = g.louvain_communities()
    parts = partition(result)
    assert result["num_communities"] == 50
    graph = nx.MultiDiGraph(edges)
    index = {x: i for i, x in enumerate(ids)}
    as_indices = [{index[x] for x in c} for c in parts]
    assert result["modularity"] == pytest.approx(modularity(graph, as_indices), abs=1e-9)
    assert result["modularity"] >= modularity(graph, [{index[x] for x in c} for c in groups]) - 0.01

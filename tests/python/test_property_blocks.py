"""Property maps through many cycles of keys added and removed on many nodes,
with nodes deleted and created between them (their storage blocks move
between sizes and are handed out again): every store class, under both
plans, keeps exactly the values and key order of a plain model, and its
JSON save loads back to the same."""

import random

import pytest

from plan_pairs import CLASSES, plain_plan

NODES = 1500


def statements(seed):
    """(query, params, change of the model) in order; the model maps a node's
    `id` to its property dict (insertion order, as the store keeps it)."""
    rng = random.Random(seed)
    out = []
    next_id = NODES

    def add(query, params, change):
        out.append((query, params, change))

    for cycle in range(12):
        key, m, r = f"k{rng.randrange(6)}", rng.randrange(2, 5), rng.randrange(2)

        def set_key(model, key=key, m=m, r=r, cycle=cycle):
            for i, props in model.items():
                if i % m == r:
                    props[key] = i * 10 + cycle
        add(f"MATCH (n:P) WHERE n.id % $m = $r SET n.{key} = n.id * 10 + $c", {"m": m, "r": r, "c": cycle}, set_key)

        gone = f"k{rng.randrange(6)}"

        def remove_key(model, gone=gone, m=m):
            for i, props in model.items():
                if i % m != 0:
                    props.pop(gone, None)
        add(f"MATCH (n:P) WHERE n.id % $m <> 0 REMOVE n.{gone}", {"m": m}, remove_key)

        extra = {f"e{rng.randrange(4)}": cycle, "name": f"c{cycle}"}

        def merge(model, extra=extra):
            for i, props in model.items():
                if i % 5 == 1:
                    props.update(extra)
        add("MATCH (n:P) WHERE n.id % 5 = 1 SET n += $extra", {"extra": extra}, merge)

        if cycle % 3 == 2:
            def replace(model, cycle=cycle):
                for i in model:
                    if i % 11 == cycle % 11:
                        model[i] = {"id": i, "r": cycle}
            add("MATCH (n:P) WHERE n.id % 11 = $c % 11 SET n = {id: n.id, r: $c}", {"c": cycle}, replace)

        d = rng.randrange(7)

        def delete(model, d=d):
            for i in [i for i in model if i % 7 == d]:
                del model[i]
        add("MATCH (n:P) WHERE n.id % 7 = $d DELETE n", {"d": d}, delete)

        fresh = list(range(next_id, next_id + NODES // 8))
        next_id += len(fresh)

        def create(model, fresh=fresh):
            for i in fresh:
                model[i] = {"id": i, "name": f"n{i}", "age": i % 90}
        add("UNWIND $ids AS i CREATE (:P {id: i, name: 'n' + toString(i), age: i % 90})", {"ids": fresh}, create)
    return out


def stored(g):
    rows = g.execute("MATCH (n:P) RETURN n.id AS id, keys(n) AS k, properties(n) AS p")
    return {row["id"]: (row["k"], row["p"]) for row in rows}


def expected(model):
    return {i: (list(props), props) for i, props in model.items()}


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("plain", [False, True], ids=["optimised", "plain"])
def test_key_cycles_keep_values_and_save_exactly(cls, plain, tmp_path):
    model = {i: {"id": i, "name": f"n{i}", "age": i % 90} for i in range(NODES)}
    with plain_plan(plain):
        g = cls()
        g.execute("UNWIND range(0, $n - 1) AS i CREATE (:P {id: i, name: 'n' + toString(i), age: i % 90})",
                  {"n": NODES})
        for query, params, change in statements(5951):
            g.execute(query, params)
            change(model)
        assert stored(g) == expected(model)
        path = str(tmp_path / "g.json")
        g.save(path)
        for target in CLASSES:
            assert stored(target.load(path)) == expected(model), target.__name__

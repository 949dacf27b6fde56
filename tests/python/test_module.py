"""The module _vyn: its attributes, its classes and how calls bind arguments."""

import inspect
import weakref

import pytest

import vyn
from vyn import _vyn

# The full order of the module's public names; a name appears only once its
# class or function is built.
FULL_ORDER = ["__version__", "Graph", "NetworKitGraph", "ToolkitGraph", "CommunityGraph", "execute"]
CLASSES = [getattr(_vyn, n) for n in _vyn.__all__ if isinstance(getattr(_vyn, n), type)]


def test_version():
    assert vyn.__version__ == "0.4.6"
    assert _vyn.__version__ == "0.4.6"


def test_all_follows_the_fixed_order():
    names = _vyn.__all__
    assert isinstance(names, list)
    assert names[:2] == ["__version__", "Graph"]
    assert names == [n for n in FULL_ORDER if n in names]
    for n in names:
        assert hasattr(_vyn, n)


def test_module_documentation():
    assert _vyn.__doc__ == "Python module initialization"


def test_package_reexports_the_module():
    assert vyn.__all__ == _vyn.__all__
    assert vyn.Graph is _vyn.Graph


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
class TestClassProperties:
    def test_names_and_module(self, cls):
        assert cls.__module__ == "builtins"
        assert cls.__qualname__ == cls.__name__
        assert cls.__base__ is object

    def test_cannot_be_subclassed(self, cls):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})

    def test_instances_take_no_new_attributes(self, cls):
        obj = cls()
        with pytest.raises(AttributeError):
            obj.anything = 1
        assert not hasattr(obj, "__dict__")

    def test_no_weak_references(self, cls):
        with pytest.raises(TypeError):
            weakref.ref(cls())

    def test_construction_takes_no_arguments(self, cls):
        with pytest.raises(TypeError, match=r"takes 0 positional arguments but 1 was given"):
            cls(1)
        with pytest.raises(TypeError, match=r"unexpected keyword argument 'x'"):
            cls(x=1)

    def test_no_copies_and_no_bare_instances(self, cls):
        import copy
        import pickle

        obj = cls()
        for make_copy in (pickle.dumps, copy.copy, copy.deepcopy):
            with pytest.raises(TypeError):
                make_copy(obj)
        with pytest.raises(TypeError):
            object.__new__(cls)

    def test_equality_and_hash_by_identity(self, cls):
        a, b = cls(), cls()
        assert a != b and a == a
        assert hash(a) != hash(b) or a is b

    def test_class_documentation_has_a_signature(self, cls):
        assert cls.__text_signature__ == "()"
        assert inspect.signature(cls) == inspect.Signature()

    def test_every_method_has_a_text_signature(self, cls):
        for name in vars(cls):
            if name.startswith("__"):
                continue
            method = getattr(cls, name)
            assert method.__text_signature__ is not None, name
            assert inspect.signature(method) is not None, name

    def test_metrics_is_a_new_empty_dict_each_time(self, cls):
        obj = cls()
        first = obj.metrics()
        assert first == {}
        first["x"] = 1
        assert obj.metrics() == {}
        assert obj.metrics() is not obj.metrics()
        assert "empty dict" in cls.metrics.__doc__

    def test_on_execute_accepts_anything_and_keeps_nothing(self, cls):
        obj = cls()
        calls = []
        for cb in (None, lambda *a: calls.append(a), 42):
            assert obj.on_execute(cb) is None
        assert obj.on_execute(_callback=None) is None
        assert calls == []
        with pytest.raises(TypeError, match=r"on_execute\(\) missing 1 required positional argument: '_callback'"):
            obj.on_execute()
        assert "nothing is called" in cls.on_execute.__doc__


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda g: g.on_execute(1, 2), r"^Graph\.on_execute\(\) takes 1 positional argument but 2 were given$"),
        (lambda g: g.on_execute(1, _callback=2), r"^Graph\.on_execute\(\) got multiple values for argument '_callback'$"),
        (lambda g: g.on_execute(cb=1), r"^Graph\.on_execute\(\) got an unexpected keyword argument 'cb'$"),
        (lambda g: g.metrics(1), r"metrics\(\) takes no arguments \(1 given\)"),
    ],
)
def test_argument_binding_errors(call, message):
    with pytest.raises(TypeError, match=message):
        call(_vyn.Graph())


def test_method_signatures_for_introspection():
    sig = inspect.signature(_vyn.Graph.on_execute)
    assert list(sig.parameters) == ["self", "_callback"]
    assert sig.parameters["_callback"].kind is inspect.Parameter.POSITIONAL_OR_KEYWORD

"""Settings every test of this folder runs under."""

import signal

import pytest


@pytest.fixture(autouse=True, scope="session")
def ctrl_c_raises():
    """Many tests stop a running call with SIGINT sent to their own process, which Python turns
    into KeyboardInterrupt only while its own handler is installed. A process started with SIGINT
    ignored (as a non-interactive shell starts a job in the background) would otherwise let every
    such call run to its end, and an endless one (PageRank with no iteration cap) on for ever."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    if previous is not None:
        signal.signal(signal.SIGINT, previous)

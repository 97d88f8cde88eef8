import pytest

import tessary_native as tn


@pytest.fixture
def thresholds():
    """Lets a test change the parallel thresholds (and thread count); puts
    both back afterwards. Yields the threshold setter."""
    saved = tn.get_parallel_thresholds()
    threads = tn.get_num_threads()
    yield tn.set_parallel_thresholds
    tn.set_parallel_thresholds(**saved)
    tn.set_num_threads(threads)


@pytest.fixture(params=["serial", "pool"])
def mode(request, thresholds):
    """Runs a test once serially and once with every operation on the pool."""
    if request.param == "pool":
        thresholds(cheap=1)
    return request.param

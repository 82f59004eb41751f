"""The docstrings' examples run and show what they say, and help() shows the
documented signatures."""

import doctest
import pydoc

import velkamo


def test_docstring_examples_run():
    results = doctest.testmod(velkamo, extraglobs={"velkamo": velkamo}, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert results.attempted >= 8
    assert results.failed == 0


def test_help_shows_signatures_and_sections():
    for function, signature in ((velkamo.hull, "hull(image: 'np.ndarray') -> 'HullResult'"),
                                (velkamo.draw_outline, "draw_outline(image: 'np.ndarray') -> 'HullResult'"),
                                (velkamo.draw_hull, "draw_hull(input: 'PathLike', output: 'PathLike') -> 'RunResult'")):
        text = pydoc.render_doc(function, renderer=pydoc.plaintext)
        assert signature in text
        for section in ("Parameters", "Returns", "Raises", "Examples"):
            assert section in text, (function.__name__, section)

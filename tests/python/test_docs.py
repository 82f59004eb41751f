"""The docstrings' examples run and show what they say, and help() shows the
documented signatures."""

import doctest
import pydoc

import velkamo


def test_docstring_examples_run():
    results = doctest.testmod(velkamo, extraglobs={"velkamo": velkamo}, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert results.attempted >= 12
    assert results.failed == 0


def test_help_shows_signatures_and_sections():
    options = "*, white: 'int' = 255, min_alpha: 'int' = 0"
    for function, signature in (
            (velkamo.hull, f"hull(image: 'Image', {options}) -> 'HullResult'"),
            (velkamo.draw_outline,
             f"draw_outline(image: 'npt.NDArray[np.uint8]', {options}, color: 'Optional[Color]' = None) -> 'HullResult'"),
            (velkamo.hull_of_file, f"hull_of_file(path: 'PathLike', {options}) -> 'HullResult'"),
            (velkamo.draw_hull, f"draw_hull(input: 'PathLike', output: 'PathLike', {options}) -> 'RunResult'")):
        text = pydoc.render_doc(function, renderer=pydoc.plaintext)
        assert signature in text
        for section in ("Parameters", "Returns", "Raises", "Examples"):
            assert section in text, (function.__name__, section)

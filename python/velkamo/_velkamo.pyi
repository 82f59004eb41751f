# Types of the extension behind the velkamo package; velkamo/__init__.py
# documents the functions.
import numpy as np
import numpy.typing as npt

__version__: str
MAX_MIN_SPECK: int

def draw_hull(
    input: str | bytes, output: str | bytes, white: int, min_alpha: int, min_speck: int
) -> tuple[npt.NDArray[np.int64], int, int, int, int, float, float, float]: ...
def hull_of_file(path: str | bytes, white: int, min_alpha: int, min_speck: int) -> tuple[npt.NDArray[np.int64], int]: ...
def hull(image: npt.NDArray[np.uint8], white: int, min_alpha: int, min_speck: int) -> tuple[npt.NDArray[np.int64], int]: ...
def draw_outline(
    image: npt.NDArray[np.uint8], white: int, min_alpha: int, min_speck: int, red: int, green: int, blue: int, grey: int
) -> tuple[npt.NDArray[np.int64], int]: ...
def measures(
    corners: npt.NDArray[np.int32],
) -> tuple[float, float, tuple[int, int, int, int], npt.NDArray[np.float64], float, float, float]: ...
def command_line(arguments: list[bytes]) -> int: ...

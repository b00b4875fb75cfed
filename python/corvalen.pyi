"""Type hints of the module corvalen (the compiled module holds the docstrings)."""
import os
from typing import Iterable, Literal, NamedTuple, Optional, Sequence, Union

import numpy
import numpy.typing

__version__: str
FIT_WIDTH: int

PathArg = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
WriteAs = Literal["lt", "palsfit", "two-column", "csv", "melt"]

class Error(Exception):
    message: str
    file: Optional[str]
    line: Optional[int]
    events: list[FileEvent]
    def __init__(self, message: str, file: Optional[str] = None, line: Optional[int] = None) -> None: ...

class Notice(UserWarning):
    message: str
    file: Optional[str]
    def __init__(self, message: str, file: Optional[str] = None) -> None: ...

class Measurement(NamedTuple):
    format: str
    live_time: Optional[float]
    real_time: Optional[float]
    start: Optional[str]
    input_calibration: Optional[float]
    input_fwhm: Optional[float]

class ShiftResult(NamedTuple):
    chosen_channel: int
    offset: float
    far_vertex: bool

class TimeZero(NamedTuple):
    time_zero: float
    time_zero_sd: float
    clear: bool

class ChannelRange(NamedTuple):
    leading_channels: int
    last_channel: int

class Band(NamedTuple):
    median: float
    mad: float
    low: float
    high: float

class FileEvent(NamedTuple):
    status: Literal["written", "skipped", "failed"]
    name: str
    path: str
    index: int
    key_value: Optional[float]
    bytes: Optional[int]
    asked: bool
    answer_state: str
    message: Optional[str]
    group_key: Optional[str]
    members: list[int]
    largest_move: Optional[float] = None

class RebinResult(NamedTuple):
    factor: int
    channels_before: int
    channels_after: int
    dropped_channels: int
    total_before: float
    total_after: float
    dropped_counts: float
    fit_width: int

class Finding(NamedTuple):
    check: str
    text: str
    spectra: list[int]

class Spectrum:
    name: str
    title: str
    old_title: str
    new_file_name: str
    header: list[str]
    fit_width: int
    @property
    def max_position(self) -> float: ...
    @property
    def shifted(self) -> bool: ...
    @property
    def path(self) -> str: ...
    @property
    def channels(self) -> int: ...
    @property
    def data(self) -> numpy.typing.NDArray[numpy.float64]: ...
    @data.setter
    def data(self, values: numpy.typing.ArrayLike) -> None: ...
    @property
    def metadata(self) -> Measurement: ...
    @property
    def binning(self) -> int: ...
    def __len__(self) -> int: ...
    def rebin(self, factor: int) -> RebinResult: ...
    def copy(self) -> Spectrum: ...
    def __copy__(self) -> Spectrum: ...
    def __deepcopy__(self, memo: object) -> Spectrum: ...
    def find_maximum(self) -> float: ...
    @property
    def time_zero(self) -> Optional[float]: ...
    @property
    def time_zero_sd(self) -> Optional[float]: ...
    def shift_to(self, channel: int, mode: Literal["first-order", "conserve", "integer"] = "first-order",
                 alignment: Literal["parabola", "template"] = "parabola") -> ShiftResult: ...
    def remove_leading(self, n: int) -> None: ...
    def narrow_to(self, length: int) -> None: ...

class Settings:
    title: str
    file_name: str
    sum_name: Optional[str]
    key_init: str
    key_step: str
    calibration: str
    fwhm: str
    write_as: WriteAs
    constants: bool
    constants_from_input: bool
    recognize_names: bool
    root_length: int
    group_size: int
    sync: bool
    resize: Optional[bool]
    def __init__(
        self,
        *,
        title: str = ...,
        file_name: str = ...,
        sum_name: Optional[str] = ...,
        key_init: Union[str, float] = ...,
        key_step: Union[str, float] = ...,
        calibration: Union[str, float] = ...,
        fwhm: Union[str, float] = ...,
        write_as: WriteAs = ...,
        constants: bool = ...,
        constants_from_input: bool = ...,
        recognize_names: bool = ...,
        root_length: int = ...,
        group_size: int = ...,
        sync: bool = ...,
        resize: Optional[bool] = ...,
    ) -> None: ...
    def __copy__(self) -> Settings: ...
    def __deepcopy__(self, memo: object) -> Settings: ...

def read(
    path: PathArg, binary: bool = False, leading: int = 0, trailing: int = 0, fit_width: int = 60
) -> Spectrum: ...
def read_many(
    paths: Union[PathArg, Iterable[PathArg], None] = None,
    jobs: Optional[int] = None,
    binary: bool = False,
    leading: int = 0,
    trailing: int = 0,
    fit_width: int = 60,
    files_from: Optional[PathArg] = None,
    null: bool = False,
) -> list[Spectrum]: ...
def check(
    spectra: Iterable[Spectrum], settings: Optional[Settings] = None, fit_width: Optional[int] = None
) -> list[Finding]: ...
def align(spectra: Iterable[Spectrum], jobs: Optional[int] = None) -> list[TimeZero]: ...
def suggest_range(spectrum: Spectrum) -> ChannelRange: ...
def lt_lines(spectrum: Spectrum, settings: Settings, index: int = 0) -> list[str]: ...
def lt_bytes(spectrum: Spectrum, settings: Settings, index: int = 0) -> bytes: ...
def file_bytes(spectrum: Spectrum, settings: Settings, index: int = 0) -> bytes: ...
def table(spectra: Iterable[Spectrum]) -> dict[str, numpy.ndarray]: ...
def maxima_text(spectra: Iterable[Spectrum]) -> bytes: ...
def save(
    spectra: Iterable[Spectrum],
    directory: PathArg,
    settings: Optional[Settings] = None,
    sums: bool = False,
    overwrite: Union[Literal["no", "yes"], bool, None] = None,
    jobs: Optional[int] = None,
    opened_places: Optional[Sequence[int]] = None,
) -> list[FileEvent]: ...
def mad_band(values: Sequence[float], k: float) -> Band: ...
def outside_band(values: Sequence[float], band: Band) -> list[int]: ...

// The plot's units: the names of the header's x and z unit codes, which of them run from right
// to left, and the tick values and number texts the plot's own axes and colour scale use.
(function () {
  'use strict';

  // The unit codes a spectrum file's header holds for its x and z axes (and its y axis, which
  // the plot does not label). Arbitrary and unknown units are both just "x".
  const NAMES = {
    1: 'wavenumber (1/cm)',
    2: 'micrometres (µm)',
    3: 'nanometres (nm)',
    4: 'seconds',
    5: 'minutes',
    6: 'hertz (Hz)',
    7: 'kilohertz (kHz)',
    8: 'megahertz (MHz)',
    9: 'mass (m/z)',
    10: 'parts per million (ppm)',
    11: 'days',
    12: 'years',
    13: 'Raman shift (1/cm)',
    14: 'energy (eV)',
    16: 'diode number',
    17: 'channel',
    18: 'degrees',
    19: 'temperature (°F)',
    20: 'temperature (°C)',
    21: 'temperature (K)',
    22: 'data point',
    23: 'milliseconds',
    24: 'microseconds',
    25: 'nanoseconds',
    26: 'gigahertz (GHz)',
    27: 'centimetres',
    28: 'metres',
    29: 'millimetres',
    30: 'hours',
    255: 'interferogram points',
  };
  // Infrared spectra are read with wavenumbers falling from left to right, and chemical shifts
  // in parts per million too; every other unit rises.
  const RIGHT_TO_LEFT = new Set([1, 10]);

  /// The group a file's x unit puts it in: its code, with arbitrary and unknown units one group.
  function groupOf(code) {
    return NAMES[code] ? code : 0;
  }

  /// An x unit's name as an axis label: "wavenumber (1/cm)", "x" for arbitrary or unknown.
  function xLabel(code) {
    return NAMES[groupOf(code)] || 'x';
  }

  /// A z unit's axis label: "z (minutes)", or plain "z" when the file does not say.
  function zLabel(code) {
    return NAMES[code] ? `z (${NAMES[code]})` : 'z';
  }

  /// The unit's own word for a z value, for "z = 8 minutes"; empty when the file does not say.
  function zWord(code) {
    return NAMES[code] ? NAMES[code].replace(/ \(.*\)$/, '') : '';
  }

  function reversed(code) {
    return RIGHT_TO_LEFT.has(groupOf(code));
  }

  /// About `count` round values (1, 2 or 5 times a power of ten apart) from min to max.
  function ticks(min, max, count) {
    const span = max - min;
    if (!(span > 0) || !Number.isFinite(span)) return { values: Number.isFinite(min) ? [min] : [], step: 1 };
    const raw = span / Math.max(1, count);
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    const norm = raw / power;
    const step = (norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10) * power;
    const values = [];
    for (let k = Math.ceil(min / step - 1e-9); k * step <= max + step * 1e-9; k++)
      values.push(Number((k * step).toPrecision(12)));
    return { values, step };
  }

  /// A tick value with as many decimals as its step needs, grouped as the line plot's axis
  /// groups its digits in the reader's language.
  function tickText(value, step) {
    const decimals = Math.max(0, Math.min(10, -Math.floor(Math.log10(step) + 1e-9)));
    if (Math.abs(value) >= 1e9 || (value !== 0 && Math.abs(value) < 1e-4)) return value.toExponential(2);
    return value.toLocaleString(undefined, { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
  }

  /// A value read off the plot, to about six significant digits.
  function valueText(value) {
    if (value === null || value === undefined || !Number.isFinite(value)) return '';
    if (value !== 0 && (Math.abs(value) >= 1e7 || Math.abs(value) < 1e-4)) return value.toExponential(4);
    return String(Number(value.toPrecision(6)));
  }

  window.SpcPlotUnits = { groupOf, xLabel, zLabel, zWord, reversed, ticks, tickText, valueText };
})();

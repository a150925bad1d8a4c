#pragma once

#include <cmath>

namespace tavro {

// A temperature of the record is a value or "no sensor", and every reader decides which by
// this one rule. The module reports -273 for a sensor that is missing or whose reading sits at
// either end of its range; no reading of a working sensor comes near -200, so everything below
// that border is taken the same way, and so is a NaN, which only a garbled report can give. -200
// itself is a value.
inline constexpr float kNoSensorCelsius = -273.0f;
inline constexpr float kNoSensorBorderCelsius = -200.0f;

inline bool IsNoSensor(float celsius) {
  return std::isnan(celsius) || celsius < kNoSensorBorderCelsius;
}

// The reading to round to `decimals` for a reader that tells "no sensor" from the rounded number
// by the same border (the main page reads two decimals). A value, and a number that stays below
// the border once rounded, are kept as they are; anything else that means "no sensor" (a NaN, an
// infinity, a reading that would round onto -200) becomes the module's own -273.
inline float CelsiusForRounding(float celsius, int decimals) {
  if (!IsNoSensor(celsius)) return celsius;
  const double half_step = 0.5 * std::pow(10.0, -decimals);
  const bool stays_below =
      std::isfinite(celsius) && static_cast<double>(celsius) < kNoSensorBorderCelsius - half_step;
  return stays_below ? celsius : kNoSensorCelsius;
}

}  // namespace tavro

#pragma once

// The objectNames of the measurement chart under the measurement grid.
namespace talvis::MeasurementChartNames {
inline constexpr char pnlChartBar[] = "pnlChartBar";
inline constexpr char cbShowChart[] = "cbShowChart";
inline constexpr char cbChartFolds[] = "cbChartFolds";
inline constexpr char pnlChart[] = "pnlChart";
inline constexpr char chartCal[] = "chartCal";
inline constexpr char lbNoMeasurements[] = "lbNoMeasurements";
} // namespace talvis::MeasurementChartNames

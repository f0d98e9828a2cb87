// The contrast of two colours as readability guidelines measure it: from
// 1 : 1 (the same) to 21 : 1 (black on white); 4.5 : 1 is readable text.
#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace kelmar::ui::testing {

inline double RelativeLuminance(const QColor& c) {
  const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace kelmar::ui::testing

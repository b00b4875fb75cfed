#include "FitWindow.h"

#include <cmath>
#include <exception>

#include "TNumerics.h"

namespace corvalen {

std::optional<TFitWindow> FitWindowOf(const TVect& data, TNumerics& numerics) {
    if (data.Length() < 4) return std::nullopt;
    const std::int64_t n = std::int64_t(data.Length()) - 1;
    TFitWindow w;
    try {
        w.FChannel = FitMaximumChannel(data, numerics);
        w.FMaximum = MaximumOver(data, n, numerics);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::int64_t h = numerics.FFitWidth / 2;
    const std::int64_t d = w.FChannel;
    w.FFirst = std::int32_t(std::max<std::int64_t>(1, d - h));
    w.FLast = std::int32_t(std::min<std::int64_t>(n, d + h));
    // Normal equations of the 2h + 1 points, the missing ones at (0, 0); x is taken from d so
    // that the sums stay small.
    long double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
    s[0] = static_cast<long double>(2 * h + 1);
    for (std::int64_t x = d - h; x <= d + h; ++x) {
        const bool inside = x >= 1 && x <= n;
        const long double u = static_cast<long double>(inside ? x - d : -d);
        const long double y = inside ? static_cast<long double>(data[std::size_t(x)]) : 0.0L;
        long double p = 1;
        for (int k = 1; k <= 4; ++k) {
            p *= u;
            s[k] += p;
        }
        t[0] += y;
        t[1] += y * u;
        t[2] += y * u * u;
    }
    // Solve [s4 s3 s2; s3 s2 s1; s2 s1 s0] (a, b, c) = (t2, t1, t0) by Cramer's rule.
    const auto det = [](long double a, long double b, long double c, long double d_, long double e,
                        long double f, long double g, long double h_, long double i) {
        return a * (e * i - f * h_) - b * (d_ * i - f * g) + c * (d_ * h_ - e * g);
    };
    const long double D = det(s[4], s[3], s[2], s[3], s[2], s[1], s[2], s[1], s[0]);
    if (!(std::fabs(static_cast<double>(D)) > 0)) return std::nullopt;
    const long double a = det(t[2], s[3], s[2], t[1], s[2], s[1], t[0], s[1], s[0]) / D;
    const long double b = det(s[4], t[2], s[2], s[3], t[1], s[1], s[2], t[0], s[0]) / D;
    const long double c = det(s[4], s[3], t[2], s[3], s[2], t[1], s[2], s[1], t[0]) / D;
    // Back to the channel as x: a (x - d)^2 + b (x - d) + c.
    const long double dd = static_cast<long double>(d);
    w.FA = static_cast<double>(a);
    w.FB = static_cast<double>(b - 2 * a * dd);
    w.FC = static_cast<double>(a * dd * dd - b * dd + c);
    if (!std::isfinite(w.FA) || !std::isfinite(w.FB) || !std::isfinite(w.FC)) return std::nullopt;
    return w;
}

}  // namespace corvalen

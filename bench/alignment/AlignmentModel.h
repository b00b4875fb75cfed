#pragma once
// The generated lifetime spectra of the alignment benchmarks: a Gaussian prompt convolved with
// exponential decays (exponentially modified Gaussians), integrated over each channel, on a flat
// background, with Poisson counts; and the Cramer-Rao bound of the time zero from the same model.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace corvalen::bench {

struct TLifetimeModel {
    double FChannelPs = 6.25;
    double FFwhmPs = 250.0;
    std::vector<double> FLifetimesPs = {165.0, 380.0};
    std::vector<double> FIntensities = {0.9, 0.1};
    double FCounts = 5e5;      // in the lifetime spectrum, background not included
    double FBackground = 2.0;  // counts per channel
    int FChannels = 2048;
};

// exp(y^2) erfc(y) for y >= 0 without overflow.
inline double ScaledErfc(double y) {
    if (y < 25.0) return std::exp(y * y) * std::erfc(y);
    const double r = 1.0 / (y * y);
    return 1.0 / (y * std::sqrt(M_PI)) * (1.0 - 0.5 * r + 0.75 * r * r - 1.875 * r * r * r);
}

// The distribution function and density of one exponentially modified Gaussian, time x from
// its time zero, all in one unit.
inline void EmgAt(double x, double sigma, double tau, double& cdf, double& pdf) {
    const double z = x / sigma;
    const double u = z - sigma / tau;
    const double gauss = 0.5 * std::erfc(-z / std::sqrt(2.0));
    // exp(-x/tau + sigma^2/(2 tau^2)) * Phi(u), written so that nothing overflows.
    double tailTerm;
    if (u < 0)
        tailTerm = 0.5 * ScaledErfc(-u / std::sqrt(2.0)) * std::exp(-0.5 * z * z);
    else
        tailTerm = std::exp(-x / tau + 0.5 * sigma * sigma / (tau * tau)) * 0.5 * std::erfc(-u / std::sqrt(2.0));
    cdf = gauss - tailTerm;
    pdf = tailTerm / tau;
}

// The expected counts of channels 1..FChannels (index 0 unused) for time zero t0 (channels), and
// their derivatives with respect to t0.
inline void ExpectedSpectrum(const TLifetimeModel& m, double t0, std::vector<double>& mu, std::vector<double>* dmu = nullptr) {
    const double sigma = m.FFwhmPs / (2.0 * std::sqrt(2.0 * std::log(2.0))) / m.FChannelPs;
    mu.assign(static_cast<std::size_t>(m.FChannels) + 1, 0.0);
    if (dmu) dmu->assign(mu.size(), 0.0);
    for (std::size_t c = 0; c < m.FLifetimesPs.size(); ++c) {
        const double tau = m.FLifetimesPs[c] / m.FChannelPs;
        double cdfLo, pdfLo;
        EmgAt(0.5 - t0, sigma, tau, cdfLo, pdfLo);
        for (int i = 1; i <= m.FChannels; ++i) {
            double cdfHi, pdfHi;
            EmgAt(i + 0.5 - t0, sigma, tau, cdfHi, pdfHi);
            mu[i] += m.FCounts * m.FIntensities[c] * (cdfHi - cdfLo);
            if (dmu) (*dmu)[i] -= m.FCounts * m.FIntensities[c] * (pdfHi - pdfLo);
            cdfLo = cdfHi;
            pdfLo = pdfHi;
        }
    }
    for (int i = 1; i <= m.FChannels; ++i) mu[i] += m.FBackground;
}

// The Cramer-Rao bound of the time zero (channels): 1 / sqrt(sum over channels of
// (d mu / d t0)^2 / mu).
inline double CramerRaoBound(const TLifetimeModel& m, double t0) {
    std::vector<double> mu, dmu;
    ExpectedSpectrum(m, t0, mu, &dmu);
    double info = 0;
    for (std::size_t i = 1; i < mu.size(); ++i) info += dmu[i] * dmu[i] / mu[i];
    return 1.0 / std::sqrt(info);
}

// Poisson counts drawn about the expected ones.
inline std::vector<double> PoissonCounts(const std::vector<double>& mu, std::mt19937_64& random) {
    std::vector<double> counts(mu.size(), 0.0);
    for (std::size_t i = 1; i < mu.size(); ++i) {
        std::poisson_distribution<std::int64_t> draw(mu[i]);
        counts[i] = mu[i] > 0 ? double(draw(random)) : 0.0;
    }
    return counts;
}

}  // namespace corvalen::bench

/*
 * Reduces an image to a palette of kNetSize colours by training a one-dimensional self-organising
 * network on sampled pixels. The constructor seeds the network, then Run trains it, rounds it to
 * bytes and sorts it by green; each step reads what the one before wrote. ColourMap and Map use
 * the sorted table, so they are valid only after Run, and their indices agree with each other.
 * Channels are held in blue, green, red order, while a packed pixel has red in its low byte.
 */
#include "system/gif_quantiser.h"

#include <cstdlib>
#include <limits>

namespace {

constexpr int kCycles = 100;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = 1.0;
// The radius is kept as 64ths so that shrinking it by a thirtieth is not lost to whole-number
// rounding.
constexpr int kRadiusBiasShift = 6;
constexpr int kInitBiasRadius = (Gif_Quantiser::kNetSize / 8) << kRadiusBiasShift;  // 32 << 6
constexpr int kRadiusDecrement = 30;
// Stands for a learning rate of 1.0; alpha is divided by it before use.
constexpr int kInitAlpha = 1 << 10;
constexpr int kBackground = Gif_Quantiser::kSpecials - 1;
constexpr int kMaxNetPos = Gif_Quantiser::kNetSize - 1;
constexpr int64_t kPrimes[3] = {499, 491, 487};
constexpr int64_t kLastPrime = 503;

void Channels(uint32_t colour, double* b, double* g, double* r) {
    *r = colour & 0xFF;
    *g = (colour >> 8) & 0xFF;
    *b = (colour >> 16) & 0xFF;
}

}  // namespace

// The pixels are not copied, so they must stay alive until Run has finished. A factor below 1
// becomes 1, since Learn divides by it.
Gif_Quantiser::Gif_Quantiser(const uint32_t* pixels, int64_t count, int factor)
    : m_pixels(pixels), m_count(count), m_factor(factor < 1 ? 1 : factor) {
    for (int i = 0; i < kNetSize; ++i) {
        // The trainable entries start as an even grey ramp from 0 to just under 255, and the
        // special ones as black.
        const double grey = i < kSpecials ? 0.0 : (i - kSpecials) * 255.0 / (kNetSize - kSpecials);
        m_network[i][0] = m_network[i][1] = m_network[i][2] = grey;
        m_freq[i] = 1.0 / kNetSize;
        m_bias[i] = 0.0;
    }
    // Makes special entry 1 white, beside the black entry 0.
    m_network[1][0] = m_network[1][1] = m_network[1][2] = 255.0;
}

void Gif_Quantiser::Run() {
    Learn();
    Fix();
    BuildIndex();
}

int Gif_Quantiser::SpecialFind(double b, double g, double r) const {
    // Exact comparison of doubles works because pixel channels are whole numbers and training
    // never moves the special entries.
    for (int i = 0; i < kSpecials; ++i) {
        if (m_network[i][0] == b && m_network[i][1] == g && m_network[i][2] == r) return i;
    }
    return -1;
}

// The biased contest: the winner by distance less bias; frequencies and biases move toward the
// entry nearest by distance alone.
int Gif_Quantiser::Contest(double b, double g, double r) {
    double bestDistance = std::numeric_limits<double>::max(), bestBiased = bestDistance;
    int best = -1, bestBiasedPos = -1;
    for (int i = kSpecials; i < kNetSize; ++i) {
        const double* n = m_network[i];
        const double distance = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
        const double biased = distance - m_bias[i];
        if (biased < bestBiased) {
            bestBiased = biased;
            bestBiasedPos = i;
        }
        m_freq[i] -= kBeta * m_freq[i];
        m_bias[i] += kBetaGamma * m_freq[i];
    }
    // An entry that is often nearest loses bias, which raises its biased distance and lets
    // neglected entries win in turn.
    m_freq[best] += kBeta;
    m_bias[best] -= kBetaGamma;
    return bestBiasedPos;
}

void Gif_Quantiser::AlterSingle(double alpha, int i, double b, double g, double r) {
    double* n = m_network[i];
    n[0] -= alpha * (n[0] - b);
    n[1] -= alpha * (n[1] - g);
    n[2] -= alpha * (n[2] - r);
}

void Gif_Quantiser::AlterNeighbours(double alpha, int radius, int i, double b, double g, double r) {
    // Both bounds are exclusive, so the special entries below kSpecials are left alone.
    const int lo = i - radius < kSpecials - 1 ? kSpecials - 1 : i - radius;
    const int hi = i + radius > kNetSize ? kNetSize : i + radius;
    const double radius2 = static_cast<double>(radius) * radius;
    int j = i + 1, k = i - 1, d = 1;
    while (j < hi || k > lo) {
        // The pull fades with distance from the winner: at radius 32, d = 16 gives alpha * (1024 -
        // 256) / 1024, or three quarters of alpha.
        const double a = alpha * (radius2 - static_cast<double>(d) * d) / radius2;
        ++d;
        if (j < hi) AlterSingle(a, j++, b, g, r);
        if (k > lo) AlterSingle(a, k--, b, g, r);
    }
}

void Gif_Quantiser::Learn() {
    // Coarser sampling slows the fall of alpha: factor 1 divides by 30, factor 10 by 33.
    const int alphaDecrement = 30 + (m_factor - 1) / 3;
    const int64_t samples = m_count / m_factor;
    int64_t delta = samples / kCycles;
    // Fewer than 100 samples would otherwise give a modulus by zero below.
    if (delta == 0) delta = 1;
    int alpha = kInitAlpha;
    int biasRadius = kInitBiasRadius;
    int radius = biasRadius >> kRadiusBiasShift;
    // With radius 1 the exclusive bounds would leave no neighbour to move, so the call is skipped.
    if (radius <= 1) radius = 0;
    int64_t step = kLastPrime;
    for (int64_t prime : kPrimes) {
        // A prime step that does not divide the count visits each pixel once before repeating,
        // spreading the samples over the image. A count of 4990 is a multiple of 499 and so takes
        // 491.
        if (m_count % prime != 0) {
            step = prime;
            break;
        }
    }
    int64_t position = 0;
    for (int64_t i = 0; i < samples;) {
        double b, g, r;
        Channels(m_pixels[position], &b, &g, &r);
        // The first pixel becomes the background entry before the lookup, so it matches there and
        // trains nothing.
        if (i == 0) {
            m_network[kBackground][0] = b;
            m_network[kBackground][1] = g;
            m_network[kBackground][2] = r;
        }
        if (SpecialFind(b, g, r) < 0) {
            const int winner = Contest(b, g, r);
            const double a = static_cast<double>(alpha) / kInitAlpha;
            AlterSingle(a, winner, b, g, r);
            if (radius > 0) AlterNeighbours(a, radius, winner, b, g, r);
        }
        position = (position + step) % m_count;
        ++i;
        if (i % delta == 0) {
            // After the first cycle at factor 1, alpha goes from 1024 to 990 and biasRadius from
            // 2048 to 1980, which makes the radius 30.
            alpha -= alpha / alphaDecrement;
            biasRadius -= biasRadius / kRadiusDecrement;
            radius = biasRadius >> kRadiusBiasShift;
            if (radius <= 1) radius = 0;
        }
    }
}

void Gif_Quantiser::Fix() {
    for (int i = 0; i < kNetSize; ++i) {
        for (int c = 0; c < 3; ++c) {
            int x = static_cast<int>(0.5 + m_network[i][c]);
            if (x < 0) x = 0;
            if (x > 255) x = 255;
            m_colours[i][c] = x;
        }
        m_colours[i][3] = i;
    }
}

// Sorts the entries by green and records, for each green value, where the search starts.
void Gif_Quantiser::BuildIndex() {
    int previous = 0, start = 0;
    for (int i = 0; i < kNetSize; ++i) {
        int smallest = i, smallValue = m_colours[i][1];
        for (int j = i + 1; j < kNetSize; ++j) {
            if (m_colours[j][1] < smallValue) {
                smallest = j;
                smallValue = m_colours[j][1];
            }
        }
        if (smallest != i) {
            for (int c = 0; c < 4; ++c) std::swap(m_colours[i][c], m_colours[smallest][c]);
        }
        if (smallValue != previous) {
            // A green value that occurs points to the middle of its run, and the missing values
            // after it point to the next run. If entries 10 to 13 have green 40 and entry 14 has
            // 43, then 40 maps to 12, and 41 and 42 map to 14.
            m_greenIndex[previous] = (start + i) >> 1;
            for (int j = previous + 1; j < smallValue; ++j) m_greenIndex[j] = i;
            previous = smallValue;
            start = i;
        }
    }
    m_greenIndex[previous] = (start + kMaxNetPos) >> 1;
    for (int j = previous + 1; j < 256; ++j) m_greenIndex[j] = kMaxNetPos;
}

// Writes red, green, blue, the reverse of the stored order; rgb must have room for kNetSize * 3
// bytes.
void Gif_Quantiser::ColourMap(uint8_t* rgb) const {
    for (int k = 0; k < kNetSize; ++k) {
        rgb[k * 3] = static_cast<uint8_t>(m_colours[k][2]);
        rgb[k * 3 + 1] = static_cast<uint8_t>(m_colours[k][1]);
        rgb[k * 3 + 2] = static_cast<uint8_t>(m_colours[k][0]);
    }
}

int Gif_Quantiser::Map(uint32_t colour) const {
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    // Above the largest possible distance, 3 * 255 = 765, so the first entry examined is always
    // taken.
    int bestDistance = 1000, best = -1;
    int i = m_greenIndex[g], j = i - 1;
    while (i < kNetSize || j >= 0) {
        if (i < kNetSize) {
            const int* p = m_colours[i];
            int distance = p[1] - g;
            // Green only rises from here on, so once its difference alone reaches the best
            // distance no later entry can win, and this side of the search ends.
            if (distance >= bestDistance) {
                i = kNetSize;
            } else {
                distance = std::abs(distance) + std::abs(p[0] - b);
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - r);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = i;
                    }
                }
                ++i;
            }
        }
        if (j >= 0) {
            const int* p = m_colours[j];
            int distance = g - p[1];
            // The same cut-off for the downward side, where green only falls.
            if (distance >= bestDistance) {
                j = -1;
            } else {
                distance = std::abs(distance) + std::abs(p[0] - b);
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - r);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = j;
                    }
                }
                --j;
            }
        }
    }
    return best < 0 ? 0 : best;
}

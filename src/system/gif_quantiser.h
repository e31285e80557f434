// Colour reduction of one GIF frame to 256 colours by NeuQuant, the self-organising network in
// floating point: entries 0 and 1 are fixed black and white, entry 2 takes the frame's first
// sampled colour (its background), and entries 3 to 255 learn the rest.
#pragma once

#include <cstdint>
#include <vector>

class Gif_Quantiser {
public:
    static constexpr int kNetSize = 256;
    static constexpr int kSpecials = 3;
    // Fewer pixels than this cannot be sampled ("Gif too small").
    static constexpr int64_t kMinPixels = 503;

    // Pixels hold engine colours (red in the low byte, green next, blue in the third byte); the
    // factor (1 best, 30 fastest) samples every factor-th pixel.
    Gif_Quantiser(const uint32_t* pixels, int64_t count, int factor);

    // Learns, rounds, sorts and indexes the network.
    void Run();
    // The 256 colours after Run, red, green, blue each (768 bytes).
    void ColourMap(uint8_t* rgb) const;
    // The index of the colour nearest to an engine colour, after Run.
    int Map(uint32_t colour) const;

private:
    void Learn();
    int SpecialFind(double b, double g, double r) const;
    int Contest(double b, double g, double r);
    void AlterSingle(double alpha, int i, double b, double g, double r);
    void AlterNeighbours(double alpha, int radius, int i, double b, double g, double r);
    void Fix();
    void BuildIndex();

    const uint32_t* m_pixels;
    int64_t m_count;
    int m_factor;
    double m_network[kNetSize][3];  // blue, green, red
    double m_freq[kNetSize];
    double m_bias[kNetSize];
    int m_colours[kNetSize][4];  // blue, green, red, original entry
    int m_greenIndex[256];
};

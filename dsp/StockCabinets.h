#pragma once

namespace amp_dsp
{

// One of the built-in cabinet impulse responses: a complete WAV file (mono, 48 kHz, 24-bit,
// 2048 samples) compiled into the program.
struct StockCabInfo
{
    int index;
    const char* name;
    const char* data;
    int size;
};

inline constexpr int numStockCabs = 3;

// The cabinet with this index (0...2); any other index gives cabinet 0.
StockCabInfo getStockCab (int index);

} // namespace amp_dsp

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

// The stock cabinets in the order of their parameter's choices, which saved sessions store.
enum class StockCab
{
    open1x12Ceramic,
    open1x12Alnico,
    closed4x12Heavy
};

inline constexpr int numStockCabs = 3;

constexpr int stockCabIndex (StockCab cab) noexcept
{
    return static_cast<int> (cab);
}

static_assert (stockCabIndex (StockCab::closed4x12Heavy) + 1 == numStockCabs);

// The cabinet with this index (0...2); any other index gives cabinet 0.
StockCabInfo getStockCab (int index);

} // namespace amp_dsp

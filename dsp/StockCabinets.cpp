/*
 * Looks up a built-in cabinet by its position in a fixed table, each entry pointing at WAV bytes
 * compiled into the program.
 */
#include "dsp/StockCabinets.h"

#include <StockCabinetData.h>

#include <array>
#include <cstddef>

namespace amp_dsp
{

StockCabInfo getStockCab (int index)
{
    // The entries must stay in StockCab's order, because the lookup goes by position and never
    // reads the index field.
    static const std::array<StockCabInfo, numStockCabs> cabinets { {
        { stockCabIndex (StockCab::open1x12Ceramic), "1x12 Open Ceramic", StockCabinetData::open_1x12_ceramic_wav,
          StockCabinetData::open_1x12_ceramic_wavSize },
        { stockCabIndex (StockCab::open1x12Alnico), "1x12 Open Alnico", StockCabinetData::open_1x12_alnico_wav,
          StockCabinetData::open_1x12_alnico_wavSize },
        { stockCabIndex (StockCab::closed4x12Heavy), "4x12 Closed Heavy", StockCabinetData::closed_4x12_heavy_wav,
          StockCabinetData::closed_4x12_heavy_wavSize },
    } };

    return cabinets[index >= 0 && index < numStockCabs ? (std::size_t) index : 0];
}

} // namespace amp_dsp

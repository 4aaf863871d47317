/*
 * Gives each kernel length its one shared instance, reading the program's built table in place or,
 * failing that, designing the kernels during construction.
 */
#include "dsp/SincTables.h"
#include "dsp/GeneratedTables.h"

namespace rmx
{

namespace
{
template <int N>
constexpr dsp::generated::Table generatedTableOf()
{
    using dsp::generated::Table;
    return N == 8 ? Table::sinc8 : (N == 16 ? Table::sinc16 : Table::sinc32);
}
} // namespace

template <int N>
SincTablesN<N>::SincTablesN()
{
    const auto built = dsp::generated::table (generatedTableOf<N>());

    // Any other size falls through to the design, as kernel() indexes without bounds checks; N = 8
    // needs 16 * 257 * 8 = 32896 floats.
    if (built.size == (size_t) numFloats)
    {
        kernels = built.data;
        return;
    }

    designed.resize ((size_t) numFloats);
    design (designed.data());
    kernels = designed.data();
}

template <int N>
const SincTablesN<N>& SincTablesN<N>::get()
{
    // Concurrent first calls wait here until one thread has finished the constructor.
    static const SincTablesN instance;
    return instance;
}

template class SincTablesN<8>;
template class SincTablesN<16>;
template class SincTablesN<32>;

} // namespace rmx

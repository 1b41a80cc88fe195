#include "caliper/FoldDecoder.h"

namespace talvis {

FoldChunk decodeFoldChunk(QByteArrayView bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    FoldChunk chunk;
    chunk.hex.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        chunk.hex += QChar::fromLatin1(digits[byte >> 4]);
        chunk.hex += QChar::fromLatin1(digits[byte & 0x0F]);
        chunk.hex += u' ';
        if (isFoldValueByte(byte))
            chunk.value = byte;
    }
    return chunk;
}

void handOverFold(const FoldChunk &chunk, quint32 nowTicks, CaliperState &state, FoldReceiver *wizard)
{
    state.lastFoldValue = chunk.value;
    if (chunk.value == 0)
        return;
    // The stamp is set even when nobody takes the value: the wizard reads it
    // to decide when a step is complete.
    state.foldArrivalTick = nowTicks;
    if (wizard == nullptr || !wizard->isShown())
        return;
    const int page = wizard->activePage();
    if (page >= 1 && page <= 4)
        wizard->deliverFold(page, QString::number(chunk.value));
}

} // namespace talvis

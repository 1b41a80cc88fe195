#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include "caliper/CaliperState.h"

namespace talvis {

// One chunk of bytes from the caliper as the settings page shows it and the
// fold value it carries.
struct FoldChunk {
    // Each byte as two upper-case hex digits followed by one space.
    QString hex;
    // The last value byte of the chunk in mm; 0 when the chunk holds none.
    qint32 value = 0;
};

// The caliper frames its readings with 0x55, 0xAA and 0x00; every other byte
// is a fold in whole millimetres.
constexpr bool isFoldValueByte(unsigned char byte) { return byte != 0x55 && byte != 0xAA && byte != 0x00; }

FoldChunk decodeFoldChunk(QByteArrayView bytes);

// Records the chunk's value in state (stamped with nowTicks when it holds one)
// and hands it to the wizard's step page when the wizard is shown.
void handOverFold(const FoldChunk &chunk, quint32 nowTicks, CaliperState &state, FoldReceiver *wizard);

} // namespace talvis

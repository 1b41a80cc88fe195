// Bytes from the caliper's serial line: framing bytes and fold values, in
// chunks of whatever size the port delivers.
#include "FuzzSupport.h"

#include "caliper/FoldDecoder.h"

namespace {

class Wizard : public talvis::FoldReceiver {
public:
    bool isShown() const override { return true; }
    int activePage() const override { return page; }
    void deliverFold(int, const QString &text) override { last = text; }
    int page = 0;
    QString last;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace talvis;
    fuzz::quietQt();
    const QByteArrayView all(reinterpret_cast<const char *>(data), qsizetype(size));
    CaliperState state;
    Wizard wizard;
    // The first byte cuts the rest into chunks as the port might.
    const qsizetype step = size ? 1 + data[0] % 16 : 1;
    quint32 tick = 0;
    for (qsizetype at = 1; at < all.size(); at += step) {
        const FoldChunk chunk = decodeFoldChunk(all.sliced(at, qMin(step, all.size() - at)));
        wizard.page = int(tick % 12);
        handOverFold(chunk, tick += 100, state, &wizard);
    }
    (void)decodeFoldChunk(all);
    return 0;
}

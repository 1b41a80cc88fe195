// FoxPro-flavoured tables (32-byte header and descriptors): header, descriptors and records.
// Everything after the first "@@DBT@@" is the memo file beside the table.
#include "TableReading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return talvis::fuzz::fuzzTableFiles(data, size, char(0x30), char(0x02));
}

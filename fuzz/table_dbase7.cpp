// Level-7 tables (68-byte header, 48-byte descriptors): header, descriptors and records.
// Everything after the first "@@DBT@@" is the memo file beside the table.
#include "TableReading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return talvis::fuzz::fuzzTableFiles(data, size, char(0x8C), char(0x04));
}

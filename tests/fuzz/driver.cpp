// One libFuzzer target: LUMO_FUZZ_ENTRY names the entry of entries.h it drives.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumo::fuzz::LUMO_FUZZ_ENTRY(data, size);
    return 0;
}

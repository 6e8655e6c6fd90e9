#pragma once
// The readers of outside input, each behind one entry that takes raw bytes: the libFuzzer
// targets (driver.cpp, built with -DLUMO_FUZZ=ON under clang) and the replay test (every file of
// tests/fuzz/<target>/ fed to the same entry under the normal build) call the same code.
//
// An entry returns normally for any input the reader accepts or refuses with one of our own
// errors (Failure, LibraryError); anything else — another exception, a crash, a sanitizer report,
// a broken invariant (which aborts) — is a finding.
//
// Thread-safety: the probe and photo entries write a scratch file of their own (one per process).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::fuzz {

using Entry = void (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;  // also the corpus folder: tests/fuzz/<name>/
    Entry entry;
};

void reel(const uint8_t* data, size_t size);     // reel files, then a cut and a replacement
void plan(const uint8_t* data, size_t size);     // plan files, then the render's plan checks
void answer(const uint8_t* data, size_t size);   // the service's replies and the plan check
void wire(const uint8_t* data, size_t size);     // the single instance's requests
void caption(const uint8_t* data, size_t size);  // caption and brief text checks
void exif(const uint8_t* data, size_t size);     // EXIF and JPEG marker readers
void photo(const uint8_t* data, size_t size);    // photo decoding (first byte: the kind)
void probe(const uint8_t* data, size_t size);    // Source opening (first byte: the extension)

const std::vector<Target>& targets();

}  // namespace lumo::fuzz

// One whole decode of each photo named on the command line, by the product's own photo reader:
// the yardstick bench/index/run holds a photo's index against.
//
// usage: bench_index_decode PHOTO...

#include <cstdio>
#include <string>

#include "media/photo.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        const std::string ext = path.substr(path.find_last_of('.') + 1);
        const lumo::media::PhotoKind kind = ext == "heic" ? lumo::media::PhotoKind::Heic
                                            : ext == "png" ? lumo::media::PhotoKind::Png
                                                           : lumo::media::PhotoKind::Jpeg;
        const lumo::media::Photo photo = lumo::media::readPhoto(path, kind);
        if (!photo.image) {
            std::fprintf(stderr, "%s does not decode\n", argv[i]);
            return 1;
        }
        std::printf("%s: %d x %d\n", argv[i], photo.image->width(), photo.image->height());
    }
    return 0;
}

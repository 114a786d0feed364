// Writes the shipped installation record, the last 304 bytes of TOONWERK.EXE.
#include <cstdio>

#include "frame/install_record.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_record OUTPUT\n");
        return 2;
    }
    const auto bytes = frame::encode(frame::shipped_record());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

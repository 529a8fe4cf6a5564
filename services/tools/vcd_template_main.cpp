// Writes the VideoCD template "Vcd.dta" at build time, beside the program.
#include <cstdio>

#include "qosub.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vcd_template OUT\n");
        return 2;
    }
    if (WriteVcdTemplate(argv[1]) != 1) {
        std::fprintf(stderr, "vcd_template: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

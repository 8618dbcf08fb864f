// fdu-generate OUT [largest|medium|small]: writes a generated document, the one the tests and
// benchmarks use, so the window can be tried and pictured on it. "largest" (the default) is the
// largest document the format holds.

#include <cstring>
#include <exception>
#include <iostream>

#include "fdu/support_generator.h"
#include "platform/messages.h"

namespace {

const char kUsage[] =
    "usage: fdu-generate OUT [largest|medium|small]\n"
    "Writes a generated document to OUT; \"largest\" (the default) is the largest the format holds.\n";

} // namespace

int main(int argc, char* argv[])
{
    // Options first: a name beginning with '-' is never taken for the output file.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::cout << kUsage;
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::cerr << "fdu-generate: unknown option " << argv[i] << "\n" << kUsage;
            return 2;
        }
    }
    if (argc < 2 || argc > 3) {
        std::cerr << kUsage;
        return 2;
    }
    fdutest::DocumentSpec spec = fdutest::DocumentSpec::Largest();
    const char* size = argc == 3 ? argv[2] : "largest";
    if (std::strcmp(size, "medium") == 0) {
        spec = fdutest::DocumentSpec{};
        spec.satellites = 40;
        spec.lnbs = 20;
        spec.transponders = 1200;
        spec.tvServices = 2000;
        spec.radioServices = 600;
        spec.timers = 30;
        spec.cardShares = 10;
    } else if (std::strcmp(size, "small") == 0) {
        spec = fdutest::DocumentSpec{};
    } else if (std::strcmp(size, "largest") != 0) {
        std::cerr << "fdu-generate: unknown size " << size << "\n";
        return 2;
    }
    SilentMessages quiet;
    ScopedMessageHandler guard(quiet);
    try {
        fdutest::Codec codec;
        if (const uint32_t result = codec.SaveGenerated(spec, argv[1]); result != 0) {
            std::cerr << "fdu-generate: " << CFdu::ErrorText(result) << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "fdu-generate: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

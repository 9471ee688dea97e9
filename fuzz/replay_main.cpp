// Runs a fuzz target's entry point once on each file named on the command line, the way
// libFuzzer replays inputs, but without libFuzzer: so the seeds and the saved inputs of earlier
// faults run in every build and under any compiler. A broken invariant aborts, as in fuzzing;
// an input that takes longer than "-timeout=<seconds>" fails too, since some faults were
// slowness.
//
//   replay_fuzz_playlist [-timeout=15] FILE...

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    double limitSeconds = 0;
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-timeout=", 9) == 0) {
            limitSeconds = std::atof(argv[i] + 9);
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (limitSeconds > 0 && took.count() > limitSeconds) {
            std::fprintf(stderr, "%s took %.1f s, more than the %.1f s an input may take\n",
                         argv[i], took.count(), limitSeconds);
            return 1;
        }
        ++replayed;
    }
    std::printf("%d inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}

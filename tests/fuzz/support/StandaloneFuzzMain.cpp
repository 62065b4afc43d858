// A stand-in for libFuzzer's driver when the compiler has none: replays every seed file, then random inputs and
// random mutations of the seeds until the time budget is spent. Accepts libFuzzer's -max_total_time=N argument.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    int seconds = 5;
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("-max_total_time=", 0) == 0) {
            seconds = std::stoi(arg.substr(16));
        } else if (!arg.empty() && arg[0] != '-' && std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                std::ifstream in(entry.path(), std::ios::binary);
                seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
    }
    for (const auto& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    }
    std::mt19937_64 rng(12345);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<uint8_t> input;
        if (!seeds.empty() && (rng() & 1)) {
            input = seeds[rng() % seeds.size()];
            const size_t edits = 1 + rng() % 8;
            for (size_t e = 0; e < edits && !input.empty(); ++e) {
                input[rng() % input.size()] = static_cast<uint8_t>(rng());
            }
            if (rng() % 4 == 0) {
                input.resize(rng() % (input.size() + 64));
            }
        } else {
            input.resize(rng() % 4096);
            for (auto& byte : input) {
                byte = static_cast<uint8_t>(rng());
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++runs;
    }
    std::cout << "Done " << runs << " runs in " << seconds << " second(s)" << std::endl;
    return 0;
}

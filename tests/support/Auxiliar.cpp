// A small program for process tests: orbitel_auxiliar <output file> <milliseconds> [args...]
// sleeps, then writes its working folder and each argument on a line of its own.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    std::ofstream saida(argv[1], std::ios::binary);
    char pasta[4096] = {};
    saida << (getcwd(pasta, sizeof pasta - 1) != nullptr ? pasta : "") << '\n';
    for (int i = 3; i < argc; ++i) {
        saida << argv[i] << '\n';
    }
    return 0;
}

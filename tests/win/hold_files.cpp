// Test helper run under Wine beside tavo.exe: holds files open the way a virus scanner or a viewer
// does when a drive appears (reading, and sharing every access) until its standard input ends.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (int i = 1; i < argc; ++i) {
        // Held until the process ends.
        const HANDLE file = CreateFileA(argv[i], GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::printf("cannot open %s: error %lu\n", argv[i], GetLastError());
            return 1;
        }
    }
    std::printf("holding\n");
    std::fflush(stdout);
    char rest[64];
    while (std::fread(rest, 1, sizeof rest, stdin) > 0) {
    }
    return 0;
}

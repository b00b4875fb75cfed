#include <cstdio>

int main() {
    std::fputs("corvalen-batch: not built yet\n", stderr);
    return 2;
}

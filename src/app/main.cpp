#include <cstdio>

int main() {
    std::puts("Harlune: a per-application audio mixer. The user interface is not built yet.");
    return 0;
}

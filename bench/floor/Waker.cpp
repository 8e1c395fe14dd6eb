// The floor of any program that wakes twice a second: it sleeps 500 ms at a time, and does
// nothing else.
#include <ctime>

int main()
{
    for (;;) {
        timespec Half{0, 500'000'000};
        nanosleep(&Half, nullptr);
    }
}

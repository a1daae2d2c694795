/* Sleeps until it is killed: stands in for a running browser in the process tests. */
#include <unistd.h>

int main(void)
{
    for (;;)
        pause();
}

// Stands in for a running browser: copied under a browser's image name and started by tests.
#include <unistd.h>

int main()
{
    for (int i = 0; i < 600; ++i)
        sleep(1);
    return 0;
}

#include "appdelegate.h"

int main(int argc, char *argv[])
{
    // The Qt application keeps a reference to the count: it lives as long as
    // the process.
    static int count = argc;
    static AppDelegate delegate(count, argv);
    return delegate.run();
}

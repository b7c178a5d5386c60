// vindra-host: loads the module, creates its window through the exports and runs the event loop.
#include "HostMain.h"

int main(int argc, char** argv) {
    return HostMain(argc, argv);
}

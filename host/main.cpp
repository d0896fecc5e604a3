#include <cstring>

#include "gtk_host.hpp"
#include "headless_host.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--headless") == 0) return velquin::host::runHeadless();
    velquin::host::GtkHost host;
    // GApplication would refuse options it does not know; the client takes none.
    return host.run(1, argv);
}
